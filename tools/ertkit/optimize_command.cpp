// ertkit optimize DIR [--dry-run] [--any-case] [--backup DIR] [--json]:
// Ostrina's run without a window. The log lines and the summary go to
// standard output, or with --json one JSON document; a progress line goes to standard error when
// it is a terminal. Exit status: 0 every file handled, 1 some file skipped,
// 2 wrong usage, 3 an error stopped the run.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "container/error.h"
#include "container/utf8_path.h"
#include "optimizer/core/backup_store.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
#include "optimizer/core/saving.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/json.h"
#include "tools/ertkit/progress.h"
#include "tools/ertkit/report_facts.h"

namespace ertkit {

using ostrina::BackupStore;
namespace {

using ostrina::FileOutcome;
using ostrina::FileResult;

const char* DecisionName(FileResult result) {
  switch (result) {
    case FileResult::kBound:
      return "bound";
    case FileResult::kAlreadyMinimal:
      return "already-minimal";
    case FileResult::kNotSmaller:
      return "not-smaller";
    case FileResult::kShrunk:
      return "shrunk";
    case FileResult::kSkipped:
      break;
  }
  return "skipped";
}

Json SkipJson(const FileOutcome& outcome) {
  return Json()
      .Set("code", ostrina::SkipCodeName(outcome.skip.code))
      .Set("reason", outcome.skip.text);
}

class ConsoleView : public ostrina::RunView {
 public:
  ConsoleView(bool json, BackupStore* backups) : json_(json), backups_(backups) {}

  // The JSON reads each file in FileStarted before the run changes it.
  bool TakesBatches() const override { return !json_; }

