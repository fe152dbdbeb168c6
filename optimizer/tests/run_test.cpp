// The optimization run through the core: which files change and how, the
// log lines, the status texts and the counts; the skip cases; the dry run.
#include "optimizer/core/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/minimal_metadata.h"
#include "optimizer/core/backup_store.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ElementTree;
using ::ostrina_test::ErtElements;
using ::ostrina_test::kBoundDialog;
using ::ostrina_test::kUnboundDialog;
using ::ostrina_test::Optimized;
using ::ostrina_test::ReadCompoundFile;
using ::ostrina_test::ReadFileBytes;
using ::ostrina_test::ScratchDir;
using ::ostrina_test::WriteCompoundFile;
using ::ostrina_test::WriteFileBytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Runs RunOptimization on folders of freshly written compound files and checks what it leaves on
// disk, what it tells its view and what it counts. The run drives the view: a question after the
// listing, a status for each file, a log line for a shrunk or skipped one, progress after it, and
// a final summary status. RecordingView keeps these calls in separate lists, so order is known
// within a list but not between lists. The stop is derived from the recorded progress, which lets
// a test end a run after an exact number of files. Nothing clears the lists, so each run takes a
// fresh view.
class RecordingView : public RunView {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void AppendLogLine(const std::string& line) override { lines.push_back(line); }
  void ShowProgress(int handled, int found) override { progress.emplace_back(handled, found); }
  bool StopRequested() override { return progress.size() == stop_after; }
  std::vector<std::string> statuses;
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> progress;  // (handled, found) after each file
  size_t stop_after = SIZE_MAX;               // files handled before the stop
};

int64_t SizeOf(const fs::path& file) { return static_cast<int64_t>(fs::file_size(file)); }

TEST(RunTest, ShrinksUnboundFilesOnlyAndLogsTheirSizes) {
  ScratchDir dir;
  const ElementTree bound = ErtElements(kBoundDialog, BigMetaData(30000));
  // Same metadata as the bound report, so the dialog alone decides that one shrinks and the other
  // does not.
  const ElementTree unbound = ErtElements(kUnboundDialog, BigMetaData(30000));
  const ElementTree empty_dialog = ErtElements("", BigMetaData(9000));
  WriteCompoundFile(dir.path() / "a-bound.ert", bound);
  WriteCompoundFile(dir.path() / "b-unbound.ert", unbound);
  fs::create_directories(dir.path() / "sub");
  WriteCompoundFile(dir.path() / "sub/c-empty-dialog.ert", empty_dialog);
  // Has no ".ert" in its path and must stay out of the count of 3.
  WriteFileBytes(dir.path() / "notes.txt", "not listed");
  const std::string bound_bytes = ReadFileBytes(dir.path() / "a-bound.ert");
  // The old sizes have to be taken now: after the run the same paths lead to the smaller files,
  // and the log line needs both numbers.
  const int64_t unbound_size = SizeOf(dir.path() / "b-unbound.ert");
  const int64_t empty_dialog_size = SizeOf(dir.path() / "sub/c-empty-dialog.ert");

  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);

  const std::string a = dir.folder() + "a-bound.ert";
  const std::string b = dir.folder() + "b-unbound.ert";
  const std::string c = dir.folder() + "sub/c-empty-dialog.ert";
  EXPECT_EQ(counts.found, 3);
  EXPECT_EQ(counts.shrunk, 2);
  EXPECT_EQ(ReadFileBytes(a), bound_bytes) << "a bound file is left byte for byte";
  EXPECT_EQ(ReadCompoundFile(b), Optimized(unbound));
  EXPECT_EQ(ReadCompoundFile(c), Optimized(empty_dialog));
  EXPECT_EQ(ReadCompoundFile(b).at("Main MetaData Stream").size(), 1120u);
  // Two lines for three files: a bound file that is left alone gets a status but no log line. The
  // new sizes are read from disk, so the log is held to what was really written.
  EXPECT_THAT(view.lines, ElementsAre(SizeLogLine(b, unbound_size, SizeOf(b)),
                                      SizeLogLine(c, empty_dialog_size, SizeOf(c))));
  EXPECT_LT(SizeOf(b), unbound_size);
  // One status per file, its path and two blanks, in listing order, then the summary.
  EXPECT_THAT(view.statuses,
              ElementsAre(a + "  ", b + "  ", c + "  ", "Обработано 3 файлов, оптимизировано 2  "));
}

