// Share modes between opens (in this process and another), write
// permission, kept permission bits, and the atomic replacement of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"

namespace cfb::testing {
namespace {

// The tests build a small compound file in a scratch folder, open it with StgOpenStorage in
// different modes and judge the outcome by the returned status and by what the disk shows
// afterwards. A first open is held either in this process or in a forked OtherProcess while a
// second one is tried. For rewrites, the inode number tells a rename from a write in place, and a
// folder listing shows any temporary that stayed. Inner blocks matter throughout: releasing the
// root at their end frees the locks and, in direct mode, writes the file.
const Tree kTree = {{"a", "alpha"}, {"S/", ""}, {"S/b", Pattern(6000, 1)}};

// Either status counts as a refusal, so the tests do not depend on which of the two a conflict
// reports.
bool Refused(HRESULT hr) { return hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION; }

// Another process that holds the file open in `mode` until Stop().
class OtherProcess {
 public:
  // Returns only once the child has tried its open: the child reports through the ready pipe, then
  // blocks on the stop pipe, so no test needs a sleep.
  OtherProcess(const std::filesystem::path& file, uint32_t mode) {
    int ready[2], stop[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(stop), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Without this close the child's own copy of the write end would keep its read from ever
      // seeing the end of the pipe.
      close(stop[1]);
      StoragePtr root;
      const char status = StgOpenStorage(file, mode, &root) == S_OK ? 'y' : 'n';
      (void)!write(ready[1], &status, 1);
      char ignored;
      (void)!read(stop[0], &ignored, 1);
      // Ends the child without running destructors, so root is not released by code here; the
      // kernel closes the descriptors.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies early ends the read below with 0 bytes
    // instead of hanging it.
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    char status = 0;
    EXPECT_EQ(read(ready[0], &status, 1), 1);
    close(ready[0]);
    opened_ = status == 'y';
  }
  // Nothing is ever written to the stop pipe; closing it is the signal. Waiting for the child then
  // makes sure its locks are gone before the next open.
  ~OtherProcess() {
    close(stop_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  bool opened_ = false;
};

constexpr uint32_t kExclusive = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kTransacted = STGM_TRANSACTED | STGM_READWRITE;
constexpr uint32_t kPriority = STGM_READ | STGM_PRIORITY;

struct ShareCase {
  uint32_t held;
  uint32_t wanted;
  bool allowed;
};

TEST(Locks, ShareModesInThisProcessAndAnother) {
  // A priority reader gets in beside a transacted writer but not beside an exclusive one, and
  // while it is held an exclusive open fails.
  const ShareCase cases[] = {
      {kExclusive, kExclusive, false},  {kExclusive, kTransacted, false},
      {kTransacted, kExclusive, false}, {kTransacted, kTransacted, false},
      {kExclusive, kPriority, false},   {kTransacted, kPriority, true},
      {kPriority, kPriority, true},     {kPriority, kExclusive, false},
  };
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  WriteCompoundFile(file, kTree);
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "held 0x" << c.held << " wanted 0x" << c.wanted);
    {
      // Both opens end with this block, before the fork below could hand copies of their
      // descriptors to the child.
      StoragePtr first, second;
      ASSERT_EQ(StgOpenStorage(file, c.held, &first), S_OK);
      const HRESULT hr = StgOpenStorage(file, c.wanted, &second);
      EXPECT_TRUE(c.allowed ? hr == S_OK : Refused(hr)) << StatusName(hr);
    }
    {
      OtherProcess other(file, c.held);
      // Had the child failed to open, the allowed cases would pass without any contention.
      ASSERT_TRUE(other.opened());
      StoragePtr second;
      const HRESULT hr = StgOpenStorage(file, c.wanted, &second);
      EXPECT_TRUE(c.allowed ? hr == S_OK : Refused(hr)) << StatusName(hr);
    }
  }
  // Once every open is gone, the file opens for writing again.
  StoragePtr root;
  EXPECT_EQ(StgOpenStorage(file, kExclusive, &root), S_OK);
}

// The rename puts a new inode under the name, which a lock on the old inode would not cover, so
// the still open root must also hold the new file.
TEST(Locks, HeldAfterCommitReplacedTheFile) {
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  WriteCompoundFile(file, kTree);
  StoragePtr root, second;
  ASSERT_EQ(StgOpenStorage(file, kTransacted, &root), S_OK);
  ASSERT_EQ(PutStream(*root, u"new", "n"), S_OK);
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
  EXPECT_TRUE(Refused(StgOpenStorage(file, kExclusive, &second)));
  EXPECT_TRUE(Refused(StgCreateDocfile(file, STGM_CREATE | kExclusive, &second)));
}

TEST(Permissions, ReadOnlyFileIsNeverWritten) {
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  WriteCompoundFile(file, kTree);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const std::string before = ReadFileBytes(file);
  StoragePtr root;
  EXPECT_EQ(StgOpenStorage(file, kExclusive, &root), STG_E_ACCESSDENIED);
  EXPECT_EQ(StgOpenStorage(file, kTransacted, &root), STG_E_ACCESSDENIED);
  EXPECT_EQ(StgCreateDocfile(file, STGM_CREATE | kExclusive, &root), STG_E_ACCESSDENIED);
  // A plain read still works, so the refusals above come from the permission bits and not from a
  // damaged file or a lock left by a failed open.
  EXPECT_EQ(StgOpenStorage(file, kPriority, &root), S_OK);
  root.reset();
  EXPECT_EQ(ReadFileBytes(file), before);
}

TEST(Permissions, RewriteKeepsPermissionBitsAndReadOnlyOpenKeepsTimestamps) {
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  WriteCompoundFile(file, kTree);
  chmod(file.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, kPriority, &root), S_OK);
    EXPECT_EQ(GetStream(*root, u"a"), "alpha");
  }
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // A reader that wrote the file back would show here as a new time or a new inode.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, kExclusive, &root), S_OK);
    // No Commit follows: in direct mode the change reaches the disk when root is released, so the
    // next stat must come after this block.
    ASSERT_EQ(root->DestroyElement(u"a"), S_OK);
  }
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "not replaced by rename";
}

