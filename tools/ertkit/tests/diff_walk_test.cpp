// ertkit diff walks both files in step: elements come in the order their
// paths sort (code units, not the files' listing order, which puts shorter
// names first), a storage's subtree follows it on whichever side has it,
// and class ids of the root and of storages count.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "container/cfb/tests/cfb_test_util.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace cfb::testing {
namespace {

using ertkit::testing::ErtkitOut;
using ertkit::testing::Q;

// The tree as WriteCompoundFile takes it, then each storage path given
// ("" for the root) gets the class id whose first byte is given.
void WriteWithClasses(const std::filesystem::path& file, const Tree& tree,
                      const std::map<std::string, uint8_t>& classes) {
  WriteCompoundFile(file, tree);
  StoragePtr root;
  ASSERT_EQ(StgOpenStorage(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root), S_OK);
  for (const auto& [path, first] : classes) {
    StoragePtr storage = root;
    if (!path.empty()) {
      ASSERT_EQ(
          root->OpenStorage(Utf8ToName(path), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &storage),
          S_OK);
    }
    CLSID clsid;
    clsid.bytes[0] = first;
    ASSERT_EQ(storage->SetClass(clsid), S_OK);
  }
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

TEST(DiffWalk, ElementsInPathOrderWithSubtreesOfEitherSide) {
  ScratchDir dir;
  const auto a = dir / "a.cfb", b = dir / "b.cfb";
  WriteWithClasses(a,
                   {{"a", "1"},
                    {"aa", "same"},
                    {"b", "1"},
                    {"Gone/", ""},
                    {"Gone/g", "1"},
                    {"S/", ""},
                    {"S/x", "same"},
                    {"S/T/", ""},
                    {"S/T/y", "same"},
                    {"X/", ""},
                    {"X/c", "1"},
                    {"Ёлка", "same"}},
                   {{"S", 1}});
  WriteWithClasses(b,
                   {{"Q", "1"},
                    {"aa", "same"},
                    {"b", "22"},
                    {"New/", ""},
                    {"New/n", "1"},
                    {"S/", ""},
                    {"S/x", "same"},
                    {"S/T/", ""},
                    {"S/T/y", "same"},
                    {"X", "abc"},
                    {"Я", "1"},
                    {"Ёлка", "same"}},
                   {{"", 2}, {"S", 3}});
  const auto result = ErtkitOut("diff " + Q(a) + " " + Q(b));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "~ \tclass id of the root\n"
            "- Gone\tstorage\n"
            "- Gone/g\tstream\t1\n"
            "+ New\tstorage\n"
            "+ New/n\tstream\t1\n"
            "+ Q\tstream\t1\n"
            "~ S\tstorage\tclass id\n"
            "~ X\tstorage -> stream\t3\n"
            "- X/c\tstream\t1\n"
            "- a\tstream\t1\n"
            "~ b\tstream\t1 -> 2\n"
            "+ Я\tstream\t1\n"
            // Then the texts that differ.
            "--- " +
                a.string() + "/b\n+++ " + b.string() +
                "/b\n@@ -1 +1 @@\n-1\n\\ No newline at end of file\n+22\n"
                "\\ No newline at end of file\n");
  EXPECT_EQ(ErtkitOut("diff " + Q(b) + " " + Q(b)).out, "");
}

}  // namespace
}  // namespace cfb::testing
