// Files written here are read by Python's olefile and by gsf with the same
// names, sizes and bytes; files written by gsf (and the real samples) read
// here give the same tree as olefile sees. Skipped where a tool is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "container/cfb/tests/cfb_test_util.h"
#include "tests/support/olefile.h"

namespace cfb::testing {
namespace {

// Asks the system interpreter by its full path, so an olefile visible only to another Python on
// the PATH does not count.
bool HaveOlefile() { return ert_test::ShellSucceeds("/usr/bin/python3 -c 'import olefile'"); }

bool HaveGsf() { return ert_test::ShellSucceeds("command -v gsf"); }

// olefile's reading of a file, as a tree of ours.
Tree OlefileTree(const std::filesystem::path& file) {
  // The flag goes unread because each caller has already checked HaveOlefile().
  bool available = false;
  return ert_test::ReadTreeWithOlefile(file, &available);
}

// Sizes sit on both sides of the format's limits: 63 and 64 bytes around one 64-byte mini sector,
// 4095 and 4096 around the cutoff below which a stream lives in the mini stream. A key ending in
// '/' is a storage and carries no bytes.
const Tree kTree = {{"Root stream", Pattern(4096, 1)},
                    {"mini", Pattern(63, 2)},
                    {"empty", ""},
                    {"Storage/", ""},
                    {"Storage/Dialog Stream", Pattern(4095, 3)},
                    {"Storage/big", Pattern(100000, 4)},
                    {"Storage/Inner/", ""},
                    {"Storage/Inner/one", "1"},
                    {"Картинка", Pattern(64, 5)}};

TEST(Interop, OlefileReadsOurFiles) {
  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  ScratchDir dir;
  const auto file = dir / "ours.cfb";
  WriteCompoundFile(file, kTree);
  EXPECT_EQ(OlefileTree(file), kTree);
  // Also after a rewrite that destroyed elements.
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, STGM_TRANSACTED | STGM_READWRITE, &root), S_OK);
    ASSERT_EQ(root->DestroyElement(u"mini"), S_OK);
    // The root is transacted, so the destroyed element leaves the file only with this commit; the
    // block then releases the root before olefile reads the file again.
    ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
  }
  Tree smaller = kTree;
  smaller.erase("mini");
  EXPECT_EQ(OlefileTree(file), smaller);
}

TEST(Interop, OlefileReadsOurLargeFile) {
  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  ScratchDir dir;
  const auto file = dir / "large.cfb";
  Tree tree;
  // Sizes run from 0 to 299 * 17 = 5083, so s0 is empty, s1 to s240 (4080 bytes) are mini streams
  // and s241 (4097) onwards take regular sectors.
  for (int i = 0; i < 300; ++i) tree["s" + std::to_string(i)] = Pattern(i * 17, i);
  // 8 MiB is 16384 sectors of 512 bytes. At 128 links a FAT sector that takes 128 FAT sectors,
  // more than the 109 the header can list, so the file needs a DIFAT sector too.
  tree["huge"] = Pattern(8 << 20, 9);
  WriteCompoundFile(file, tree);
  EXPECT_EQ(OlefileTree(file), tree);
}

TEST(Interop, GsfReadsOurFiles) {
  if (!HaveGsf()) GTEST_SKIP() << "libgsf-bin is not installed";
  ScratchDir dir;
  const auto file = dir / "ours.cfb";
  WriteCompoundFile(file, kTree);
  const std::string listing = RunShell("gsf list " + ShellQuote(file));
  for (const auto& [path, bytes] : kTree) {
    if (path.back() == '/') continue;
    // "f  <date>  <size> <path>"
    EXPECT_NE(listing.find(" " + std::to_string(bytes.size()) + " " + path + "\n"),
              std::string::npos)
        << path << " in\n"
        << listing;
    // The quotes keep a name with a space, such as "Root stream", one shell argument.
    EXPECT_EQ(RunShell("gsf cat " + ShellQuote(file) + " '" + path + "'"), bytes) << path;
  }
}

TEST(Interop, WeReadGsfFiles) {
  if (!HaveGsf()) GTEST_SKIP() << "libgsf-bin is not installed";
  ScratchDir dir;
  const Tree tree = {{"a", Pattern(10, 1)}, {"b", Pattern(4096, 2)},
                     {"sub/", ""},          {"sub/c", Pattern(5000, 3)},
                     {"sub/deeper/", ""},   {"sub/deeper/d", Pattern(1, 4)}};
  std::filesystem::create_directories(dir / "in/sub/deeper");
  for (const auto& [path, bytes] : tree) {
    if (path.back() != '/') WriteFileBytes(dir / ("in/" + path), bytes);
  }
  const auto file = dir / "gsf.ole";
  int status = -1;
  // Run from inside "in", so that the elements are named a, b and sub, without a leading
  // directory.
  RunShell("cd " + ShellQuote(dir / "in") + " && gsf createole " + ShellQuote(file) +
               " a b sub >/dev/null 2>&1",
           &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadCompoundFile(file), tree);
  if (HaveOlefile()) {
    EXPECT_EQ(OlefileTree(file), ReadCompoundFile(file));
  }
}

TEST(Interop, SamplesReadAsOlefileReadsThem) {
  const std::filesystem::path samples = std::filesystem::path(ERT_SHARED_DIR) / "samples";
  if (!std::filesystem::is_directory(samples)) GTEST_SKIP() << "no shared samples";
  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(samples)) {
    if (entry.path().extension() == ".md") continue;
    if (entry.path().filename() == "README.md") continue;
    EXPECT_EQ(ReadCompoundFile(entry.path()), OlefileTree(entry.path())) << entry.path();
    ++files;
  }
  // Without this, a samples directory holding nothing to compare would pass.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace cfb::testing