// A file that would not get smaller is never rewritten: one that already
// holds the built-in stream, one whose metadata stream is smaller than it.
TEST(RunTest, FilesThatWouldNotGetSmallerAreLeftByteForByte) {
  // The dialog needs no metadata in any row, so nothing but the size stands between these files
  // and a rewrite. With 600 bytes, for example, the built-in 1120 would make the stream larger.
  const struct {
    const char* name;
    std::string metadata;
  } cases[] = {
      {"minimal.ert", std::string(container::MinimalMetaData())},
      {"tiny-metadata.ert", "x"},
      {"short-metadata.ert", std::string(600, 'm')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Run once for each answer of TakesBatches, in a new folder and with a new view, as the files
    // must be left alone either way.
    for (const bool batches : {false, true}) {
      ScratchDir dir;
      const fs::path file = dir.path() / c.name;
      WriteCompoundFile(file, ErtElements(kUnboundDialog, c.metadata));
      // Padding after the last sector: any rewrite would drop it.
      WriteFileBytes(file, ReadFileBytes(file) + "pad");
      // Taken with the padding in place, so a rewrite that kept every element would still be
      // noticed by the three lost bytes.
      const std::string bytes = ReadFileBytes(file);
      // The time catches what the bytes cannot: a file written again with the same content.
      const auto mtime = fs::last_write_time(file);
      // A local class cannot use the loop variable of the enclosing function, so the value is
      // passed in through a member of the same name.
      struct View : RecordingView {
        bool batches = false;
        bool TakesBatches() const override { return batches; }
      } view;
      view.batches = batches;
      const RunCounts counts = RunOptimization(dir.folder(), view);
      EXPECT_EQ(counts.found, 1);
      EXPECT_EQ(counts.shrunk, 0);
      EXPECT_THAT(view.lines, IsEmpty());
      EXPECT_EQ(ReadFileBytes(file), bytes);
      EXPECT_EQ(fs::last_write_time(file), mtime);
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path(), file) << "no temporary left";
      }
    }
  }
}

