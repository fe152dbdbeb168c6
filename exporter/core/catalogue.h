// The configuration catalogue (the body of Button1Click after the file dialog)
// and the picture staging it runs.
#pragma once

#include <filesystem>
#include <string>

#include "exporter/core/views.h"
#include "exporter/core/working_state.h"

namespace karvel {

struct CatalogueOptions {
  bool create_export_dir = true;  // create OutExtForms next to the metadata file
  bool stage_pictures = true;     // copy the configuration's pictures into a private folder
  // Where the private staging folder is made; empty: the system's temporary folder.
  std::filesystem::path staging_parent;
};

// The catalogue build for a confirmed metadata file: removes the earlier
// staged pictures (WorkingState::DeleteStagedPictures), empties the list,
// releases the storages, sets ExportDir, opens the file as MdStorage, counts
// reports and processings, copies the metadata stream, sets the caption,
// lists the entries, stages the pictures and checks all entries. Raises
// container::Error when a step fails; what was done before stays done.
void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file, CatalogueView& view,
                    const CatalogueOptions& options = {});
// The same with ExportDir set to `export_dir` instead of OutExtForms next to
// the metadata file (ertkit export --out); the folder is created with its
// parents when options.create_export_dir is on.
void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file, CatalogueView& view,
                    const CatalogueOptions& options, const std::filesystem::path& export_dir);

// The caption after a build: " Karvel:  " + name + "          Отчетов: " + n +
// "   Обработок: " + m (UTF-8; name given in Windows-1251).
std::string CatalogueCaption(const std::string& name_cp1251, int reports, int processings);

}  // namespace karvel
