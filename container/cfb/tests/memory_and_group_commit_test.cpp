// Compound files on a memory block, and durable replacement of many files
// with one shared flush.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "container/cfb/group_commit.h"
#include "container/cfb/lock_bytes.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::Tree;
using testing::WriteFile;
namespace fs = std::filesystem;

constexpr uint32_t kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

const Tree kTree = {{"Container.Contents", "{}"},
                    {"Big", testing::Pattern(70000, 3)},
                    {"WorkBook/", ""},
                    {"WorkBook/Dialog Stream", testing::Pattern(900, 4)}};

// Create, copy, close, reopen, change, commit: every step on the block, the
// result the same bytes a file would hold, and no file anywhere.
TEST(MemoryBlockTest, HoldsTheSameFileAsTheDiskWouldAndWritesNoFile) {
  ScratchDir dir;
  const fs::path on_disk = dir / "disk.ert";
  const fs::path meant_for = dir / "memory.ert";
  testing::CreateFileWithTree(on_disk, kTree);

  const LockBytesPtr block = ILockBytes::OnMemory(meant_for);
  {
    StoragePtr root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(block, kCreate, &root), S_OK);
    testing::WriteTree(*root, kTree);
    EXPECT_EQ(root->FilePath(), meant_for);  // messages name the file it is for
  }  // released: written into the block as a direct-mode file is
  EXPECT_EQ(block->Bytes(), ReadFile(on_disk));

  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(block, kReadWrite, &root), S_OK);
    EXPECT_EQ(testing::GetStream(*root, u"Big"), kTree.at("Big"));
    ASSERT_EQ(root->DestroyElement(u"Big"), S_OK);
    ASSERT_EQ(testing::PutStream(*root, u"Small", "s"), S_OK);
    ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
    // After the commit the streams read from the new bytes.
    EXPECT_EQ(testing::GetStream(*root, u"Small"), "s");
    StoragePtr work_book;
    ASSERT_EQ(root->OpenStorage(u"WorkBook", kReadWrite, &work_book), S_OK);
    EXPECT_EQ(testing::GetStream(*work_book, u"Dialog Stream"), kTree.at("WorkBook/Dialog Stream"));
  }
  {
    StoragePtr disk;
    ASSERT_EQ(StgOpenStorage(on_disk, kReadWrite, &disk), S_OK);
    ASSERT_EQ(disk->DestroyElement(u"Big"), S_OK);
    ASSERT_EQ(testing::PutStream(*disk, u"Small", "s"), S_OK);
    ASSERT_EQ(disk->Commit(STGC_OVERWRITE), S_OK);
  }
  EXPECT_EQ(block->Bytes(), ReadFile(on_disk));
  EXPECT_FALSE(fs::exists(meant_for));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MemoryBlockTest, AnswersLikeTheFileFunctions) {
  const LockBytesPtr block = ILockBytes::OnMemory("x.ert");
  StoragePtr root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(block, kReadWrite, &root), STG_E_INVALIDHEADER)
      << "an empty block holds no compound file";
  EXPECT_EQ(StgCreateDocfileOnILockBytes(block, STGM_READ, &root), STG_E_INVALIDFLAG);
  ASSERT_EQ(StgCreateDocfileOnILockBytes(block, kCreate, &root), S_OK);
  root.reset();
  EXPECT_EQ(StgCreateDocfileOnILockBytes(block, kReadWrite, &root), STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(StgOpenStorageOnILockBytes(block, STGM_READ | STGM_SHARE_EXCLUSIVE, &root), S_OK);
  StreamPtr stream;
  EXPECT_EQ(root->CreateStream(u"A", kReadWrite, &stream), STG_E_ACCESSDENIED);
}

