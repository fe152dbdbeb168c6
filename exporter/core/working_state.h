// Karvel's working state and the views through which its handlers report to
// whoever runs them (the window, or ertkit). The core never touches a widget:
// it calls the view, and the view shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "exporter/core/staging_folder.h"

namespace karvel {

// Everything the catalogue build leaves for the export. One per process (per
// window). Texts from the containers are Windows-1251; paths are native.
struct WorkingState {
  // The chosen 1Cv7.MD, open read-only from one catalogue build to the next
  // (or to the window's close).
  cfb::StoragePtr MdStorage;
  // "Report" or "CalcVar" of MdStorage, opened for the entry exported last.
  cfb::StoragePtr SectionStorage;
  // The metadata file's folder + "OutExtForms".
  std::filesystem::path ExportDir;
  // The metadata file's "Main MetaData Stream" bytes followed by one zero
  // byte; MetaStreamCopySize is its byte count.
  std::optional<std::string> MetaStreamCopy;
  int32_t MetaStreamCopySize = 0;
  // Staged pictures, by position in the listing of the metadata file's
  // "Picture": the element name (trimmed, Windows-1251) and where its copy
  // lies in the private staging folder. Both lists have the same length.
  struct StagedCopy {
    uint64_t offset = 0;
    uint64_t size = 0;
    std::string unwritten;  // why the copy could not be written; "" when it was
  };
  std::vector<std::string> StagedPictureNames;
  std::vector<StagedCopy> StagedPictureCopies;
  // The folder that holds the copies, from one build to the next (or to the
  // window's close); nothing else of the user's is ever written for them.
  std::unique_ptr<StagingFolder> staging;
  // The copies' bytes by position, read at their first use in an export run
  // and dropped at its end.
  std::vector<std::optional<std::string>> staged_picture_bytes;
  // Why ExportDir could not be created at the build ("" when it could, or
  // was there): the export names it when it meets the missing folder.
  std::string export_dir_problem;        // in technical terms
  std::string export_dir_problem_words;  // the same in Russian words, for the window
};

}  // namespace karvel
