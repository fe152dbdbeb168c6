// A configuration written by the platform's own structured storage: the
// tree of a compound file we wrote, laid out as a folder (a storage a
// folder, a stream a file) and written again by `stg build` under Wine's
// ole32, which leaves its sibling trees and chains as the platform does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace gen {

// Whether stg can write files here: the tool, Wine and what stg builds its
// programs with. Otherwise false, with what is missing in *why.
bool CanRunStg(const std::filesystem::path& stg, std::string* why);

// The element tree of a compound file as a folder, for `stg build`: the
// storages' children in listing order; a name's units below U+0020, U+007F,
// '%', '/' and '\' as %XX, unpaired surrogates as %uXXXX (stg's escapes).
void WriteSpecFolder(const std::filesystem::path& file, const std::filesystem::path& spec);

// A digest of the element tree (names, types, stream bytes): equal for two
// files of the same tree, whatever their layout.
uint64_t TreeDigest(const std::filesystem::path& file);

enum class PlatformBuild { kWritten, kReused };

// Writes `from`'s tree through stg as `to`. When `to` exists and its key
// file (`to` + ".key") names the same tree and the same stg, it is kept:
// writing a large configuration under Wine takes a while. Raises
// std::runtime_error with stg's output when stg fails.
PlatformBuild WriteThroughPlatform(const std::filesystem::path& stg,
                                   const std::filesystem::path& from,
                                   const std::filesystem::path& to);

}  // namespace gen