// The question once the files are listed: asked once, before any file is
// opened; no leaves them all as they were; a backup folder keeps each
// original before its rewrite, with the record `ertkit restore` reads.
TEST(RunTest, ProceedIsAskedOnceBeforeTheFirstFile) {
  ScratchDir dir;
  const ElementTree unbound = ErtElements(kUnboundDialog, BigMetaData(30000));
  fs::create_directories(dir.path() / "sub");
  WriteCompoundFile(dir.path() / "a.ert", unbound);
  WriteCompoundFile(dir.path() / "sub/b.ert", unbound);
  // Both reports are made from the same elements, so these bytes serve as the original of
  // sub/b.ert too.
  const std::string original = ReadFileBytes(dir.path() / "a.ert");
  ScratchDir copies;
  // Stores how many statuses were shown before the question; 0 proves that it came before the
  // first file.
  struct AskingView : RecordingView {
    RunGo Proceed(int found, const fs::path& folder) override {
      asked.emplace_back(found, folder.string(), statuses.size());
      return answer;
    }
    std::vector<std::tuple<int, std::string, size_t>> asked;  // found, folder, statuses before
    RunGo answer;
  };

  AskingView no;
  no.answer.go = false;
  const RunCounts stopped = RunOptimization(dir.folder(), no);
  EXPECT_THAT(no.asked, ElementsAre(std::tuple(2, dir.folder(), size_t{0})));
  EXPECT_THAT(no.lines, IsEmpty());
  // A refusal ends like a stop: no status for a file, just the summary with 0 of 2 handled.
  EXPECT_THAT(no.statuses,
              ElementsAre("Остановлено: обработано 0 из 2 файлов, оптимизировано 0  "));
  EXPECT_EQ(stopped.handled, 0);
  EXPECT_EQ(ReadFileBytes(dir.path() / "a.ert"), original);
  EXPECT_EQ(ReadFileBytes(dir.path() / "sub/b.ert"), original);

  AskingView yes;
  // Only the backup folder is set; `go` keeps its default, with which the run goes ahead.
  yes.answer.backup = copies.path();
  const RunCounts counts = RunOptimization(dir.folder(), yes);
  EXPECT_EQ(yes.asked.size(), 1u);
  EXPECT_EQ(counts.shrunk, 2);
  EXPECT_EQ(ReadFileBytes(copies.path() / "a.ert"), original);
  // Copies keep their place below the chosen folder, so files of the same name in different
  // subfolders do not collide.
  EXPECT_EQ(ReadFileBytes(copies.path() / "sub/b.ert"), original);
  // The records are keyed by the path relative to the chosen folder, with '/' between its parts.
  const auto records = ReadBackupLog(copies.path());
  for (const char* name : {"a.ert", "sub/b.ert"}) {
    ASSERT_EQ(records.count(name), 1u) << name;
    EXPECT_TRUE(records.at(name).kept) << name;
    // The recorded checksum is that of the file after its rewrite, not of the copy. This has to be
    // compared before a.ert is written anew for the next run.
    EXPECT_EQ(records.at(name).optimized, FileChecksum(dir.path() / name)) << name;
  }

  // A second run finds the copies there and leaves the files as they are.
  WriteCompoundFile(dir.path() / "a.ert", unbound);
  AskingView again;
  again.answer.backup = copies.path();
  RunOptimization(dir.folder(), again);
  // The copy from the earlier run is not overwritten, and without a copy of its own the file may
  // not be rewritten, so it stays large.
  EXPECT_EQ(ReadFileBytes(dir.path() / "a.ert"), original);
  EXPECT_THAT(again.lines, Contains(HasSubstr("копия оригинала уже есть")));

  AskingView empty;
  ScratchDir nothing;
  RunOptimization(nothing.folder(), empty);
  EXPECT_THAT(empty.asked, IsEmpty()) << "nothing to ask about";

  // The chosen folder itself counts as inside, not just the folders below it. Copies keep ".ert"
  // in their names, so a backup kept within the tree would be found by the next search.
  EXPECT_TRUE(BackupInsideTree(dir.path() / "sub", dir.folder()));
  EXPECT_TRUE(BackupInsideTree(dir.path(), dir.folder()));
  EXPECT_FALSE(BackupInsideTree(copies.path(), dir.folder()));
}

TEST(RunTest, CancelledChoiceScansNothing) {
  RecordingView view;
  const RunCounts counts = RunOptimization("", view);
  EXPECT_EQ(counts.found, 0);
  EXPECT_THAT(view.lines, IsEmpty());
  // With nothing found the run still closes with its summary.
  EXPECT_THAT(view.statuses, ElementsAre("Обработано 0 файлов, оптимизировано 0  "));
}

