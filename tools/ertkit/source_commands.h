// unpack --source and the pack of its tree (source_tree.h).
#pragma once

#include <filesystem>

namespace ertkit {

// Whether dir holds the record of unpack --source.
bool IsSourceTree(const std::filesystem::path& dir);

int UnpackSource(const std::filesystem::path& file, const std::filesystem::path& dir, bool force);
int PackSource(const std::filesystem::path& dir, const std::filesystem::path& file, bool strict);

}  // namespace ertkit
