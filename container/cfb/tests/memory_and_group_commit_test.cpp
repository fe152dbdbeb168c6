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

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::Tree;
using testing::WriteFileBytes;
namespace fs = std::filesystem;

// The memory tests take a block and a disk file through the same steps and compare the bytes, so
// the disk result serves as the expected value. The group tests queue files with Add, close the
// group with Seal and collect its outcome with TakeResult; the helper Commit does the last two. A
// result tells how far a group got: done counts the files in place and failed names the one that
// stopped it. Counting folder entries afterwards shows any temporary left behind.
constexpr uint32_t kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The sizes reach both kinds of storage: 900 bytes stay under the 4096-byte limit of the mini
// stream, while 70000 bytes fill 137 sectors of 512 bytes, more than the 128 entries of one FAT
// sector.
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
  testing::WriteCompoundFile(on_disk, kTree);

  const LockBytesPtr block = ILockBytes::OnMemory(meant_for);
  {
    StoragePtr root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(block, kCreate, &root), S_OK);
    testing::WriteIntoStorage(*root, kTree);
    EXPECT_EQ(root->FilePath(), meant_for);  // messages name the file it is for
  }  // released: written into the block as a direct-mode file is
  // Equal bytes also require that the layout follows from the content alone, with nothing in it
  // that differs from one write to the next.
  EXPECT_EQ(block->Bytes(), ReadFileBytes(on_disk));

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
    // This stream was not changed, yet it too must be found in the new bytes, where dropping Big
    // may have moved it.
    EXPECT_EQ(testing::GetStream(*work_book, u"Dialog Stream"), kTree.at("WorkBook/Dialog Stream"));
  }
  {
    // The same changes in the same order on the disk file give the bytes to compare the block
    // with.
    StoragePtr disk;
    ASSERT_EQ(StgOpenStorage(on_disk, kReadWrite, &disk), S_OK);
    ASSERT_EQ(disk->DestroyElement(u"Big"), S_OK);
    ASSERT_EQ(testing::PutStream(*disk, u"Small", "s"), S_OK);
    ASSERT_EQ(disk->Commit(STGC_OVERWRITE), S_OK);
  }
  EXPECT_EQ(block->Bytes(), ReadFileBytes(on_disk));
  EXPECT_FALSE(fs::exists(meant_for));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MemoryBlockTest, AnswersLikeTheFileFunctions) {
  const LockBytesPtr block = ILockBytes::OnMemory("x.ert");
  StoragePtr root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(block, kReadWrite, &root), STG_E_INVALIDHEADER)
      << "an empty block holds no compound file";
  // Creating needs write access; the refusal leaves the block usable, as the next create shows.
  EXPECT_EQ(StgCreateDocfileOnILockBytes(block, STGM_READ, &root), STG_E_INVALIDFLAG);
  ASSERT_EQ(StgCreateDocfileOnILockBytes(block, kCreate, &root), S_OK);
  // The release writes an empty compound file into the block, so the create below, which lacks
  // STGM_CREATE, finds one already there.
  root.reset();
  EXPECT_EQ(StgCreateDocfileOnILockBytes(block, kReadWrite, &root), STG_E_FILEALREADYEXISTS);
  // Opening still works, so the refused create did not spoil the content.
  ASSERT_EQ(StgOpenStorageOnILockBytes(block, STGM_READ | STGM_SHARE_EXCLUSIVE, &root), S_OK);
  StreamPtr stream;
  EXPECT_EQ(root->CreateStream(u"A", kReadWrite, &stream), STG_E_ACCESSDENIED);
}

