// ertkit optimize DIR [--dry-run]: Ostrina's run without a window. The log
// lines and the summary go to standard output; an error that ends the run
// goes to standard error. Exit status: 0 every file handled, 1 the run could
// not be made, 2 usage, 3 the run went through but left files skipped.
#include <cstdio>
#include <string>

#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
#include "tools/ertkit/commands.h"

namespace ertkit {
namespace {

constexpr int kExitSkipped = 3;

class ConsoleView : public ostrina::RunView {
 public:
  // The status line is for a window; on a console only the log counts.
  void ShowStatus(const std::string&) override {}
  void AppendLogLine(const std::string& line) override {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

}  // namespace

int Optimize(const Args& args) {
  std::string folder;
  bool dry_run = false;
  for (const std::string& arg : args) {
    if (arg == "--dry-run") {
      dry_run = true;
    } else if (folder.empty() && !arg.empty() && arg.rfind("--", 0) != 0) {
      folder = arg;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fputs("usage: ertkit optimize DIR [--dry-run]\n", stderr);
    return 2;
  }
  ConsoleView view;
  const ostrina::RunCounts counts =
      ostrina::RunOptimization(ostrina::FolderPathWithSeparator(folder), view, dry_run);
  std::string summary = ostrina::SummaryText(counts);
  while (!summary.empty() && summary.back() == ' ') summary.pop_back();
  if (dry_run) summary += " (пробный прогон: ни один файл не изменён)";
  std::puts(summary.c_str());
  return counts.skipped > 0 ? kExitSkipped : 0;
}

}  // namespace ertkit