  // The status line is for a window; on a console only the log counts, and
  // the progress line when standard error is a terminal.
  void ShowStatus(const std::string&) override {}
  void FileStarted(int number, int found, const std::filesystem::path& path) override {
    if (progress_.enabled()) progress_.Show(number - 1, found, container::PathToUtf8(path));
    // Read before the run touches the file: the configuration it named.
    if (json_) facts_ = ReadReportFacts(path);
  }
  void AppendLogLine(const std::string& line) override {
    if (json_) return;
    progress_.Clear();
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void FileDone(const std::filesystem::path& path, const FileOutcome& outcome) override {
    skipped += outcome.result == FileResult::kSkipped;
    // A file that would not get smaller is left as it was.
    const bool rewritten = outcome.result == FileResult::kShrunk;
    if (!json_) return;
    Json file = Json()
                    .Set("path", container::PathToUtf8(path))
                    .Set("decision", DecisionName(outcome.result));
    const bool measured = outcome.result != FileResult::kSkipped || outcome.old_size > 0;
    const int64_t new_size = rewritten ? outcome.new_size : outcome.old_size;
    file.Set("old_size", measured ? Json(outcome.old_size) : Json());
    file.Set("new_size", measured ? Json(new_size) : Json());
    file.Set("saving", outcome.result == FileResult::kShrunk
                           ? Json(ostrina::SavingPercent(outcome.old_size, outcome.new_size))
                           : Json());
    file.Set("binding",
             outcome.result == FileResult::kBound && facts_ ? BindingJson(*facts_) : Json());
    file.Set("skip", outcome.result == FileResult::kSkipped ? SkipJson(outcome) : Json());
    file.Set("configuration", facts_ ? Json::OrNull(facts_->configuration) : Json());
    file.Set("backup", backups_ && rewritten ? Json(container::PathToUtf8(backups_->BackupOf(path)))
                                             : Json());
    files_.Push(std::move(file));
    Count(DecisionName(outcome.result));
    if (measured) {
      old_bytes_ += outcome.old_size;
      new_bytes_ += new_size;
    }
  }
  // A folder whose files were not searched is skipped like a file: its line,
  // a "skipped" entry with its reason, and status 1.
  void FolderUnlisted(const std::filesystem::path& folder,
                      const ostrina::SkipReason& reason) override {
    ++skipped;
    if (!json_) return;
    files_.Push(
        Json()
            .Set("path", container::PathToUtf8(folder))
            .Set("decision", "skipped")
            .Set("old_size", Json())
            .Set("new_size", Json())
            .Set("saving", Json())
            .Set("binding", Json())
            .Set("skip",
                 Json().Set("code", ostrina::SkipCodeName(reason.code)).Set("reason", reason.text))
            .Set("configuration", Json())
            .Set("backup", Json()));
    Count("skipped");
  }
  void Finish() { progress_.Clear(); }

  Json Document(const std::string& folder, const ostrina::RunOptions& options,
                const std::string& backup, const ostrina::RunCounts& counts,
                const std::string& failure) {
    Json totals = Json().Set("found", counts.found);
    for (const char* decision : {"shrunk", "not-smaller", "bound", "already-minimal", "skipped"}) {
      totals.Set(decision, decisions_.Get(decision) == Json() ? Json(0) : decisions_.Get(decision));
    }
    totals.Set("old_bytes", old_bytes_)
        .Set("new_bytes", new_bytes_)
        .Set("saved_bytes", old_bytes_ - new_bytes_);
    return JsonDocument("optimize")
        .Set("folder", folder)
        .Set("dry_run", options.dry_run)
        .Set("any_case", options.any_case)
        .Set("backup", backup.empty() ? Json() : Json(backup))
        .Set("files", files_ == Json() ? Json(Json::Array{}) : files_)
        .Set("totals", std::move(totals))
        .Set("error", failure.empty() ? Json() : Json(failure));
  }

  int skipped = 0;

 private:
  void Count(const char* decision) {
    const Json now = decisions_.Get(decision);
    int value = 0;
    if (!(now == Json())) value = static_cast<int>(now.Integer());
    decisions_.Set(decision, value + 1);
  }

  bool json_;
  BackupStore* backups_;
  Progress progress_;
  std::optional<ReportFacts> facts_;
  Json files_;
  Json decisions_;
  int64_t old_bytes_ = 0, new_bytes_ = 0;
};

}  // namespace

int Optimize(const Args& args) {
  const CommandLine line = ParseCommandLine("optimize", args, 1, 1);
  if (line.exit) return *line.exit;
  const std::string& folder = line.operands[0];
  const std::string backup = line.Value("--backup").value_or("");
  const bool json = line.Has("--json");
  ostrina::RunOptions options;
  options.dry_run = line.Has("--dry-run");
  options.any_case = line.Has("--any-case");
  const std::filesystem::path tree =
      ostrina::FolderPathWithSeparator(container::PathFromUtf8(folder));
  std::optional<BackupStore> backups;
  if (!backup.empty()) {
    // A backup folder inside the tree would be searched by the next run.
    if (ostrina::BackupInsideTree(container::PathFromUtf8(backup),
                                  container::PathFromUtf8(folder))) {
      std::fprintf(stderr, "ertkit optimize: %s: the backup folder must lie outside %s\n",
                   backup.c_str(), folder.c_str());
      return kExitUsage;
    }
    // A dry run replaces nothing, so it keeps nothing either.
    if (!options.dry_run) {
      backups.emplace(tree, container::PathFromUtf8(backup));
      options.backups = &*backups;
    }
  }
  ConsoleView view(json, backups ? &*backups : nullptr);
  ostrina::RunCounts counts;
  std::string failure;
  try {
    // A tree that is no folder holds no reports: that is an error, not an
    // empty run.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(tree, error);
    if (error) throw container::Error(folder + ": the folder cannot be opened: " + error.message());
    if (!std::filesystem::is_directory(status)) throw container::Error(folder + ": not a folder");
    counts = ostrina::RunOptimization(tree, view, options);
  } catch (const std::exception& error) {
    view.Finish();
    if (!json) throw;
    failure = error.what();
    std::fprintf(stderr, "ertkit optimize: %s\n", failure.c_str());
  }
  view.Finish();
  if (json) {
    const std::string text = view.Document(folder, options, backup, counts, failure).Dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else {
    std::string summary = ostrina::SummaryText(counts);
    while (!summary.empty() && summary.back() == ' ') summary.pop_back();
    if (options.dry_run) summary += " (пробный прогон: ни один файл не изменён)";
    std::puts(summary.c_str());
  }
  if (!failure.empty()) return kExitStopped;
  return view.skipped > 0 ? kExitPartial : kExitDone;
}

}  // namespace ertkit
