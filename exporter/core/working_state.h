// Karvel's working state and the views through which its handlers report to
// whoever runs them (the window, or ertkit). The core never touches a widget:
// it calls the view, and the view shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"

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
  // Staged pictures: full path of each staged file, and its element name
  // (trimmed, Windows-1251); both lists always have the same length.
  std::vector<std::filesystem::path> StagedPictureFiles;
  std::vector<std::string> StagedPictureNames;
  // Which staged files this program created in the last build: only these
  // are ever deleted, never a file of that name that was there before.
  std::vector<std::filesystem::path> created_staged_files;
  // The staged files' bytes, read once per export run instead of once per
  // exported entry; emptied at the start and the end of every run.
  std::map<std::filesystem::path, std::string> staged_picture_bytes;
};

}  // namespace karvel