// A stop before the second of three files: the first is done, the others
// untouched, and the summary counts the file handled.
TEST(RunTest, StopEndsTheRunBeforeTheNextFile) {
  ScratchDir dir;
  const ElementTree unbound = ErtElements(kUnboundDialog, BigMetaData(30000));
  for (const char* name : {"a.ert", "b.ert", "c.ert"})
    WriteCompoundFile(dir.path() / name, unbound);
  // All three reports have the same content, so one copy of the bytes can stand for any of them.
  const std::string b_bytes = ReadFileBytes(dir.path() / "b.ert");

  RecordingView all;
  // The dry run reveals the listing's first status and leaves the files alone, so the real run
  // below starts from the same state.
  RunOptimization(dir.folder(), all, /*dry_run=*/true);
  EXPECT_THAT(all.progress, ElementsAre(std::pair(1, 3), std::pair(2, 3), std::pair(3, 3)));
  ASSERT_EQ(all.statuses.size(), 4u);
  const std::string first = all.statuses[0];  // the listing's first file

  RecordingView view;
  // After the first file `progress` has one entry, which equals stop_after, and the request is
  // seen before the second.
  view.stop_after = 1;
  RunOptimization(dir.folder(), view);
  EXPECT_THAT(view.statuses,
              ElementsAre(first, "Остановлено: обработано 1 из 3 файлов, оптимизировано 1  "));
  EXPECT_EQ(view.lines.size(), 1u);
  // Counts the untouched files instead of naming them, so the check does not depend on which file
  // came first.
  int unchanged = 0;
  for (const char* name : {"a.ert", "b.ert", "c.ert"}) {
    unchanged += ReadFileBytes(dir.path() / name) == b_bytes ? 1 : 0;
  }
  EXPECT_EQ(unchanged, 2);
}

TEST(RunTest, FolderWithoutMatchingFiles) {
  ScratchDir dir;
  // Not a compound file either: had it been taken, a skip line would appear as well as a count of
  // 1.
  WriteFileBytes(dir.path() / "REPORT.ERT", "upper case: not taken");
  RecordingView view;
  EXPECT_EQ(RunOptimization(dir.folder(), view).found, 0);
  EXPECT_THAT(view.lines, IsEmpty());
  EXPECT_THAT(view.statuses, ElementsAre("Обработано 0 файлов, оптимизировано 0  "));
}

// Listed paths are used exactly as the system gives them: blanks (spaces,
// tabs) at either end of a folder's or a file's name belong to the name, and
// a sibling whose name lacks them is never touched.
TEST(RunTest, NamesWithBlanksAtTheirEndsAreHandledAsTheyAre) {
  ScratchDir dir;
  const ElementTree unbound = ErtElements(kUnboundDialog, BigMetaData(9000));
  // The names differ in their blanks alone, so trimming either end would lead from " h5/a.ert" or
  // "h5 /a.ert" to the plain "h5/a.ert". The last entry is that sibling.
  const char* const kNames[] = {" h5/a.ert", "h5 /a.ert", "\th5/a.ert", "a.ert ",
                                "\ta.ert",   "b.ert\t",   "h5/a.ert"};
  for (const char* name : kNames) {
    fs::create_directories((dir.path() / name).parent_path());
    WriteCompoundFile(dir.path() / name, unbound);
  }
  const std::string sibling = ReadFileBytes(dir.path() / "h5/a.ert");

  RecordingView view;
  // Given without a trailing '/', and the log line below still shows a proper path: the run adds
  // the separator and leaves the leading blank.
  const RunCounts counts = RunOptimization(dir.folder() + " h5", view);
  EXPECT_EQ(counts.found, 1);
  EXPECT_THAT(view.lines, ElementsAre(StartsWith(dir.folder() + " h5/a.ert  ")));
  EXPECT_EQ(ReadCompoundFile(dir.path() / " h5/a.ert"), Optimized(unbound));
  EXPECT_EQ(ReadFileBytes(dir.path() / "h5/a.ert"), sibling);

  RecordingView all;
  const RunCounts all_counts = RunOptimization(dir.folder(), all);
  // All seven, " h5/a.ert" included: it is already small from the first run, but it is still found
  // and does not count as skipped.
  EXPECT_EQ(all_counts.found, 7);
  EXPECT_EQ(all_counts.skipped, 0) << ::testing::PrintToString(all.lines);
  for (const char* name : kNames) {
    EXPECT_EQ(ReadCompoundFile(dir.path() / name), Optimized(unbound)) << name;
  }
  for (const std::string& line : all.lines) EXPECT_THAT(line, Not(HasSubstr("пропущен")));
}

