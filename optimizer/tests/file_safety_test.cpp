// What a rewrite must keep and when a file must be left alone: the access
// cases with their reasons, owner and group, symbolic and hard links, a full
// disk, names that cannot be written back, and ertkit's exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "container/cfb/os.h"
#include "optimizer/core/optimize_file.h"
#include "optimizer/core/run.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ElementTree;
using ::ostrina_test::ErtElements;
using ::ostrina_test::kUnboundDialog;
using ::ostrina_test::Optimized;
using ::ostrina_test::ReadCompoundFile;
using ::ostrina_test::ReadFileBytes;
using ::ostrina_test::ScratchDir;
using ::ostrina_test::WriteCompoundFile;
using ::ostrina_test::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Runs OptimizeFile and RunOptimization on real files in scratch folders and compares both the
// report (code, reason, log line, counts) and what is left on disk. Most cases take one path:
// write a compound file from Shrinkable(), put one obstacle in its way, keep its bytes, run, then
// compare. The access cases go through OutcomesAsUnprivilegedUser, as permissions do not stop
// root. The last two cases start the built ertkit binary through the shell and judge it by its
// logs, its files or its exit status.
constexpr uid_t kNobody = 65534;

// Keeps the log lines in the order they arrive and drops the status texts; a run is judged here by
// its lines, its counts and the files.
class RecordingView : public RunView {
 public:
  void ShowStatus(const std::string&) override {}
  void AppendLogLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The dialog needs no metadata and its 20000 bytes stand against the 1120 of the built-in stream,
// so a rewrite pays. A skip in these tests therefore comes from the obstacle set up, not from a
// file with nothing to gain.
ElementTree Shrinkable() { return ErtElements(kUnboundDialog, BigMetaData(20000)); }

// No temporary file of the library is left in the folder.
void ExpectNoTemporaries(const fs::path& folder) {
  // Looks at this folder alone, not below it, so a test with two folders has to check each.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".cfb-")));
  }
}

// OptimizeFile on each path, run as an unprivileged user when the test runs
// as root: "<code>\t<reason>" per path.
std::vector<std::string> OutcomesAsUnprivilegedUser(const std::vector<std::string>& paths) {
  // The callback returns one text with a newline after each path and the helper hands it back as
  // lines, so outcomes[i] belongs to paths[i].
  return ostrina_test::LinesAsUnprivilegedUser([&] {
    std::string out;
    for (const std::string& path : paths) {
      const FileOutcome outcome = OptimizeFile(path, false);
      // Any result but a skip becomes "handled", which starts with none of the expected codes, so
      // a file that got through by mistake fails the comparison.
      out += outcome.result == FileResult::kSkipped
                 ? std::string(SkipCodeName(outcome.skip.code)) + "\t" + outcome.skip.text
                 : "handled";
      out += '\n';
    }
    return out;
  });
}

