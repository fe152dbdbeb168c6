// A rewrite lands only over the very file it read: another program that
// saves the file meanwhile (a temporary of its own renamed over the name)
// keeps its save, through each of the library's ways of replacing a file:
// a root's commit, ReplaceFile, the optimizer's ReplaceGroup and the
// export's GroupCommit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "container/cfb/commit_to_file.h"
#include "container/cfb/group_commit.h"
#include "container/cfb/os.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;
namespace fs = std::filesystem;

// Another program's save: its own file, renamed over the name.
void SaveAsAnotherProgram(const fs::path& path, const std::string& bytes) {
  const fs::path temp = path.parent_path() / "~other.tmp";
  WriteFileBytes(temp, bytes);
  ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

os::FileIdentity IdentityAt(const fs::path& path) {
  os::FileIdentity identity;
  EXPECT_EQ(os::IdentityAt(path, &identity), S_OK);
  return identity;
}

HRESULT WriteBytes(os::File& file, const std::string& bytes) {
  return os::WriteAt(file, 0, bytes.data(), bytes.size());
}

// No temporary of ours stays beside the files.
void ExpectNoTemporaries(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".cfb-")) << entry.path();
  }
}

TEST(LandsOverWhatWasReadTest, ReplaceFileKeepsASaveMadeWhileItWrote) {
  ScratchDir dir;
  const fs::path file = dir / "r.ert";
  struct Case {
    const char* name;
    bool existed;  // a file was there when the rewrite began
    bool saved;    // another program saves while the rewrite writes
    HRESULT expected;
    const char* after;  // what the name holds at the end
  } kCases[] = {
      {"untouched", true, false, S_OK, "new"},
      {"saved meanwhile", true, true, STG_E_NOTCURRENT, "theirs"},
      {"made meanwhile", false, true, STG_E_NOTCURRENT, "theirs"},
      {"new name", false, false, S_OK, "new"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.existed) WriteFileBytes(file, "old");
    const HRESULT hr = os::ReplaceFile(file, [&](os::File& out) {
      if (c.saved) SaveAsAnotherProgram(file, "theirs");
      return WriteBytes(out, "new");
    });
    EXPECT_EQ(hr, c.expected) << hr;
    EXPECT_EQ(ReadFileBytes(file), c.after);
    ExpectNoTemporaries(dir.path());
  }
  // A link that leads nowhere is replaced by the new file, as by a rename.
  fs::remove(file);
  fs::create_symlink("nowhere.ert", file);
  EXPECT_EQ(os::ReplaceFile(file, [](os::File& out) { return WriteBytes(out, "new"); }), S_OK);
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(ReadFileBytes(file), "new");
  // A file changed in place after it was read: its size and time tell.
  WriteFileBytes(file, "old");
  const os::FileIdentity read = IdentityAt(file);
  WriteFileBytes(file, "longer");
  EXPECT_EQ(os::ReplaceFile(
                file, read, [](os::File& out) { return WriteBytes(out, "new"); }, true),
            STG_E_NOTCURRENT);
  EXPECT_EQ(ReadFileBytes(file), "longer");
}

// A root's commit replaces the file the root was opened from, not one that
// took its name after the open.
TEST(LandsOverWhatWasReadTest, CommitOfAnOpenRootKeepsALaterSave) {
  ScratchDir dir;
  const fs::path file = dir / "r.ert";
  testing::WriteCompoundFile(file, {{"Dialog Stream", "d"}});
  StoragePtr root;
  ASSERT_EQ(StgOpenStorage(file, STGM_TRANSACTED | STGM_READWRITE, &root), S_OK);
  ASSERT_EQ(testing::PutStream(*root, u"Added", "a"), S_OK);
  os::FileIdentity read;
  ASSERT_EQ(OpenedFileIdentity(*root, &read), S_OK);
  EXPECT_TRUE(read.SameFile(IdentityAt(file)));
  SaveAsAnotherProgram(file, "their save");
  EXPECT_EQ(root->Commit(STGC_OVERWRITE), STG_E_NOTCURRENT);
  root.reset();
  EXPECT_EQ(ReadFileBytes(file), "their save");
  ExpectNoTemporaries(dir.path());

  // Two commits in a row: the second lands over the first's file.
  testing::WriteCompoundFile(file, {{"Dialog Stream", "d"}});
  ASSERT_EQ(StgOpenStorage(file, STGM_TRANSACTED | STGM_READWRITE, &root), S_OK);
  ASSERT_EQ(testing::PutStream(*root, u"One", "1"), S_OK);
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
  ASSERT_EQ(testing::PutStream(*root, u"Two", "2"), S_OK);
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
}