mode_t ModeOf(const fs::path& file) {
  struct stat info;
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

// Counts direct entries only, a subfolder as one, without looking inside it.
size_t FilesIn(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Seals and waits for the group's result.
os::GroupCommit::Result Commit(os::GroupCommit& batch) {
  batch.Seal();
  os::GroupCommit::Result result;
  EXPECT_TRUE(batch.TakeResult(true, &result));
  return result;
}

TEST(GroupCommitTest, PutsEveryFileInPlaceKeepingModesAndLeavesNoTemporary) {
  ScratchDir dir;
  fs::create_directories(dir / "sub");
  WriteFileBytes(dir / "old.ert", "old");
  fs::permissions(dir / "old.ert", static_cast<fs::perms>(0640));
  {
    os::GroupCommit batch;
    batch.Add(dir / "old.ert", "new");
    batch.Add(dir / "sub/fresh.ert", "fresh");
    batch.Add(dir / "empty.ert", "");
    EXPECT_EQ(batch.Unsealed(), 3u);
    // "new" gives 3 bytes, "fresh" 5 and the empty file 0; the empty one still counts as a file.
    EXPECT_EQ(batch.UnsealedBytes(), 8u);
    os::GroupCommit::Result result;
    // Even when asked to wait, the call returns at once instead of blocking on a group that was
    // never sealed.
    EXPECT_FALSE(batch.TakeResult(true, &result)) << "nothing sealed";
    // Nothing is in place before the group is sealed.
    EXPECT_EQ(ReadFileBytes(dir / "old.ert"), "old");
    EXPECT_FALSE(fs::exists(dir / "sub/fresh.ert"));
    result = Commit(batch);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.files, 3u);
    EXPECT_EQ(result.done, 3u);
    batch.Add(dir / "empty.ert", "second group");
    // The batch can be used again after a seal, and the count starts anew: 1, not 4.
    EXPECT_EQ(Commit(batch).done, 1u);
    batch.Add(dir / "never.ert", "not sealed: dropped");
  }
  EXPECT_EQ(ReadFileBytes(dir / "old.ert"), "new");
  EXPECT_EQ(ModeOf(dir / "old.ert"), 0640u);
  EXPECT_EQ(ReadFileBytes(dir / "sub/fresh.ert"), "fresh");
  EXPECT_EQ(ReadFileBytes(dir / "empty.ert"), "second group");
  EXPECT_EQ(FilesIn(dir.path()), 3u);  // old, empty, sub
  EXPECT_EQ(FilesIn(dir / "sub"), 1u);
}

TEST(GroupCommitTest, FailuresLeaveOldFilesAndNoTemporaries) {
  ScratchDir dir;
  WriteFileBytes(dir / "locked.ert", "keep");
  fs::permissions(dir / "locked.ert", static_cast<fs::perms>(0444));
  WriteFileBytes(dir / "first.ert", "1");
  WriteFileBytes(dir / "third.ert", "3");
  testing::WriteCompoundFile(dir / "open.ert", {{"A", "a"}});
  const std::string open_bytes = ReadFileBytes(dir / "open.ert");

  struct Case {
    const char* what;
    fs::path target;
    HRESULT hr;
  };
  // Each target fails for a different reason and is added second, between a file that must land
  // and one that must not.
  const std::vector<Case> cases = {
      {"a read-only file", dir / "locked.ert", STG_E_ACCESSDENIED},
      {"a missing folder", dir / "missing/a.ert", STG_E_PATHNOTFOUND},
      {"a file open elsewhere", dir / "open.ert", STG_E_SHAREVIOLATION},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Held in every case but only the last one targets it; the release at the end of each pass
    // lets the next pass open it again.
    StoragePtr held;  // open in another window
    ASSERT_EQ(StgOpenStorage(dir / "open.ert", kReadWrite, &held), S_OK);
    os::GroupCommit batch;
    batch.Add(dir / "first.ert", "one");
    batch.Add(test.target, "x");
    batch.Add(dir / "third.ert", "three");
    const os::GroupCommit::Result result = Commit(batch);
    // third.ert could be written on its own, so its old content below shows that the earlier
    // failure stops this group as well.
    batch.Add(dir / "third.ert", "a later group");
    os::GroupCommit::Result later = Commit(batch);
    // The files before the failure are in place, it and the later ones keep
    // their old content; later groups are dropped.
    EXPECT_EQ(result.hr, test.hr);
    EXPECT_EQ(result.failed, test.target);
    EXPECT_EQ(result.done, 1u);
    EXPECT_FALSE(result.hr.detail().empty());
    EXPECT_TRUE(Failed(later.hr));
    EXPECT_EQ(later.done, 0u);
    EXPECT_EQ(ReadFileBytes(dir / "first.ert"), "one");
    EXPECT_EQ(ReadFileBytes(dir / "third.ert"), "3");
    EXPECT_EQ(ReadFileBytes(dir / "locked.ert"), "keep");
    EXPECT_EQ(ReadFileBytes(dir / "open.ert"), open_bytes);
    // The four are locked, first, third and open: no temporary stays and the missing folder is not
    // created.
    EXPECT_EQ(FilesIn(dir.path()), 4u);
    // Puts back the one file that landed, so that the next case cannot pass on the "one" left by
    // this case.
    WriteFileBytes(dir / "first.ert", "1");
  }
}

}  // namespace
}  // namespace cfb