TEST(AtomicWrite, CommitToDiskCacheStillReplacesByRename) {
  // STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE only skips the flush: the file is
  // still replaced whole, keeps its bits and leaves no temporary behind.
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  WriteCompoundFile(file, kTree);
  chmod(file.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, kExclusive, &root), S_OK);
    ASSERT_EQ(PutStream(*root, u"new", "n"), S_OK);
    ASSERT_EQ(root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE), S_OK);
  }
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "not replaced by rename";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  Tree expected = kTree;
  expected["new"] = "n";
  EXPECT_EQ(ReadCompoundFile(file), expected);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(entry.path(), file);
  }
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, FailedCommitLeavesTheFileAndNoTemporary) {
  // A stream whose chain is broken cannot be copied into the new file: the
  // commit fails, and the old file stays as it was.
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  WriteCompoundFile(file, kTree);
  RawFile raw(ReadFileBytes(file));
  for (uint32_t i = 0; i < raw.entries.size(); ++i) {
    // Offset 0x74 of a directory entry holds its start sector. Sector 0xFFFFFF would lie about 8
    // GB into a file of 512-byte sectors, far past the end of this one.
    if (raw.entries[i].name == u"b") SetU32(raw.bytes, raw.EntryOffset(i) + 0x74, 0xFFFFFF);
  }
  WriteFileBytes(file, raw.bytes);
  {
    StoragePtr root;
    // The open succeeds because it does not follow the chain of "b"; only the commit, which copies
    // every stream, runs into it.
    ASSERT_EQ(StgOpenStorage(file, kTransacted, &root), S_OK);
    ASSERT_EQ(PutStream(*root, u"new", "n"), S_OK);
    const HRESULT commit = root->Commit(STGC_OVERWRITE);
    EXPECT_EQ(commit, STG_E_DOCFILECORRUPT);
    // The message has to name the stream that could not be copied, not the one that was added.
    EXPECT_NE(commit.detail().find("\"b\""), std::string::npos) << commit;
  }
  EXPECT_EQ(ReadFileBytes(file), raw.bytes);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(entry.path(), file);
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace cfb::testing