// The optimizer's batch: a file saved meanwhile is listed as changed and
// keeps that save; the others of the batch land.
TEST(LandsOverWhatWasReadTest, ReplaceGroupSkipsOnlyTheFileSavedMeanwhile) {
  ScratchDir dir;
  std::vector<fs::path> files;
  os::ReplaceGroup group;
  for (const char* name : {"a.ert", "b.ert", "c.ert"}) {
    files.push_back(dir / name);
    WriteFileBytes(files.back(), "old");
    const os::FileIdentity read = IdentityAt(files.back());
    os::ReplaceGroup::Prepared prepared;
    ASSERT_EQ(
        os::ReplaceGroup::Prepare(
            files.back(), read, [](os::File& out) { return WriteBytes(out, "new"); }, &prepared),
        S_OK);
    group.Add(std::move(prepared));
  }
  SaveAsAnotherProgram(files[1], "theirs");
  // A save of exactly the new content (a second run over the same folder)
  // is as good as landing.
  SaveAsAnotherProgram(files[2], "new");
  fs::path failed;
  std::vector<fs::path> changed;
  EXPECT_EQ(group.Commit(&failed, &changed), S_OK);
  EXPECT_EQ(changed, std::vector<fs::path>{files[1]});
  EXPECT_EQ(ReadFileBytes(files[0]), "new");
  EXPECT_EQ(ReadFileBytes(files[1]), "theirs");
  EXPECT_EQ(ReadFileBytes(files[2]), "new");
  ExpectNoTemporaries(dir.path());

  // Changed before the rewrite was even written: refused at once.
  WriteFileBytes(files[0], "old");
  const os::FileIdentity read = IdentityAt(files[0]);
  SaveAsAnotherProgram(files[0], "theirs");
  os::ReplaceGroup::Prepared prepared;
  EXPECT_EQ(os::ReplaceGroup::Prepare(
                files[0], read, [](os::File& out) { return WriteBytes(out, "new"); }, &prepared),
            STG_E_NOTCURRENT);
  EXPECT_EQ(ReadFileBytes(files[0]), "theirs");
  ExpectNoTemporaries(dir.path());
}

// The export's group commit over earlier files: the file saved since the
// identity was taken fails the group there, and keeps its save; the files
// before it land; a second file of one target lands over the first.
TEST(LandsOverWhatWasReadTest, GroupCommitStopsAtAFileSavedMeanwhile) {
  ScratchDir dir;
  const fs::path a = dir / "a.ert", b = dir / "b.ert", c = dir / "c.ert", d = dir / "d.ert";
  for (const fs::path& file : {a, b, c}) WriteFileBytes(file, "earlier");
  const os::FileIdentity at_a = IdentityAt(a), at_b = IdentityAt(b), at_c = IdentityAt(c),
                         at_d = IdentityAt(d);
  EXPECT_FALSE(at_d.exists);
  SaveAsAnotherProgram(b, "theirs");
  os::GroupCommit::Result result;
  {
    os::GroupCommit commit;
    commit.Add(a, "first", at_a);
    commit.Add(a, "second", at_a);  // the same target again: over the first
    commit.Add(d, "new", at_d);
    commit.Add(b, "exported", at_b);
    commit.Add(c, "exported", at_c);
    commit.Seal();
    ASSERT_TRUE(commit.TakeResult(true, &result));
  }
  EXPECT_EQ(result.hr, STG_E_NOTCURRENT);
  EXPECT_EQ(result.failed, b);
  EXPECT_EQ(result.done, 3u);
  EXPECT_EQ(ReadFileBytes(a), "second");
  EXPECT_EQ(ReadFileBytes(d), "new");
  EXPECT_EQ(ReadFileBytes(b), "theirs");
  EXPECT_EQ(ReadFileBytes(c), "earlier");
  ExpectNoTemporaries(dir.path());
}

}  // namespace
}  // namespace cfb