TEST(FileSafetyTest, EachAccessFailureHasItsOwnReason) {
  const bool root = ::geteuid() == 0;
  // The folder is opened to 0777 next, so that the unprivileged user may create files beside the
  // reports and only the row in `locked` is refused because of its folder.
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const fs::path locked = dir.path() / "locked";
  fs::create_directories(locked);
  // Each row sets up one obstacle. 0444 has no write bit at all and counts as read-only; 0644 on a
  // file of root's has one, but not for this user, which is a different reason. The unreadable row
  // needs 0600 as root, where the file stays root's, and 0200 otherwise, where the tester owns it
  // and must lose the read bit itself.
  const struct Case {
    const char* name;
    mode_t mode;
    bool owned_by_tester;  // else by root, when the test runs as root
    bool in_locked_folder;
    bool needs_root;
    const char* code;
    // Just the beginning of the reason: the comparison is by prefix, and what follows it, such as
    // the text after the folder row's closing blank, is not checked.
    const char* reason;
  } kCases[] = {
      {"unreadable.ert", root ? 0600u : 0200u, false, false, false, "unreadable",
       "нет доступа на чтение"},
      {"read-only.ert", 0444, true, false, false, "read-only", "файл только для чтения"},
      {"not-mine.ert", 0644, false, false, true, "no-write-permission", "нет прав на запись файла"},
      {"in-locked-folder.ert", 0644, true, true, false, "folder-not-writable",
       "нет прав на создание файлов в папке "},
  };
  std::vector<std::string> paths, expected;
  std::vector<std::string> before;
  for (const Case& c : kCases) {
    // Without root the tester owns every file it makes, so a file of somebody else's cannot be set
    // up.
    if (c.needs_root && !root) continue;
    const fs::path file = (c.in_locked_folder ? locked : dir.path()) / c.name;
    // The file goes into `locked` while that folder can still be written; it becomes 0555 only
    // after the loop.
    WriteCompoundFile(file, Shrinkable());
    if (root && c.owned_by_tester) {
      ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    ::chmod(file.c_str(), c.mode);
    paths.push_back(file.string());
    expected.push_back(std::string(c.code) + "\t" + c.reason);
    before.push_back(ReadFileBytes(file));
  }
  ::chmod(locked.c_str(), 0555);

  const std::vector<std::string> outcomes = OutcomesAsUnprivilegedUser(paths);
  // The loop below indexes both lists together, so a lost line has to end the test here.
  ASSERT_EQ(outcomes.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_THAT(outcomes[i], StartsWith(expected[i])) << paths[i];
    ::chmod(paths[i].c_str(), 0644);
    EXPECT_EQ(ReadFileBytes(paths[i]), before[i]) << paths[i];
  }
}

TEST(FileSafetyTest, RewriteKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ScratchDir dir;
  const fs::path file = dir.path() / "theirs.ert";
  const ElementTree elements = Shrinkable();
  WriteCompoundFile(file, elements);
  // Owner and group now differ from those of the running process, so a replacement that did not
  // carry them over would show up as the runner's own file.
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const int64_t old_size = static_cast<int64_t>(fs::file_size(file));

  const FileOutcome outcome = OptimizeFile(file.string(), false);
  ASSERT_EQ(outcome.result, FileResult::kShrunk) << outcome.skip.text;
  EXPECT_LT(outcome.new_size, old_size);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  // 07777 drops the file type from st_mode and keeps the set-id and sticky bits with the
  // permissions, so a special bit added by the rewrite would fail too.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadCompoundFile(file), Optimized(elements));
}

TEST(FileSafetyTest, SymbolicLinkStaysALinkAndItsTargetIsRewrittenInItsOwnFolder) {
  ScratchDir dir;
  // Only `searched` is given to the run and the target lies in its sibling, so the one file
  // counted can have been reached through the link alone.
  const fs::path searched = dir.path() / "searched";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(searched);
  fs::create_directories(elsewhere);
  const ElementTree elements = Shrinkable();
  WriteCompoundFile(elsewhere / "target.ert", elements);
  // The target is relative to the link's own folder and is compared as text below, so a link made
  // anew with an absolute path would fail.
  fs::create_symlink("../elsewhere/target.ert", searched / "link.ert");

  RecordingView view;
  const RunCounts counts = RunOptimization(searched.string() + "/", view);
  EXPECT_EQ(counts.shrunk, 1);
  // A new file renamed over the link's own path would turn it into a regular file and leave the
  // target as large as before.
  ASSERT_TRUE(fs::is_symlink(searched / "link.ert"));
  EXPECT_EQ(fs::read_symlink(searched / "link.ert"), "../elsewhere/target.ert");
  EXPECT_EQ(ReadCompoundFile(elsewhere / "target.ert"), Optimized(elements));
  ExpectNoTemporaries(searched);
  ExpectNoTemporaries(elsewhere);
}

TEST(FileSafetyTest, FileWithHardLinksIsSkippedWithItsReason) {
  ScratchDir dir;
  WriteCompoundFile(dir.path() / "a.ert", Shrinkable());
  // Replacing one name by a new file would split the pair: a.ert would name the new file and b.ert
  // the old one. Both names are listed and both are skipped, hence the count of 2.
  fs::create_hard_link(dir.path() / "a.ert", dir.path() / "b.ert");
  const std::string before = ReadFileBytes(dir.path() / "a.ert");

  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);
  EXPECT_EQ(counts.skipped, 2);
  EXPECT_THAT(view.lines,
              ElementsAre(StartsWith(dir.folder() + "a.ert  пропущен: у файла несколько жёстких"),
                          StartsWith(dir.folder() + "b.ert  пропущен: у файла несколько жёстких")));
  // Two links mean both names still lead to one file, so comparing b.ert with the bytes taken from
  // a.ert covers them both.
  EXPECT_EQ(fs::hard_link_count(dir.path() / "a.ert"), 2u);
  EXPECT_EQ(ReadFileBytes(dir.path() / "b.ert"), before);
}

