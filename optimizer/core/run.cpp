#include "optimizer/core/run.h"

#include <exception>
#include <optional>
#include <vector>

#include "container/cfb/durable.h"
#include "container/error.h"
#include "container/utf8_path.h"
#include "optimizer/core/backup_store.h"
#include "optimizer/core/batched_run.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/saving.h"
#include "optimizer/core/show_file.h"
#include "optimizer/core/skip_reason.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

// The chosen folder could not be listed: the run has nothing to go on with.
container::Error UnlistedFolderError(const UnlistedFolder& unlisted) {
  const std::string folder = container::PathToUtf8(unlisted.folder);
  return container::Error(
      "Не удалось прочитать выбранную папку " + folder + " (" + FolderErrorWords(unlisted.error) +
          ").",
      folder + ": не удалось прочитать папку: " + FolderErrorWords(unlisted.error) +
          " (код ошибки системы " + std::to_string(unlisted.error.value()) + ")");
}

// Each file opened, decided, rewritten and shown before the next one is
// looked at. Gives the files handled.
int RunOneByOne(const std::vector<fs::path>& files, RunView& view, const RunOptions& options,
                RunCounts& counts) {
  int handled = 0;
  for (const fs::path& path : files) {
    if (view.StopRequested()) break;
    StartFile(view, path, handled + 1, counts.found);
    FileOutcome outcome;
    try {
      outcome = OptimizeFile(path, options.dry_run, options.before_replace);
    } catch (const std::exception& error) {
      // Not expected (OptimizeFile reports through its outcome), but one
      // file must never stop the run.
      outcome.result = FileResult::kSkipped;
      outcome.skip = {SkipCode::kWriteFailed, error.what()};
    }
    ++handled;
    if (options.backups && outcome.result == FileResult::kShrunk) options.backups->Optimized(path);
    EndFile(view, path, handled, counts.found, outcome, counts);
  }
  return handled;
}

}  // namespace

std::string SizeLogLine(const fs::path& path, int64_t old_size, int64_t new_size) {
  return container::PathToUtf8(path) + "  " + std::to_string(old_size) + "/" +
         std::to_string(new_size) + " " + std::to_string(SavingPercent(old_size, new_size)) + "%";
}

std::string SummaryText(const RunCounts& counts) {
  return "Обработано " + std::to_string(counts.found) + " файлов, оптимизировано " +
         std::to_string(counts.shrunk) + "  ";
}

std::string StoppedText(const RunCounts& counts) {
  return "Остановлено: обработано " + std::to_string(counts.handled) + " из " +
         std::to_string(counts.found) + " файлов, оптимизировано " + std::to_string(counts.shrunk) +
         "  ";
}

RunCounts RunOptimization(const fs::path& folder, RunView& view, bool dry_run) {
  RunOptions options;
  options.dry_run = dry_run;
  return RunOptimization(folder, view, options);
}

RunCounts RunOptimization(const fs::path& folder, RunView& view, const RunOptions& options) {
  RunCounts counts;
  std::vector<fs::path> files;
  FoundBeside beside;
  // A cancelled choice gives "": nothing is scanned (listing the current
  // directory instead would touch files the user never chose).
  if (!folder.empty()) FindErtFiles(folder, &files, options.any_case, &beside);
  if (beside.top_unlisted) throw UnlistedFolderError(beside.unlisted.front());
  counts.found = static_cast<int>(files.size());
  // What a folder that could not be listed holds is not known: that is a
  // failure, not an empty folder.
  for (const UnlistedFolder& unlisted : beside.unlisted) {
    view.FolderUnlisted(unlisted.folder, unlisted.reason);
    view.AppendLogLine(SkipLogLine(unlisted.folder, unlisted.reason.text));
    ++counts.unlisted;
  }
  // The temporaries that a killed run left behind go; those of a run still
  // going are held locked and stay.
  if (!options.dry_run) {
    for (const fs::path& held : beside.temporary_folders) {
      cfb::durable::RemoveStale(held);
    }
  }
  RunOptions chosen = options;
  std::optional<BackupStore> kept;
  if (counts.found > 0) {
    const RunGo go = view.Proceed(counts.found, folder);
    if (!go.go) {
      view.ShowStatus(StoppedText(counts));
      return counts;
    }
    // A dry run replaces nothing, so it keeps nothing either.
    if (!go.backup.empty() && !options.dry_run) {
      kept.emplace(folder, go.backup);
      chosen.backups = &*kept;
    }
  }
  if (chosen.backups) {
    chosen.before_replace = [backups = chosen.backups,
                             before = options.before_replace](const fs::path& path) {
      std::optional<SkipReason> skip = KeepOriginal(*backups, path);
      if (!skip && before) skip = before(path);
      return skip;
    };
  }
#if defined(_WIN32)
  // Windows has no one flush for many files, and it does not always show a
  // link to a file as a link: one file after the other.
  const bool batches = false;
#else
  // The hook must see each original right before its rewrite: one by one.
  const bool batches = view.TakesBatches() && !chosen.before_replace;
#endif
  counts.handled = batches ? RunInBatches(files, beside.links, view, chosen.dry_run, counts)
                           : RunOneByOne(files, view, chosen, counts);
  view.ShowStatus(counts.handled < counts.found ? StoppedText(counts) : SummaryText(counts));
  return counts;
}

}  // namespace ostrina
