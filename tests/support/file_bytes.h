// Whole files as bytes: inputs written by hand, damaged copies, outputs
// compared byte for byte.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ert_test {

// The file's bytes; "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

// Writes the bytes as the whole file, replacing what was there.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Every regular file below folder, by its path relative to folder, with its
// bytes: two folders compared file for file.
std::map<std::string, std::string> FolderFileBytes(const std::filesystem::path& folder);

}  // namespace ert_test
