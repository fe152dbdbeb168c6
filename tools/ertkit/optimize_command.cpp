// ertkit optimize DIR [--dry-run] [--any-case]: Ostrina's run without a window. The log
// lines and the summary go to standard output; an error that ends the run
// goes to standard error (exit status 1).
#include <cstdio>
#include <string>

#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/progress.h"

namespace ertkit {
namespace {

class ConsoleView : public ostrina::RunView {
 public:
  // The status line is for a window; on a console only the log counts, and
  // the progress line when standard error is a terminal.
  void ShowStatus(const std::string&) override {}
  void FileStarted(int number, int found, const std::string& path) override {
    progress_.Show(number - 1, found, path);
  }
  void AppendLogLine(const std::string& line) override {
    progress_.Clear();
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void Finish() { progress_.Clear(); }

 private:
  Progress progress_;
};

}  // namespace

int Optimize(const Args& args) {
  std::string folder;
  ostrina::RunOptions options;
  for (const std::string& arg : args) {
    if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "--any-case") {
      options.any_case = true;
    } else if (folder.empty() && !arg.empty() && arg.rfind("--", 0) != 0) {
      folder = arg;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fputs("usage: ertkit optimize DIR [--dry-run] [--any-case]\n", stderr);
    return 2;
  }
  ConsoleView view;
  const ostrina::RunCounts counts =
      ostrina::RunOptimization(ostrina::FolderPathWithSeparator(folder), view, options);
  view.Finish();
  std::string summary = ostrina::SummaryText(counts);
  while (!summary.empty() && summary.back() == ' ') summary.pop_back();
  if (options.dry_run) summary += " (пробный прогон: ни один файл не изменён)";
  std::puts(summary.c_str());
  return 0;
}

}  // namespace ertkit
