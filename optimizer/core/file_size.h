// The size check of the optimization run. With file_checks.cpp, the only
// place of the optimizer's core that calls the operating system directly.
#pragma once

#include <cstdint>
#include <filesystem>

namespace ostrina {

// Opens the file as an existing file for reading and writing (others may
// read and write it meanwhile), takes its size in bytes and closes it.
// Raises container::Error naming the file and the I/O failure
// ("File access denied", "File not found", "I/O error <n> (...)").
int64_t MeasureFileSize(const std::filesystem::path& path);

}  // namespace ostrina
