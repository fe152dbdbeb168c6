// Copies of whole files that are on the disk before anything relies on
// them: the file and its folder entry flushed. The operating-system calls of
// ertkit's backups live here.
#pragma once

#include <filesystem>
#include <string>

namespace ertkit {

// Copies `from` to `to`, creating the folders on the way, through a
// temporary file in to's folder that is flushed and then linked under its
// name: `to` appears whole or not at all, and an existing `to` is never
// replaced. Gives "" or what went wrong; kExists tells an existing `to`.
inline constexpr char kExists[] = "the backup already exists";
std::string CopyNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `to` by a copy of `from` (temporary file, flush, rename), keeping
// to's mode, owner and group; a symbolic link stays, its target is replaced. Gives "" or what went wrong; `to` is then as
// it was.
std::string ReplaceByCopy(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends a line to a log file and flushes it to disk. Gives "" or why not.
std::string AppendDurably(const std::filesystem::path& file, const std::string& line);

}  // namespace ertkit
