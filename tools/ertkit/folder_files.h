// The plain files of an unpacked folder: whole files as bytes, and where the
// unpacker keeps its own records.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ertkit {

// Raise container::Error naming the file.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

std::filesystem::path ManifestFile(const std::filesystem::path& dir);
std::filesystem::path LayoutFile(const std::filesystem::path& dir);

// Folders nested deeper than this are refused: far beyond any real file.
inline constexpr int kMaxFolderDepth = 256;

}  // namespace ertkit
