// Whole files as bytes: inputs written by hand, damaged copies, outputs
// compared byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ert_test {

// The file's bytes; "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

// Writes the bytes as the whole file, replacing what was there.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ert_test
