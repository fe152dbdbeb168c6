// ertkit optimize --backup and ertkit restore, run as the program: every
// replaced file's original kept, never over an earlier backup, and put back
// only while the optimized file is as the run left it; nothing read or
// written outside the two folders, no FIFO waited on, no temporary left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "container/MyFunct.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "optimizer/core/backup_store.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {

using ostrina::FileChecksum;
namespace {

namespace fs = std::filesystem;
using ostrina_test::ReadFileBytes;
using ostrina_test::WriteFileBytes;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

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
  // Under a time limit: a restore that waits on a FIFO ends with 124.
  Result Restore() { return Ertkit("restore " + Q(backup_) + " " + Q(tree_)); }
  Result TimedRestore() {
    return Shell("timeout 10 " + kErtkit.string() + " restore " + Q(backup_) + " " + Q(tree_) +
                 " 2>&1");
  }
  void AppendToLog(const std::string& lines) {
    WriteFileBytes(backup_ / "ertkit-backup.log",
                   ReadFileBytes(backup_ / "ertkit-backup.log") + lines);
  }
  // The two lines of a kept and optimized file, with `now` as the file the
  // run left.
  static std::string KeptAndOptimized(const std::string& record, const fs::path& now) {
    const auto sum = FileChecksum(now);
    EXPECT_TRUE(sum) << now;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", sum ? sum->second : 0);
    return "kept\t" + record + "\noptimized\t" + record + "\t" +
           std::to_string(sum ? sum->first : 0) + "\t" + crc + "\n";
  }
  // Every temporary file of a run below root: the library's, and the
  // ".~copy-" ones of older versions.
  static std::vector<std::string> Temporaries(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if ((name.starts_with(".cfb-") && name.ends_with(".tmp") && name.size() == 15) ||
          (name.starts_with(".~copy-") && name.size() == 13)) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  ostrina_test::ScratchDir dir_;
  // The backup lies deeper than the tree, so that one "../.." leads the two
  // to different files outside.
  const fs::path tree_ = dir_.path() / "home" / "tree";
  const fs::path backup_ = dir_.path() / "home" / "deep" / "backup";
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

TEST_F(BackupRestoreTest, ALinkStaysALinkAndAHardLinkedFileIsLeftAlone) {
  // No ".ert" in the target's path: the run reaches it through the link only.
  fs::create_directories(tree_ / "store");
  fs::rename(tree_ / "a.ert", tree_ / "store" / "a.data");
  fs::create_symlink("store/a.data", tree_ / "a.ert");
  ASSERT_EQ(Optimize().status, 0);
  EXPECT_EQ(ReadFileBytes(backup_ / "a.ert"), originals_["a.ert"]);
  // A second name of sub/b.ert outside the tree: replacing the file would
  // split the two.
  const std::string optimized = ReadFileBytes(tree_ / "sub/b.ert");
  fs::create_hard_link(tree_ / "sub/b.ert", dir_.path() / "second name");
  const Result restored = Restore();
  EXPECT_EQ(restored.status, 1) << restored.out;
  EXPECT_TRUE(fs::is_symlink(tree_ / "a.ert"));
  EXPECT_EQ(ReadFileBytes(tree_ / "store" / "a.data"), originals_["a.ert"]);
  EXPECT_NE(restored.out.find((tree_ / "sub/b.ert").string() +
                              "  left alone: it cannot be replaced: the file has 2 hard links"),
            std::string::npos)
      << restored.out;
  EXPECT_EQ(ReadFileBytes(dir_.path() / "second name"), optimized);
}

// A backup log is only text: whatever it names, restore reads and writes
// inside BACKUP and TREE alone. Each hostile record points at a victim file
// outside both, with a "backup" of the attacker's choice.
TEST_F(BackupRestoreTest, RecordsLeadingOutsideTheFoldersAreLeftAlone) {
  ASSERT_EQ(Optimize().status, 0);
  const fs::path victims = dir_.path() / "victim";
  fs::create_directories(victims);
  for (const char* name : {"config", "secret", "linked", "read"}) {
    WriteFileBytes(victims / name, std::string("victim ") + name);
  }
  // "../../victim/config" leads from TREE to the victim, from BACKUP to
  // the attacker's file.
  fs::create_directories(dir_.path() / "home" / "victim");
  WriteFileBytes(dir_.path() / "home" / "victim" / "config", "attacker");
  // A folder link in TREE, a folder link in BACKUP, a file link in TREE.
  fs::create_directory_symlink(victims, tree_ / "out");
  fs::create_directories(backup_ / "out");
  WriteFileBytes(backup_ / "out" / "config", "attacker");
  fs::create_directory_symlink(victims, backup_ / "in");
  fs::create_directories(tree_ / "in");
  WriteFileBytes(tree_ / "in" / "read", "optimized");
  fs::create_symlink(victims / "linked", tree_ / "c.ert");
  WriteFileBytes(backup_ / "c.ert", "attacker");

  struct Case {
    std::string record;
    fs::path now;      // the file whose checksum the record gives
    std::string line;  // what restore says of it
  };
  const std::string log = "  left alone: its path in the backup log ";
  const std::string secret = (victims / "secret").string();
  const std::string backslashed = "\\" + (victims / "config").relative_path().string();
  const std::vector<Case> cases = {
      {"../../victim/config", victims / "config",
       "../../victim/config" + log + "climbs out with '..'"},
      {"sub/../../../victim/config", victims / "config",
       "sub/../../../victim/config" + log + "climbs out with '..'"},
      {secret, victims / "secret", secret + log + "is absolute"},
      {backslashed, victims / "config",
       container::ReplaceAll(backslashed, "\\", "/") + log + "is absolute"},
      {"C:/victim/secret", victims / "secret", "C:/victim/secret" + log + "names a drive"},
      {"./a.ert", tree_ / "a.ert", "./a.ert" + log + "has a '.' component"},
      {"sub//b.ert", tree_ / "sub/b.ert", "sub//b.ert" + log + "has an empty component"},
      {"sub%2F..%2F..%2F..%2Fvictim%2Fconfig", victims / "config",
       "sub%2F..%2F..%2F..%2Fvictim%2Fconfig" + log + "has a NUL byte or a '/' inside a name"},
      {"out/config", victims / "config",
       (tree_ / "out/config").string() + "  left alone: on the way to it, " +
           (tree_ / "out").string() + " is a link, which restore does not follow"},
      {"in/read", tree_ / "in" / "read",
       (tree_ / "in/read").string() + "  left alone: on the way to its backup, " +
           (backup_ / "in").string() + " is a link, which restore does not follow"},
      {"c.ert", victims / "linked",
       (tree_ / "c.ert").string() + "  left alone: it is a link to a file outside " +
           tree_.string() + "/\n"},
  };
  std::string lines;
  for (const Case& c : cases) lines += KeptAndOptimized(c.record, c.now);
  AppendToLog(lines);

  const Result restored = TimedRestore();
  EXPECT_EQ(restored.status, 1) << restored.out;
  for (const Case& c : cases) {
    EXPECT_NE(restored.out.find(c.line), std::string::npos) << c.record << "\n" << restored.out;
  }
  for (const char* name : {"config", "secret", "linked", "read"}) {
    EXPECT_EQ(ReadFileBytes(victims / name), std::string("victim ") + name) << name;
  }
  EXPECT_EQ(ReadFileBytes(tree_ / "in" / "read"), "optimized");
  EXPECT_TRUE(fs::is_symlink(tree_ / "c.ert"));
  // The honest records of the same log are put back all the same.
  EXPECT_EQ(ReadFileBytes(tree_ / "a.ert"), originals_["a.ert"]);
  EXPECT_EQ(ReadFileBytes(tree_ / "sub/b.ert"), originals_["sub/b.ert"]);
  EXPECT_NE(restored.out.find("restored 2, left alone " + std::to_string(cases.size())),
            std::string::npos)
      << restored.out;
}

// FIFOs and devices in place of a backup, of a file or of the log are left
// alone at once, never waited on.
TEST_F(BackupRestoreTest, FifosAndDevicesAreLeftAloneWithoutWaiting) {
  ASSERT_EQ(Optimize().status, 0);
  fs::remove(backup_ / "a.ert");
  ASSERT_EQ(::mkfifo((backup_ / "a.ert").c_str(), 0644), 0);
  fs::remove(tree_ / "sub/b.ert");
  ASSERT_EQ(::mkfifo((tree_ / "sub/b.ert").c_str(), 0644), 0);
  // A link to a device, and a link inside the tree to a FIFO there.
  fs::create_symlink("/dev/zero", tree_ / "zero.ert");
  WriteFileBytes(backup_ / "zero.ert", "original");
  ASSERT_EQ(::mkfifo((tree_ / "pipe").c_str(), 0644), 0);
  fs::create_symlink("pipe", tree_ / "pipe.ert");
  WriteFileBytes(backup_ / "pipe.ert", "original");
  AppendToLog(
      "kept\tzero.ert\noptimized\tzero.ert\t0\t00000000\n"
      "kept\tpipe.ert\noptimized\tpipe.ert\t0\t00000000\n");

  const Result restored = TimedRestore();
  EXPECT_EQ(restored.status, 1) << restored.out;
  const std::string not_regular = "is not a regular file (a folder, a FIFO or a device)";
  for (const std::string& line :
       {(tree_ / "a.ert").string() + "  left alone: its backup " + (backup_ / "a.ert").string() +
            " " + not_regular,
        (tree_ / "sub/b.ert").string() + "  left alone: it " + not_regular,
        (tree_ / "zero.ert").string() + "  left alone: it is a link to a file outside",
        (tree_ / "pipe.ert").string() + "  left alone: it " + not_regular}) {
    EXPECT_NE(restored.out.find(line), std::string::npos) << line << "\n" << restored.out;
  }

  // The log itself a FIFO: an error that names it, at once.
  fs::remove(backup_ / "ertkit-backup.log");
  ASSERT_EQ(::mkfifo((backup_ / "ertkit-backup.log").c_str(), 0644), 0);
  const Result no_log = TimedRestore();
  EXPECT_EQ(no_log.status, 3) << no_log.out;
  EXPECT_NE(no_log.out.find((backup_ / "ertkit-backup.log").string() + ": cannot be read"),
            std::string::npos)
      << no_log.out;
}

// A restore killed while it writes leaves its temporary; the next run
// removes it and puts everything back. The same for a killed run's copy in
// the backup folder.
TEST_F(BackupRestoreTest, KilledRunsLeaveNoTemporaryAfterTheNextRun) {
  // What a run killed while it copied an original leaves: an unlocked
  // temporary of the library's naming.
  fs::create_directories(backup_ / "sub");
  WriteFileBytes(backup_ / "sub" / ".cfb-a1b2c3.tmp", "a killed run's copy");
  ASSERT_EQ(Optimize().status, 0);
  EXPECT_EQ(Temporaries(backup_), std::vector<std::string>{});

  // A large original, so that the copy lasts long enough to be killed.
  const std::string large = cfb::testing::Pattern(96 << 20, 7);
  WriteFileBytes(backup_ / "a.ert", large);
  const std::string optimized = ReadFileBytes(tree_ / "a.ert");
  bool killed = false;
  for (int attempt = 0; attempt < 10 && !killed; ++attempt) {
    WriteFileBytes(tree_ / "a.ert", optimized);  // as the run left it
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::freopen("/dev/null", "w", stdout);
      ::execl(kErtkit.c_str(), "ertkit", "restore", backup_.c_str(), tree_.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (!Temporaries(tree_).empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // Killed before its rename: the temporary stays.
        killed = !Temporaries(tree_).empty();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_TRUE(killed) << "every restore ended before it could be killed";
  // An older version's copy, unlocked as they all were, and a user's file
  // of a like name.
  WriteFileBytes(tree_ / "sub" / ".~copy-Ab3dE9", "an older run's copy");
  WriteFileBytes(tree_ / "sub" / ".~copy-of-my-notes", "the user's");

  const Result again = Restore();
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(Temporaries(tree_), std::vector<std::string>{});
  EXPECT_EQ(Temporaries(backup_), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(tree_ / "sub" / ".~copy-of-my-notes"), "the user's");
  EXPECT_TRUE(ReadFileBytes(tree_ / "a.ert") == large);
  EXPECT_EQ(ReadFileBytes(tree_ / "sub/b.ert"), originals_["sub/b.ert"]);
}

// The log records '/' and a literal '\' of a POSIX name as %5C; a record
// with '\' separators, as ertkit.exe once wrote, names the same file.
TEST_F(BackupRestoreTest, RecordsReadTheSameOnEverySystem) {
  Write("sub/back\\slash.ert", ostrina_test::kUnboundDialog);
  ASSERT_EQ(Optimize().status, 0);
  std::string log = ReadFileBytes(backup_ / "ertkit-backup.log");
  EXPECT_NE(log.find("kept\tsub/back%5Cslash.ert\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\\'), std::string::npos) << log;
  log = container::ReplaceAll(log, "sub/b.ert", "sub\\b.ert");
  WriteFileBytes(backup_ / "ertkit-backup.log", log);
  const Result restored = Restore();
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(ReadFileBytes(tree_ / "sub/back\\slash.ert"), originals_["sub/back\\slash.ert"]);
  EXPECT_EQ(ReadFileBytes(tree_ / "sub/b.ert"), originals_["sub/b.ert"]);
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