// A folder that cannot be listed is counted and named before the files, and
// the run goes on; the chosen folder itself stops the run before anything is
// shown.
TEST(RunTest, FoldersThatCannotBeListedAreCountedAndNamedFirst) {
  ScratchDir dir;
  const ElementTree unbound = ErtElements(kUnboundDialog, BigMetaData(9000));
  WriteCompoundFile(dir.path() / "a.ert", unbound);
  // These paths fail by their length and not by permissions, so the case works the same when the
  // test runs as root.
  const ostrina_test::PathsTooLong deep(dir.path());
  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);
  // The two files are a.ert and the one whose path is too long. The folder is counted in
  // `unlisted` alone, neither as found nor as skipped.
  EXPECT_EQ(counts.found, 2);
  EXPECT_EQ(counts.unlisted, 1);
  EXPECT_EQ(counts.skipped, 1);
  EXPECT_EQ(counts.shrunk, 1);
  // The folder's line comes first although a.ert sorts before it: folders that could not be listed
  // are reported ahead of any file.
  EXPECT_THAT(view.lines,
              ElementsAre(deep.unlisted_folder + "  пропущен: не удалось прочитать папку (путь "
                                                 "длиннее допустимого системой)",
                          StartsWith(dir.folder() + "a.ert  "),
                          deep.long_file + "  пропущен: путь длиннее допустимого системой"));

  RecordingView stopped;
  // Here there are no counts to return: the failure comes as an exception, which a caller has to
  // catch.
  EXPECT_THROW(RunOptimization(deep.unlisted_folder, stopped), container::Error);
  EXPECT_THAT(stopped.lines, IsEmpty());
  EXPECT_THAT(stopped.statuses, IsEmpty());
}

// A compound file whose root lists "Main MetaData Stream" twice (a damaged
// directory): removing one leaves the other, so the name is never free.
void WriteFileWithTwoMetaDataStreams(const fs::path& file) {
  ElementTree elements = ErtElements(kUnboundDialog, BigMetaData(5000));
  // A map cannot hold the same name twice, so the second stream is written under a name that
  // differs in its last letter and is renamed in the bytes.
  elements["Main MetaData StreaX"] = "second";
  WriteCompoundFile(file, elements);
  std::string bytes = ReadFileBytes(file);
  const std::u16string from = u"Main MetaData StreaX";
  const std::string needle(reinterpret_cast<const char*>(from.data()), from.size() * 2);
  // The X occurs only in the second name, so the search cannot hit the real metadata stream.
  const size_t at = bytes.find(needle);
  ASSERT_NE(at, std::string::npos);
  // The X is unit 19 counted from 0 (4 + 1 + 8 + 1 + 5), hence byte 38 of the name; byte 39, the
  // high half, is already 0.
  bytes[at + 19 * 2] = 'm';  // "Main MetaData Stream": same length, so same place in the order
  WriteFileBytes(file, bytes);
}

