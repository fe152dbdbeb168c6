// A whole configuration metadata file (1Cv7.MD): Metadata with its
// Main MetaData Stream, Report and CalcVar with one sub-storage per entry,
// Picture, and the other top-level storages of a real file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/gen/metadata_text.h"
#include "bench/gen/node.h"

namespace gen {

struct MdOptions {
  int reports = 20;
  int processings = 5;
  int pictures = 10;
  size_t meta_size = 0;  // Main MetaData Stream bytes; 0: 64 KB + 1.5 KB per entry
  size_t md_size = 0;    // about this many bytes of content; 0: 28 KB per entry
  uint64_t seed = 1;
  double bound_share = 0.3;        // entries with a masked field of a metadata type
  double picture_share = 0.3;      // entries whose dialog shows pictures
  std::string configuration_name;  // Windows-1251; empty: one of the usual names
};

// What was generated, for the benchmark's report and for tests.
struct MdEntryInfo {
  bool processing = false;
  MetaEntry meta;
  char metadata_letter = 0;        // 0 when the dialog needs no metadata
  std::vector<uint32_t> pictures;  // numbers the dialog refers to
};

struct MdSummary {
  std::vector<MdEntryInfo> entries;  // reports first, then processings
  uint64_t meta_bytes = 0;
  uint64_t picture_bytes = 0;  // the whole Picture storage
  uint64_t content_bytes = 0;  // every stream of the file
};

Node BuildMd(const MdOptions& options, MdSummary* summary = nullptr);

// The entries given in full (the demo configuration): names, letters and
// pictures as listed; sizes from the seed.
Node BuildMdOf(const std::string& configuration_name, const std::vector<MdEntryInfo>& entries,
               int pictures, size_t meta_size, uint64_t seed);

}  // namespace gen
