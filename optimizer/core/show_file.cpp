/*
 * Sends the view its calls for a single file in a fixed order, and counts the result: status and
 * start before, then outcome, log line and progress.
 */
#include "optimizer/core/show_file.h"

#include "container/utf8_path.h"
#include "optimizer/core/skip_reason.h"

namespace ostrina {

namespace fs = std::filesystem;

void StartFile(RunView& view, const fs::path& path, int number, int found) {
  view.ShowStatus(container::PathToUtf8(path) + "  ");
  view.FileStarted(number, found, path);
}

void EndFile(RunView& view, const fs::path& path, int number, int found, const FileOutcome& outcome,
             RunCounts& counts) {
  view.FileDone(path, outcome);
  // Any other result adds no log line and raises neither count; only the progress moves.
  if (outcome.result == FileResult::kSkipped) {
    view.AppendLogLine(SkipLogLine(path, outcome.skip.text));
    ++counts.skipped;
  } else if (outcome.result == FileResult::kShrunk) {
    view.AppendLogLine(SizeLogLine(path, outcome.old_size, outcome.new_size));
    ++counts.shrunk;
  }
  view.ShowProgress(number, found);
}

}  // namespace ostrina
