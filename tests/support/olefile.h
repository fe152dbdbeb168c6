// The tree of a compound file as Python's olefile reads it: a second,
// independent reader of the format to hold our files against.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ert_test {

// One element of a compound file's tree; paths join names with '/' (UTF-8).
struct TreeNode {
  std::string path;
  bool is_storage = false;
  std::string bytes;  // streams only
  bool operator==(const TreeNode&) const = default;
};

// The tree read by /usr/bin/python3 olefile, sorted by path; empty and
// `available` false when olefile cannot be run. A file olefile cannot read
// fails the test.
std::vector<TreeNode> ReadTreeWithOlefile(const std::filesystem::path& file, bool* available);

}  // namespace ert_test
