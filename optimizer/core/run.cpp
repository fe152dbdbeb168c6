#include "optimizer/core/run.h"

#include <exception>
#include <vector>

#include "container/text.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/optimize_file.h"
#include "optimizer/core/saving.h"
#include "optimizer/core/skip_reason.h"

namespace ostrina {

std::string SizeLogLine(const std::string& path, int64_t old_size, int64_t new_size) {
  return path + "  " + std::to_string(old_size) + "/" + std::to_string(new_size) + " " +
         std::to_string(SavingPercent(old_size, new_size)) + "%";
}

std::string SummaryText(const RunCounts& counts) {
  return "Обработано " + std::to_string(counts.found) + " файлов, оптимизировано " +
         std::to_string(counts.shrunk) + "  ";
}

RunCounts RunOptimization(const std::string& folder, RunView& view, bool dry_run) {
  RunOptions options;
  options.dry_run = dry_run;
  return RunOptimization(folder, view, options);
}

RunCounts RunOptimization(const std::string& folder, RunView& view, const RunOptions& options) {
  RunCounts counts;
  std::vector<std::string> files;
  // A cancelled choice gives "": nothing is scanned (listing the current
  // directory instead would touch files the user never chose).
  if (!folder.empty()) FindErtFiles(folder, &files, options.any_case);
  counts.found = static_cast<int>(files.size());
  int handled = 0;
  for (const std::string& entry : files) {
    if (view.StopRequested()) break;
    const std::string path = container::Trim(entry);
    view.ShowStatus(path + "  ");
    view.FileStarted(handled + 1, counts.found, path);
    FileOutcome outcome;
    try {
      outcome = OptimizeFile(path, options.dry_run, options.before_replace);
    } catch (const std::exception& error) {
      // Not expected (OptimizeFile reports through its outcome), but one
      // file must never stop the run.
      outcome.result = FileResult::kSkipped;
      outcome.skip = {SkipCode::kWriteFailed, error.what()};
    }
    view.FileDone(path, outcome);
    if (outcome.result == FileResult::kSkipped) {
      view.AppendLogLine(SkipLogLine(path, outcome.skip.text));
      ++counts.skipped;
    } else if (outcome.result == FileResult::kShrunk) {
      view.AppendLogLine(SizeLogLine(path, outcome.old_size, outcome.new_size));
      ++counts.shrunk;
    }
    view.ShowProgress(++handled, counts.found);
  }
  RunCounts shown = counts;
  shown.found = handled;  // all of them, unless the run was stopped
  view.ShowStatus(SummaryText(shown));
  return counts;
}

}  // namespace ostrina
