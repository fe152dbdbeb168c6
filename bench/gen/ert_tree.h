// A folder tree of external report files (.ert), as users keep them on a
// shared drive: nested folders, Russian names, a few other files between
// them, and half of the reports shrinkable (their dialog needs no
// configuration metadata, their metadata stream is a configuration's full one).
#pragma once

#include <cstdint>
#include <filesystem>

#include "bench/gen/node.h"
#include "bench/gen/random.h"

namespace gen {

struct ErtOptions {
  bool shrinkable = true;  // false: the dialog has a masked field of a metadata type
  std::string metadata;    // the Main MetaData Stream bytes (zero byte included)
  bool pictures = false;
};

// One external report file, as the exporter writes it.
Node BuildErt(const ErtOptions& options, Random& random);

struct ErtTreeSummary {
  int files = 0;  // .ert files
  int shrinkable = 0;
  int other_files = 0;  // files that are not reports
  uint64_t bytes = 0;   // on disk, all files
  uint64_t largest = 0;
};

// Writes `files` .ert files below dir (created when missing). Raises
// container::Error or std::filesystem::filesystem_error on failure.
ErtTreeSummary WriteErtTree(const std::filesystem::path& dir, int files, uint64_t seed);

}  // namespace gen