TEST(FileSafetyTest, FullDiskLeavesTheFileAsItWasAndTheRunGoesOn) {
  ScratchDir dir;
  WriteCompoundFile(dir.path() / "a.ert", Shrinkable());
  WriteCompoundFile(dir.path() / "b.ert", Shrinkable());
  const std::string before = ReadFileBytes(dir.path() / "a.ert");

  // Set only once both reports exist, because the fixture writes them with the same compound-file
  // writer.
  cfb::os::InjectWriteFailure(cfb::STG_E_MEDIUMFULL);
  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);
  // Taken back before the checks so that later tests in this process can write again. Both files
  // are skipped below, so one injection lasts past the first failure.
  cfb::os::InjectWriteFailure(cfb::S_OK);

  EXPECT_EQ(counts.shrunk, 0);
  EXPECT_EQ(counts.skipped, 2);
  EXPECT_THAT(view.lines,
              ElementsAre(StartsWith(dir.folder() + "a.ert  пропущен: нет места на диске"),
                          StartsWith(dir.folder() + "b.ert  пропущен: нет места на диске")));
  EXPECT_EQ(ReadFileBytes(dir.path() / "a.ert"), before);
  EXPECT_EQ(ReadFileBytes(dir.path() / "b.ert"), before);
  ExpectNoTemporaries(dir.path());
}

// Sets the stored name of the element `name` (31 units) to 32 units without a
// terminator, as damaged files have it.
void MakeNameFill32Units(const fs::path& file, std::u16string_view name) {
  // The name field of a directory entry has 32 units, so 31 leave room for the terminator alone. A
  // failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(name.size(), 31u);
  std::string bytes = ReadFileBytes(file);
  // The bytes of the units as they lie in memory; they match the file's UTF-16LE on a
  // little-endian machine.
  const std::string wanted(reinterpret_cast<const char*>(name.data()), name.size() * 2);
  const size_t at = bytes.find(wanted);
  ASSERT_NE(at, std::string::npos);
  // Unit 31 starts at byte 31 * 2 = 62, where the terminator was; 'Z' followed by 0 is one
  // UTF-16LE unit. The name opens its entry, so offsets from `at` are offsets in the entry.
  bytes[at + 62] = 'Z';
  bytes[at + 63] = 0;
  // (32 + 1) * 2 = 66, though the name field ends after 64 bytes. The length was (31 + 1) * 2 =
  // 64, so changing its low byte is enough.
  bytes[at + 0x40] = 66;  // name length in bytes, as if the terminator followed
  WriteFileBytes(file, bytes);
}

TEST(FileSafetyTest, NameThatCannotBeWrittenBackExactlyLeavesTheFileAsItWas) {
  ScratchDir dir;
  ElementTree elements = Shrinkable();
  const std::u16string long_name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";  // 31 units
  elements["ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"] = "payload";
  WriteCompoundFile(dir.path() / "a.ert", elements);
  MakeNameFill32Units(dir.path() / "a.ert", long_name);
  // Read after the name is patched: the damaged state is what has to survive.
  const std::string before = ReadFileBytes(dir.path() / "a.ert");

  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);
  EXPECT_EQ(counts.skipped, 1);
  ASSERT_EQ(view.lines.size(), 1u);
  EXPECT_THAT(view.lines[0], StartsWith(dir.folder() + "a.ert  пропущен: имя элемента нельзя"));
  // The message shows all 32 units, the 'Z' included, so the name was read whole. With its
  // terminator it would need 33 units, one more than an entry holds.
  EXPECT_THAT(view.lines[0], HasSubstr("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234Z"));
  EXPECT_EQ(ReadFileBytes(dir.path() / "a.ert"), before);
}

