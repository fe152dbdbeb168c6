// What ertkit's JSON tells of one external report file besides its sizes:
// the configuration its metadata stream names and the dialog element that
// makes it need that metadata.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/ertkit/json.h"

namespace ertkit {

struct ReportFacts {
  bool built_in_metadata = false;            // "Main MetaData Stream" is the built-in stream
  std::optional<std::string> configuration;  // its TaskItem name (UTF-8); none for the built-in
  bool bound = false;                        // the dialog needs the configuration's metadata
  std::string element;                       // the element that decided (UTF-8)
  std::string marker;                        // its type marker ("B")
};

// Reads the file (read-only); nothing when it is no regular file (never
// opened then), cannot be opened or lacks a readable "Dialog Stream" or
// "Main MetaData Stream".
std::optional<ReportFacts> ReadReportFacts(const std::filesystem::path& file);

// {"element": ..., "marker": ...} or null when not bound.
Json BindingJson(const ReportFacts& facts);

// The configuration named by the metadata stream of a 1Cv7.MD, or nothing.
std::optional<std::string> ConfigurationOfMd(const std::filesystem::path& md_file);

}  // namespace ertkit
