// The optimization run, shared by the window (RxSpeedButton1Click) and
// `ertkit optimize`: every .ert file below a folder, shown one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "optimizer/core/optimize_file.h"

namespace ostrina {

class BackupStore;

// The answer asked for once the files are listed, before any is touched.
struct RunGo {
  bool go = true;
  // Where to keep copies of the originals before they are replaced (the
  // backup of `ertkit optimize --backup`); empty: none are kept.
  std::filesystem::path backup;
};

// What a run shows. Texts are UTF-8.
class RunView {
 public:
  virtual ~RunView() = default;
  // Sets the status line. Called on the run's thread, which for the window
  // is a worker of its own: the window hands each call over to its thread,
  // in order, and stays responsive meanwhile.
  virtual void ShowStatus(const std::string& text) = 0;
  // Appends one line to the log.
  virtual void AppendLogLine(const std::string& line) = 0;
  // After each file: `handled` of the `found` files are done.
  virtual void ShowProgress(int /*handled*/, int /*found*/) {}
  // Asked before each file: true ends the run there. The summary then
  // counts the files handled, not those found.
  virtual bool StopRequested() { return false; }
  // Before each file: its number in the list (from 1) and the count found.
  virtual void FileStarted(int /*number*/, int /*found*/, const std::filesystem::path& /*path*/) {}
  // After each file: what became of it.
  virtual void FileDone(const std::filesystem::path& /*path*/, const FileOutcome& /*outcome*/) {}
  // Before the files: a folder of the tree that could not be listed (its
  // skip line follows through AppendLogLine).
  virtual void FolderUnlisted(const std::filesystem::path& /*folder*/,
                              const SkipReason& /*reason*/) {}
  // True lets the run prepare several files at a time and put them in place
  // in batches (batched_run.h): the calls above then come for each file once it
  // is in place, still in list order and in the same sequence, and a stop
  // takes effect after the batches already on their way. A view that looks
  // at a file in FileStarted before the run changes it, or whose stop must
  // fall exactly between two files, keeps false: one file after the other.
  virtual bool TakesBatches() const { return false; }
  // Once the files are listed, when there is at least one, and before any
  // of them is opened: go false ends the run there with nothing changed (a
  // stop before the first file); a backup folder keeps the originals.
  virtual RunGo Proceed(int /*found*/, const std::filesystem::path& /*folder*/) { return {}; }
};

// What the command line adds to the window's run.
struct RunOptions {
  bool dry_run = false;
  bool any_case = false;         // FindErtFiles with any_case
  BeforeReplace before_replace;  // OptimizeFile's hook
  // Keeps each original there before its rewrite (and records the file as
  // the run left it); a file whose original cannot be kept stays as it is.
  BackupStore* backups = nullptr;
};

struct RunCounts {
  int found = 0;     // entries of the file list
  int shrunk = 0;    // files that got a size line
  int skipped = 0;   // files left as they were, each with a skip line
  int unlisted = 0;  // folders below the chosen one that could not be listed, each with a skip line
  int handled = 0;   // files the run went through: found, unless it was stopped
};

// Lists the .ert files below folder (FindErtFiles) and handles each: status
// "<path>  ", a log line for every file that got smaller and for every file
// skipped, and at the end the summary as status (StoppedText when the run
// was stopped before its last file). An empty folder (the user
// cancelled the choice) scans nothing and shows the summary with 0 and 0.
// Each folder below that cannot be listed gets a skip line
// "<folder>  пропущен: <reason>" before the files, and the run goes on with
// the rest; a chosen folder that cannot be listed raises container::Error
// naming it, before anything is shown.
// dry_run: no file is changed; the sizes are those the real run would give.
// A file that cannot be handled (whatever the cause, a failed rewrite
// included) gets its skip line and the run goes on with the next one.
// With a view that takes batches (and no before_replace hook), files are
// prepared on worker threads and put in place in batches; the view is called
// on the calling thread only, in the order a run handling one file after the
// other would call it, each file once its new content is on the disk.
RunCounts RunOptimization(const std::filesystem::path& folder, RunView& view, bool dry_run = false);
RunCounts RunOptimization(const std::filesystem::path& folder, RunView& view,
                          const RunOptions& options);

// "<path>  <old>/<new> <saving>%".
std::string SizeLogLine(const std::filesystem::path& path, int64_t old_size, int64_t new_size);
// "Обработано <found> файлов, оптимизировано <shrunk>  ".
std::string SummaryText(const RunCounts& counts);
// "Остановлено: обработано <handled> из <found> файлов, оптимизировано <shrunk>  ".
std::string StoppedText(const RunCounts& counts);

}  // namespace ostrina
