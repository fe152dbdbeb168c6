// The configuration catalogue (the body of Button1Click after the file dialog)
// and the picture staging it runs, plus the clean-up at the window's close.
#pragma once

#include <filesystem>
#include <string>

#include "exporter/core/working_state.h"

namespace karvel {

// What the catalogue build shows, in the order it happens.
class CatalogueView {
 public:
  virtual ~CatalogueView() = default;
  virtual void ClearList() = 0;                                  // CHLB emptied
  virtual void AppendEntry(const std::string& entry_cp1251) = 0;  // one CatalogueEntry
  virtual void SetCaption(const std::string& caption_utf8) = 0;  // window caption
  virtual void ShowNotice(const std::string& text_utf8) = 0;     // the one message box
  virtual void CheckAll() = 0;                                    // click on RxSpeedButton3
};

struct CatalogueOptions {
  bool create_export_dir = true;  // create OutExtForms next to the metadata file
  bool stage_pictures = true;     // copy the configuration's pictures into a private folder
  // Where the private staging folder is made; empty: the system's temporary folder.
  std::filesystem::path staging_parent;
};

// Removes the staged copies with their private folder, then empties both
// staging lists. The window runs it once a new file has been chosen, so that
// a cancelled choice keeps the pictures for the next export.
void DeleteStagedPictures(WorkingState& state);

// The catalogue build for a confirmed metadata file: removes the earlier
// staged pictures (DeleteStagedPictures), empties the list,
// releases the storages, sets ExportDir, opens the file as MdStorage, counts
// reports and processings, copies the metadata stream, sets the caption,
// lists the entries, stages the pictures and checks all entries. Raises
// container::Error when a step fails; what was done before stays done.
void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file,
                    CatalogueView& view, const CatalogueOptions& options = {});
// The same with ExportDir set to `export_dir` instead of OutExtForms next to
// the metadata file (ertkit export --out); the folder is created with its
// parents when options.create_export_dir is on.
void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file,
                    CatalogueView& view, const CatalogueOptions& options,
                    const std::filesystem::path& export_dir);

// The window's close: removes the staged copies with their folder (the
// lists keep their entries), releases MdStorage, SectionStorage and the
// metadata copy. Touches nothing else.
void CloseWorkingState(WorkingState& state);

// The caption after a build: " Karvel:  " + name + "          Отчетов: " + n +
// "   Обработок: " + m (UTF-8; name given in Windows-1251).
std::string CatalogueCaption(const std::string& name_cp1251, int reports, int processings);

}  // namespace karvel
