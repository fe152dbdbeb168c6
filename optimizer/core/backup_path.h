// The paths that the backup log records: a file below the tree as its
// components joined by '/' on every system, each component with its bytes
// below 0x20, '%' and '\' as %XX. A bare '\' in a record is thus always a
// separator (as older Windows runs wrote them), and a record made on one
// system names the same file on another.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrina {

// The record of a path relative to the tree, in the system's form.
std::string RecordPath(const std::filesystem::path& relative);

// A record read back: the relative path it names on this system, or why it
// names nothing restore may touch (absolute, a drive, '..', '.', an empty
// component, a byte no file name here can hold).
struct RecordedPath {
  std::filesystem::path relative;
  std::string refusal;  // "" when relative is good
};
RecordedPath ParseRecordPath(std::string_view record);

// Why relative below folder must not be followed: the first component on
// the way to its last one that is a link (a symbolic link, a junction);
// "" when there is none. The last component is the caller's to judge.
std::string LinkOnTheWay(const std::filesystem::path& folder,
                         const std::filesystem::path& relative);

// Whether path lies at or below folder, both as FinalTarget gives them.
bool LiesWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace ostrina