TEST(RunTest, FilesThatCannotBeHandledAreSkippedUntouchedAndTheRunGoesOn) {
  ScratchDir dir;
  // The digits that open the names fix the listing order, so view.lines[i] can be matched with row
  // i of kSkips.
  const fs::path d = dir.path();
  WriteFileBytes(d / "1-text.ert", "just some text, not a compound file");
  WriteFileBytes(d / "2-empty.ert", "");
  // The test makes no exception for root, whom mode 0444 would not stop from writing, so the
  // refusal has to come from the mode and not from a failed open.
  WriteCompoundFile(d / "3-read-only.ert", ErtElements(kUnboundDialog, BigMetaData(9000)));
  ::chmod((d / "3-read-only.ert").c_str(), 0444);
  ElementTree no_dialog = ErtElements(kUnboundDialog, BigMetaData(9000));
  no_dialog.erase("Dialog Stream");
  WriteCompoundFile(d / "4-no-dialog.ert", no_dialog);
  WriteFileWithTwoMetaDataStreams(d / "5-two-metadata.ert");
  // A plain open of a pipe for reading waits for a writer, and none comes here, so the run has to
  // tell it by its type or it would hang.
  ASSERT_EQ(::mkfifo((d / "6-pipe.ert").c_str(), 0644), 0);
  const ElementTree last = ErtElements(kUnboundDialog, BigMetaData(9000));
  WriteCompoundFile(d / "7-last.ert", last);
  std::vector<std::string> before;
  // The pipe is left out, since reading it would block the test, and so is 7-last.ert, which is
  // meant to change.
  for (const char* name :
       {"1-text.ert", "2-empty.ert", "3-read-only.ert", "4-no-dialog.ert", "5-two-metadata.ert"}) {
    before.push_back(ReadFileBytes(d / name));
  }

  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);

  EXPECT_EQ(counts.found, 7);
  EXPECT_EQ(counts.shrunk, 1);
  const std::string p = dir.folder();
  // Indices up to 6 are used below, so a missing line must end the test here.
  ASSERT_EQ(view.lines.size(), 7u);
  const struct {
    const char* name;
    const char* reason;
  } kSkips[] = {
      {"1-text.ert", "не является составным файлом"},
      {"2-empty.ert", "не является составным файлом"},
      {"3-read-only.ert", "файл только для чтения"},
      {"4-no-dialog.ert", "нет потока \"Dialog Stream\""},
      {"5-two-metadata.ert", "не удалось создать поток \"Main MetaData Stream\""},
      {"6-pipe.ert", "не обычный файл"},
  };
  for (size_t i = 0; i < std::size(kSkips); ++i) {
    EXPECT_THAT(view.lines[i], StartsWith(p + kSkips[i].name + "  пропущен: " + kSkips[i].reason));
  }
  EXPECT_THAT(view.lines[6], StartsWith(p + "7-last.ert  "));
  EXPECT_EQ(ReadCompoundFile(d / "7-last.ert"), Optimized(last));
  // Walks `before` in step with the names, so this list has to keep the order of the one it was
  // filled from.
  int i = 0;
  for (const char* name :
       {"1-text.ert", "2-empty.ert", "3-read-only.ert", "4-no-dialog.ert", "5-two-metadata.ert"}) {
    EXPECT_EQ(ReadFileBytes(d / name), before[i++]) << name << " is left byte for byte";
  }
}

TEST(RunTest, FileHeldByAnotherProgramIsSkippedUntouched) {
  ScratchDir dir;
  const fs::path file = dir.path() / "held.ert";
  WriteCompoundFile(file, ErtElements(kUnboundDialog, BigMetaData(9000)));
  const std::string before = ReadFileBytes(file);
  // Another process holds the file open for writing, share-exclusive.
  int ready[2], release[2];
  // `ready` carries one byte from the child once it has tried to open the file. Nothing is written
  // to `release`: closing the parent's end gives the child end-of-file and lets it leave.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  // The child first closes its own copy of the write end of `release`; while that stayed open its
  // read would see no end-of-file. It leaves by _exit, so neither the test framework's exit
  // handlers nor the parent's copied buffers run twice.
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // Lives until the child exits, which keeps the file open for the whole run of the parent.
    cfb::StoragePtr root;
    const bool held = cfb::Succeeded(
        cfb::StgOpenStorage(file, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, &root));
    // A failed open is reported as well, so the parent fails on 'n' instead of waiting for an
    // answer.
    char byte = held ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char held = 0;
  // Blocks until the child has answered, so the run cannot start before the file is held. Had the
  // child died, the read would return 0, because the parent has closed its own write end.
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(held, 'y');
  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);
  ::close(release[1]);  // lets the holder go
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(counts.shrunk, 0);
  EXPECT_THAT(view.lines,
              ElementsAre(StartsWith(file.string() + "  пропущен: файл занят другой программой")));
  EXPECT_EQ(ReadFileBytes(file), before);
}