mode_t ModeOf(const fs::path& file) {
  struct stat info;
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

size_t FilesIn(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(GroupCommitTest, PutsEveryFileInPlaceKeepingModesAndLeavesNoTemporary) {
  ScratchDir dir;
  fs::create_directories(dir / "sub");
  WriteFile(dir / "old.ert", "old");
  fs::permissions(dir / "old.ert", static_cast<fs::perms>(0640));
  {
    os::GroupCommit batch;
    ASSERT_EQ(batch.Add(dir / "old.ert", "new"), S_OK);
    ASSERT_EQ(batch.Add(dir / "sub/fresh.ert", "fresh"), S_OK);
    ASSERT_EQ(batch.Add(dir / "empty.ert", ""), S_OK);
    EXPECT_EQ(batch.Pending(), 3u);
    EXPECT_EQ(batch.PendingBytes(), 8u);
    // Nothing is in place before the commit.
    EXPECT_EQ(ReadFile(dir / "old.ert"), "old");
    EXPECT_FALSE(fs::exists(dir / "sub/fresh.ert"));
    fs::path failed;
    ASSERT_EQ(batch.Commit(&failed), S_OK);
    EXPECT_EQ(batch.Pending(), 0u);
  }
  EXPECT_EQ(ReadFile(dir / "old.ert"), "new");
  EXPECT_EQ(ModeOf(dir / "old.ert"), 0640u);
  EXPECT_EQ(ReadFile(dir / "sub/fresh.ert"), "fresh");
  EXPECT_EQ(ReadFile(dir / "empty.ert"), "");
  EXPECT_EQ(FilesIn(dir.path()), 3u);  // old, empty, sub
  EXPECT_EQ(FilesIn(dir / "sub"), 1u);
}

TEST(GroupCommitTest, FailuresLeaveOldFilesAndNoTemporaries) {
  ScratchDir dir;
  WriteFile(dir / "locked.ert", "keep");
  fs::permissions(dir / "locked.ert", static_cast<fs::perms>(0444));
  fs::create_directories(dir / "gone");
  WriteFile(dir / "first.ert", "1");
  WriteFile(dir / "third.ert", "3");

  os::GroupCommit batch;
  EXPECT_EQ(batch.Add(dir / "locked.ert", "x"), STG_E_ACCESSDENIED) << "a read-only file";
  EXPECT_EQ(batch.Add(dir / "missing/a.ert", "x"), STG_E_PATHNOTFOUND);
  {
    testing::CreateFileWithTree(dir / "open.ert", {{"A", "a"}});
    StoragePtr held;  // open in another window
    ASSERT_EQ(StgOpenStorage(dir / "open.ert", kReadWrite, &held), S_OK);
    EXPECT_EQ(batch.Add(dir / "open.ert", "x"), STG_E_SHAREVIOLATION);
    held.reset();
    fs::remove(dir / "open.ert");
  }
  EXPECT_EQ(batch.Pending(), 0u);
  // A failure at the renames: the files before it are in place, it and the
  // later ones keep their old content.
  ASSERT_EQ(batch.Add(dir / "first.ert", "one"), S_OK);
  ASSERT_EQ(batch.Add(dir / "gone/second.ert", "two"), S_OK);
  ASSERT_EQ(batch.Add(dir / "third.ert", "three"), S_OK);
  fs::remove_all(dir / "gone");
  fs::path failed;
  EXPECT_TRUE(Failed(batch.Commit(&failed)));
  EXPECT_EQ(failed, dir / "gone/second.ert");
  EXPECT_EQ(ReadFile(dir / "first.ert"), "one");
  EXPECT_EQ(ReadFile(dir / "third.ert"), "3");
  EXPECT_EQ(ReadFile(dir / "locked.ert"), "keep");
  EXPECT_EQ(FilesIn(dir.path()), 3u);

  // Abandoned (or destroyed) before the commit: nothing changes.
  {
    os::GroupCommit dropped;
    ASSERT_EQ(dropped.Add(dir / "first.ert", "dropped"), S_OK);
  }
  EXPECT_EQ(ReadFile(dir / "first.ert"), "one");
  EXPECT_EQ(FilesIn(dir.path()), 3u);
}

}  // namespace
}  // namespace cfb
