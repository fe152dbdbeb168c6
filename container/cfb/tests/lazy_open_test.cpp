// A large file with many entries (directory over many sectors, FAT over
// the DIFAT): opening it reads only its start, opening one element reads only
// that element's part, and reading, rewriting or copying it whole still
// gives every element.
#include <gtest/gtest.h>

#include <cstdio>

#include "container/cfb/reader.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb::testing {
namespace {

constexpr int kEntries = 1500;
constexpr size_t kDialogSize = 6000;  // regular sectors
constexpr size_t kTextSize = 500;     // mini stream

std::string EntryName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Entry%04d", i);
  return name;
}

// About 10 MB and 4,500 directory entries (576 KB of directory, 5.6 % of
// the file), laid out as a metadata file is: a few root children, one
// storage of many sub-storages.
const Tree& LargeTree() {
  static const Tree tree = [] {
    Tree t = {{"Metadata/", ""},
              {"Metadata/Main MetaData Stream", Pattern(200000, 1)},
              {"Report/", ""},
              {"Picture/", ""},
              {"Picture/Gallery", Pattern(100, 2)}};
    for (int i = 0; i < kEntries; ++i) {
      const std::string entry = "Report/" + EntryName(i) + "/";
      t[entry] = "";
      t[entry + "Dialog Stream"] = Pattern(kDialogSize, 10 + i);
      t[entry + "Text"] = Pattern(kTextSize, 20000 + i);
    }
    return t;
  }();
  return tree;
}

class LazyOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteCompoundFile(file_, LargeTree()); }
  ScratchDir dir_;
  const std::filesystem::path file_ = dir_ / "large.md";
};

TEST_F(LazyOpenTest, OpenAndOneElementReadLittle) {
  const uint64_t file_size = std::filesystem::file_size(file_);
  ASSERT_GT(file_size, 9u << 20);

  uint64_t before = Reader::TotalBytesRead();
  StoragePtr root;
  ASSERT_EQ(StgOpenStorage(file_, STGM_READ | STGM_PRIORITY, &root), S_OK);
  const uint64_t at_open = Reader::TotalBytesRead() - before;
  EXPECT_LT(at_open, file_size / 100) << at_open << " bytes read at open";
  EXPECT_EQ(List(*root).size(), 3u);

  StoragePtr report;
  ASSERT_EQ(root->OpenStorage(u"Report", STGM_READ | STGM_SHARE_EXCLUSIVE, &report), S_OK);
  ASSERT_EQ(List(*report).size(), size_t{kEntries});

  // One entry of the listed storage: its two directory entries, the table
  // sectors of its chains (the mini stream's chain from its start) and its
  // data, not the tables as a whole (FAT 80 KB, mini FAT 6 KB).
  before = Reader::TotalBytesRead();
  StoragePtr entry;
  ASSERT_EQ(
      report->OpenStorage(Utf8ToName(EntryName(750)), STGM_READ | STGM_SHARE_EXCLUSIVE, &entry),
      S_OK);
  const std::string prefix = "Report/" + EntryName(750) + "/";
  EXPECT_EQ(GetStream(*entry, u"Dialog Stream"), LargeTree().at(prefix + "Dialog Stream"));
  EXPECT_EQ(GetStream(*entry, u"Text"), LargeTree().at(prefix + "Text"));
  const uint64_t for_entry = Reader::TotalBytesRead() - before;
  EXPECT_LT(for_entry, kDialogSize + kTextSize + 24 * 1024) << for_entry << " bytes for one entry";
}

TEST_F(LazyOpenTest, ReadRewrittenAndCopiedWhole) {
  EXPECT_EQ(ReadCompoundFile(file_), LargeTree());
  {
    // A full rewrite lists every storage from the file on the way.
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file_, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root), S_OK);
    ASSERT_EQ(PutStream(*root, u"added", "a"), S_OK);
  }
  Tree expected = LargeTree();
  expected["added"] = "a";
  EXPECT_EQ(ReadCompoundFile(file_), expected);

  // The export's step: one sub-storage copied whole into a new file.
  const auto copy = dir_ / "copy.ert";
  {
    StoragePtr root, report, entry, out;
    ASSERT_EQ(StgOpenStorage(file_, STGM_READ | STGM_PRIORITY, &root), S_OK);
    ASSERT_EQ(root->OpenStorage(u"Report", STGM_READ | STGM_SHARE_EXCLUSIVE, &report), S_OK);
    ASSERT_EQ(report->OpenStorage(u"entry0007", STGM_READ | STGM_SHARE_EXCLUSIVE, &entry), S_OK);
    ASSERT_EQ(StgCreateDocfile(copy, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &out),
              S_OK);
    ASSERT_EQ(entry->CopyTo(*out), S_OK);
  }
  const Tree copied = {{"Dialog Stream", LargeTree().at("Report/Entry0007/Dialog Stream")},
                       {"Text", LargeTree().at("Report/Entry0007/Text")}};
  EXPECT_EQ(ReadCompoundFile(copy), copied);
}

}  // namespace
}  // namespace cfb::testing