TEST(RunTest, DryRunChangesNothingAndPredictsTheRealRun) {
  ScratchDir dir;
  WriteCompoundFile(dir.path() / "a.ert", ErtElements(kUnboundDialog, BigMetaData(30000)));
  WriteCompoundFile(dir.path() / "b.ert", ErtElements(kBoundDialog, BigMetaData(30000)));
  WriteCompoundFile(dir.path() / "c.ert", ErtElements("", BigMetaData(5000)));
  const std::string a = ReadFileBytes(dir.path() / "a.ert");
  const std::string b = ReadFileBytes(dir.path() / "b.ert");
  const std::string c = ReadFileBytes(dir.path() / "c.ert");

  RecordingView dry;
  // The dry run has to come first: it leaves the files as they were, so both runs start from the
  // same state and their reports can be compared.
  const RunCounts dry_counts = RunOptimization(dir.folder(), dry, /*dry_run=*/true);
  EXPECT_EQ(ReadFileBytes(dir.path() / "a.ert"), a);
  EXPECT_EQ(ReadFileBytes(dir.path() / "b.ert"), b);
  EXPECT_EQ(ReadFileBytes(dir.path() / "c.ert"), c);

  RecordingView real;
  const RunCounts real_counts = RunOptimization(dir.folder(), real);
  EXPECT_EQ(dry_counts.shrunk, 2);
  EXPECT_EQ(dry_counts.shrunk, real_counts.shrunk);
  // The log lines contain the new sizes, so the dry run must work out the size a rewrite would
  // give, not just which files would shrink.
  EXPECT_EQ(dry.lines, real.lines);
  EXPECT_EQ(dry.statuses, real.statuses);
}

TEST(RunTest, UnreadableDialogGetsASkipLineAndTheRunGoesOn) {
  ScratchDir dir;
  const ElementTree good = ErtElements(kUnboundDialog, BigMetaData(9000));
  WriteCompoundFile(dir.path() / "a.ert", good);
  // Filled up to at least 6000 bytes, above the format's usual 4096-byte limit for the mini
  // stream, so the dialog has a sector chain of its own that can be cut.
  std::string long_dialog = kUnboundDialog;
  while (long_dialog.size() < 6000) long_dialog += "{\"Text\",\"Надпись\",\"1\"},\r\n";
  WriteCompoundFile(dir.path() / "b.ert", ErtElements(long_dialog, BigMetaData(9000)));
  ostrina_test::CutStreamChain(dir.path() / "b.ert", u"Dialog Stream");
  WriteCompoundFile(dir.path() / "c.ert", good);
  // Read after the chain is cut: the damaged file is what must stay byte for byte.
  const std::string b = ReadFileBytes(dir.path() / "b.ert");

  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);
  EXPECT_EQ(counts.shrunk, 2);
  EXPECT_EQ(counts.skipped, 1);
  ASSERT_EQ(view.lines.size(), 3u);
  EXPECT_THAT(view.lines[0], StartsWith(dir.folder() + "a.ert  "));
  EXPECT_THAT(view.lines[1],
              StartsWith(dir.folder() + "b.ert  пропущен: поток \"Dialog Stream\" не читается"));
  // The library's error name follows the readable reason, so the log also tells why the stream
  // could not be read.
  EXPECT_THAT(view.lines[1], HasSubstr("STG_E_DOCFILECORRUPT"));
  // c.ert comes after the damaged file and has the same content as a.ert, so its line shows that
  // the failure did not carry over.
  EXPECT_THAT(view.lines[2], StartsWith(dir.folder() + "c.ert  "));
  EXPECT_EQ(view.statuses.back(), "Обработано 3 файлов, оптимизировано 2  ");
  EXPECT_EQ(ReadFileBytes(dir.path() / "b.ert"), b);
}

}  // namespace
}  // namespace ostrina
