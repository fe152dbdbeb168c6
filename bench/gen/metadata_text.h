// The "Main MetaData Stream" of a configuration: the length-prefixed brace
// list whose ReportList and CalcVars sections name the built-in reports and
// processings, padded with catalogue sections (SbCnts) to a chosen size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/gen/random.h"

namespace gen {

struct MetaEntry {
  std::string id;       // digits; names the sub-storage Report_Number<id>
  std::string name;     // Windows-1251; names the exported file
  std::string synonym;  // Windows-1251
};

struct MetadataOptions {
  std::string configuration_name;  // Windows-1251
  std::vector<MetaEntry> reports;
  std::vector<MetaEntry> processings;
  size_t target_size = 0;         // whole stream; 0 = no padding
  bool trailing_zero = false;     // .ert files carry one zero byte after the text
  uint64_t first_free_id = 1000;  // ids of the padding objects start here
};

// The stream's bytes: length prefix, text with CR LF line ends, optional zero.
std::string MetadataStream(const MetadataOptions& options, Random& random);

}  // namespace gen
