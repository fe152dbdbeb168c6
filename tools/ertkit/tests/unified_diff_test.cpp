// Unified diffs of texts: hunks, context, joined hunks, missing final line
// ends and texts too different for a line-by-line match.
#include "tools/ertkit/unified_diff.h"

#include <gtest/gtest.h>

namespace ertkit {
namespace {

std::string Numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
  return text;
}

TEST(UnifiedDiff, HunksWithContext) {
  EXPECT_EQ(UnifiedDiff("same\n", "same\n", "a", "b"), "");
  // Changes 10 lines apart make two hunks; 4 apart make one.
  std::string b = Numbered(1, 20);
  b.replace(b.find("3\n"), 2, "three\n");
  b.replace(b.find("14\n"), 3, "");
  EXPECT_EQ(UnifiedDiff(Numbered(1, 20), b, "a/x", "b/x"),
            "--- a/x\n+++ b/x\n"
            "@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n"
            "@@ -11,7 +11,6 @@\n 11\n 12\n 13\n-14\n 15\n 16\n 17\n");
  std::string near = Numbered(1, 9);
  near.replace(near.find("2\n"), 2, "two\n");
  near.replace(near.find("7\n"), 2, "seven\n");
  // Changes at 2 and 7 have four lines between them, fewer than the six their contexts would take,
  // so the hunks join.
  EXPECT_EQ(UnifiedDiff(Numbered(1, 9), near, "a", "b"),
            "--- a\n+++ b\n@@ -1,9 +1,9 @@\n 1\n-2\n+two\n 3\n 4\n 5\n 6\n-7\n+seven\n 8\n 9\n");
}

TEST(UnifiedDiff, EdgesOfTexts) {
  // An empty side is written as 0,0, and a count of 1 is left out.
  EXPECT_EQ(UnifiedDiff("", "new\n", "a", "b"), "--- a\n+++ b\n@@ -0,0 +1 @@\n+new\n");
  EXPECT_EQ(UnifiedDiff("x\ny", "x\ny\n", "a", "b"),
            "--- a\n+++ b\n@@ -1,2 +1,2 @@\n x\n-y\n\\ No newline at end of file\n+y\n");
}

TEST(UnifiedDiff, VeryDifferentTextsBecomeOneReplacedBlock) {
  std::string a, b;
  for (int i = 0; i < 3000; ++i)
    a += "a" + std::to_string(i) + "\n", b += "b" + std::to_string(i) + "\n";
  const std::string diff = UnifiedDiff(a, b, "a", "b");
  EXPECT_EQ(diff.substr(0, 30), "--- a\n+++ b\n@@ -1,3000 +1,3000");
  // A failed find returns npos, which is larger than any size, so this checks that the line is
  // there.
  EXPECT_LT(diff.find("+b0\n"), diff.size());
  // The last removed line stands before the first added one, so removals and additions do not
  // alternate.
  EXPECT_LT(diff.find("-a2999\n"), diff.find("+b0\n"));
}

}  // namespace
}  // namespace ertkit
