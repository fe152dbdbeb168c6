// ertkit optimize --backup and ertkit restore, run as the program: every
// replaced file's original kept, never over an earlier backup, and put back
// only while the optimized file is as the run left it.
#include <gtest/gtest.h>

#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using ostrina_test::ReadFileBytes;
using ostrina_test::WriteFileBytes;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;

class BackupRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    fs::create_directories(tree_ / "sub");
    Write("bound.ert", ostrina_test::kBoundDialog);
    Write("a.ert", ostrina_test::kUnboundDialog);
    Write("sub/b.ert", ostrina_test::kUnboundDialog);
  }
  void Write(const std::string& name, const char* dialog) {
    ostrina_test::WriteCompoundFile(
        tree_ / name, ostrina_test::ErtElements(dialog, ostrina_test::BigMetaData(20000)));
    originals_[name] = ReadFileBytes(tree_ / name);
  }
  Result Optimize() { return Ertkit("optimize " + Q(tree_) + " --backup " + Q(backup_)); }
  Result Restore() { return Ertkit("restore " + Q(backup_) + " " + Q(tree_)); }

  ostrina_test::ScratchDir dir_;
  const fs::path tree_ = dir_.path() / "tree";
  const fs::path backup_ = dir_.path() / "backup";
  std::map<std::string, std::string> originals_;
};

TEST_F(BackupRestoreTest, KeepsEachReplacedOriginalAndPutsBackTheUnchangedOnes) {
  ASSERT_EQ(Optimize().status, 0);
  EXPECT_EQ(ReadFileBytes(backup_ / "a.ert"), originals_["a.ert"]);
  EXPECT_EQ(ReadFileBytes(backup_ / "sub/b.ert"), originals_["sub/b.ert"]);
  EXPECT_FALSE(fs::exists(backup_ / "bound.ert"));  // never replaced, so not kept
  EXPECT_NE(ReadFileBytes(tree_ / "a.ert"), originals_["a.ert"]);

  // sub/b.ert changed after the run: its original must not overwrite that.
  const std::string changed = ReadFileBytes(tree_ / "sub/b.ert") + "edited";
  WriteFileBytes(tree_ / "sub/b.ert", changed);
  const Result restored = Restore();
  EXPECT_EQ(restored.status, 1);
  EXPECT_NE(restored.out.find((tree_ / "a.ert").string() + "  restored\n"), std::string::npos)
      << restored.out;
  EXPECT_NE(restored.out.find((tree_ / "sub/b.ert").string() +
                              "  left alone: it changed since it was optimized\n"),
            std::string::npos)
      << restored.out;
  EXPECT_EQ(ReadFileBytes(tree_ / "a.ert"), originals_["a.ert"]);
  EXPECT_EQ(ReadFileBytes(tree_ / "sub/b.ert"), changed);
  EXPECT_EQ(ReadFileBytes(tree_ / "bound.ert"), originals_["bound.ert"]);

  // Again: nothing more to put back, and the changed file still left alone.
  const Result again = Restore();
  EXPECT_NE(again.out.find((tree_ / "a.ert").string() + "  already restored\n"), std::string::npos)
      << again.out;
  EXPECT_EQ(again.status, 1);
}

TEST_F(BackupRestoreTest, ALinkStaysALinkAndItsTargetIsPutBack) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(tree_ / "a.ert", elsewhere / "a.ert");
  fs::create_symlink(elsewhere / "a.ert", tree_ / "a.ert");
  ASSERT_EQ(Optimize().status, 0);
  EXPECT_EQ(ReadFileBytes(backup_ / "a.ert"), originals_["a.ert"]);
  EXPECT_EQ(Restore().status, 0);
  EXPECT_TRUE(fs::is_symlink(tree_ / "a.ert"));
  EXPECT_EQ(ReadFileBytes(elsewhere / "a.ert"), originals_["a.ert"]);
}

TEST_F(BackupRestoreTest, AnEarlierBackupIsNeverOverwritten) {
  fs::create_directories(backup_);
  WriteFileBytes(backup_ / "a.ert", "an earlier original");
  const Result run = Optimize();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find((tree_ / "a.ert").string() + "  пропущен: копия оригинала уже есть"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFileBytes(backup_ / "a.ert"), "an earlier original");
  EXPECT_EQ(ReadFileBytes(tree_ / "a.ert"), originals_["a.ert"]);  // left as it was
  EXPECT_EQ(ReadFileBytes(backup_ / "sub/b.ert"), originals_["sub/b.ert"]);
}

TEST_F(BackupRestoreTest, RestoreLeavesWhatTheRunDidNotRecord) {
  ASSERT_EQ(Optimize().status, 0);
  // As if the run had stopped between the rewrite and its record.
  std::string log = ReadFileBytes(backup_ / "ertkit-backup.log");
  log.erase(log.find("optimized\ta.ert"),
            log.find('\n', log.find("optimized\ta.ert")) - log.find("optimized\ta.ert") + 1);
  WriteFileBytes(backup_ / "ertkit-backup.log", log);
  const Result restored = Restore();
  EXPECT_EQ(restored.status, 1);
  EXPECT_NE(restored.out.find((tree_ / "a.ert").string() + "  left alone: the run kept"),
            std::string::npos)
      << restored.out;
  EXPECT_EQ(ReadFileBytes(tree_ / "sub/b.ert"), originals_["sub/b.ert"]);
  // Not a backup folder, and wrong usage.
  EXPECT_EQ(Ertkit("restore " + Q(tree_) + " " + Q(tree_)).status, 3);
  EXPECT_EQ(Ertkit("restore " + Q(backup_)).status, 2);
}

}  // namespace
}  // namespace ertkit