// Sets the size field of the stream `name` (a version-3 file).
void SetStreamSize(const fs::path& file, std::u16string_view name, uint32_t size) {
  std::string bytes = ReadFileBytes(file);
  const std::string wanted(reinterpret_cast<const char*>(name.data()), name.size() * 2);
  const size_t at = bytes.find(wanted);
  ASSERT_NE(at, std::string::npos);
  // The size lies at 0x78 of the 128-byte entry, low byte first: 0x7FFFFFF0 is stored as F0 FF FF
  // 7F.
  for (int i = 0; i < 4; ++i) bytes[at + 0x78 + i] = static_cast<char>(size >> (8 * i));
  WriteFileBytes(file, bytes);
}

TEST(FileSafetyTest, StreamThatCannotBeReadWholeIsNeverWrittenBack) {
  ScratchDir dir;
  ElementTree elements = Shrinkable();
  // 5000 bytes are above the format's usual 4096-byte limit for the mini stream, and so is the
  // false size. The stream is looked up in ordinary sectors before and after the change; only its
  // length no longer fits its chain.
  elements["Damaged"] = std::string(5000, 'd');
  WriteCompoundFile(dir.path() / "a.ert", elements);
  SetStreamSize(dir.path() / "a.ert", u"Damaged", 0x7FFFFFF0);  // far beyond the file
  const std::string before = ReadFileBytes(dir.path() / "a.ert");

  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);
  EXPECT_EQ(counts.skipped, 1);
  ASSERT_EQ(view.lines.size(), 1u);
  EXPECT_THAT(view.lines[0],
              StartsWith(dir.folder() + "a.ert  пропущен: повреждённый элемент нельзя записать"));
  // The decision to shrink does not depend on this stream, but a rewrite has to carry over every
  // element, so one that cannot be copied whole stops it.
  EXPECT_THAT(view.lines[0], HasSubstr("\"Damaged\" cannot be read"));
  EXPECT_EQ(ReadFileBytes(dir.path() / "a.ert"), before);
  ExpectNoTemporaries(dir.path());
}

TEST(FileSafetyTest, ConcurrentRunsNeverTakeEachOthersTemporaries) {
  const fs::path ertkit = fs::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit";
  ScratchDir dir;
  // Inside a folder whose path holds ".ert" every file passes the name test,
  // the temporaries of the other runs included.
  const fs::path folder = dir.path() / "reports.ert";
  fs::create_directories(folder);
  const ElementTree elements = Shrinkable();
  // The names have no extension; they are taken because the folder's path holds ".ert".
  for (int i = 0; i < 24; ++i) WriteCompoundFile(folder / ("r" + std::to_string(i)), elements);
  std::string command;
  for (int run = 0; run < 4; ++run) {
    // Each run works in the background with its own log. The logs lie beside the searched folder,
    // since inside it they would be taken as reports too.
    command += "'" + ertkit.string() + "' optimize '" + folder.string() + "' > '" +
               (dir.path() / ("run" + std::to_string(run) + ".log")).string() + "' 2>&1 & ";
  }
  // A `wait` without arguments returns 0 whatever the runs ended with, so this shows only that the
  // shell did its work; the logs and files below judge the runs.
  ASSERT_EQ(std::system((command + "wait").c_str()), 0);
  for (int run = 0; run < 4; ++run) {
    const std::string log = ReadFileBytes(dir.path() / ("run" + std::to_string(run) + ".log"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr(".cfb-"))) << log;
    // Exactly 24 in each log: a temporary of another run, had it been listed, would raise the
    // number.
    EXPECT_THAT(log, HasSubstr("Обработано 24 файлов")) << log;
  }
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(ReadCompoundFile(folder / ("r" + std::to_string(i))), Optimized(elements)) << i;
  }
  ExpectNoTemporaries(folder);
}

TEST(FileSafetyTest, ErtkitOptimizeExitStatusTellsWhetherFilesWereSkipped) {
  const fs::path ertkit = fs::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit";
  ScratchDir dir;
  WriteCompoundFile(dir.path() / "good.ert", Shrinkable());
  auto status_of_run = [&] {
    const std::string command =
        "'" + ertkit.string() + "' optimize '" + dir.folder() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // Death by a signal gives -1, which matches neither of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(status_of_run(), 0);
  // By now good.ert holds the small stream, so text.ert alone accounts for the different status of
  // the second run.
  WriteFileBytes(dir.path() / "text.ert", "not a compound file");
  EXPECT_EQ(status_of_run(), 1);  // done, but a file was skipped
}

}  // namespace
}  // namespace ostrina
