#include "exporter/tests/export_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace karvel::testing {

void ExpectOlefileAgrees(const std::filesystem::path& file) {
  bool available = false;
  const std::vector<TreeNode> theirs = ReadTreeWithOlefile(file, &available);
  if (!available) {
    std::cerr << "olefile not available: " << file << " not cross-read\n";
    return;
  }
  std::vector<TreeNode> ours = ReadTree(file);
  std::sort(ours.begin(), ours.end(),
            [](const TreeNode& a, const TreeNode& b) { return a.path < b.path; });
  EXPECT_FALSE(theirs.empty()) << file;
  EXPECT_EQ(PathsOf(theirs), PathsOf(ours)) << file;
  EXPECT_TRUE(theirs == ours) << file << ": olefile reads other bytes";
}

}  // namespace karvel::testing
