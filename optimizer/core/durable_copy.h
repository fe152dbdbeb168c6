// Copies of whole files that are on the disk before anything relies on
// them: the file and its folder entry flushed, through the library's
// durable-replace engine (container/cfb/durable.h); and what a path of a
// backup is on the way to it. The operating-system calls of ertkit's
// backups live here.
#pragma once

#include <filesystem>
#include <string>

namespace ostrina {

// Copies `from` to `to`, creating the folders on the way, through a locked
// temporary file in to's folder (the library's temporary naming, so that a
// later run removes it when this one is killed) that is flushed and then
// put under its name: `to` appears whole or not at all, and an existing `to`
// is never replaced. Gives "" or what went wrong; kExists tells an existing
// `to`.
inline constexpr char kExists[] = "the backup already exists";
std::string CopyNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends a line to a log file and flushes it to disk; the log's first
// line also flushes its folder, so that the new log's name is on the disk
// too. A link, a FIFO or a device in its place is refused without waiting
// on it. Gives "" or why not.
std::string AppendDurably(const std::filesystem::path& file, const std::string& line);

// Removes from folder what killed runs left of their copies: the library's
// temporaries that no live run holds (cfb::durable::RemoveStale), and
// the ".~copy-" files of older ertkit versions, which held no lock (a live
// older run whose copy goes then fails with the file untouched).
void RemoveKilledRunsCopies(const std::filesystem::path& folder);

// Whether path itself is a symbolic link (on Windows any reparse point: a
// link or a junction), which is not followed to tell.
bool IsLink(const std::filesystem::path& path);

// The file or folder path finally names, every link on the way followed, in
// a form that compares component by component with another such path; empty
// when it cannot be resolved.
std::filesystem::path FinalTarget(const std::filesystem::path& path);

}  // namespace ostrina
