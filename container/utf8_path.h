// Paths from and to UTF-8 text, the encoding of every text of this program
// that is not a stream's Windows-1251. std::filesystem::path takes narrow
// text in the system's narrow encoding, which on Windows is an ANSI code
// page, not UTF-8: every path made from text goes through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace container {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace container
