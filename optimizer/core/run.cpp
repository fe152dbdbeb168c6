#include "optimizer/core/run.h"

#include <span>
#include <vector>

#include "container/cfb/group_commit.h"
#include "container/text.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/landing.h"
#include "optimizer/core/prepare_ahead.h"
#include "optimizer/core/saving.h"

namespace ostrina {
namespace {

// Files prepared ahead of the one taken next (each holds its file open).
constexpr size_t kAhead = 32;

}  // namespace

std::string SizeLogLine(const std::string& path, int64_t old_size, int64_t new_size) {
  return path + "  " + std::to_string(old_size) + "/" + std::to_string(new_size) + " " +
         std::to_string(SavingPercent(old_size, new_size)) + "%";
}

std::string SummaryText(const RunCounts& counts) {
  return "Обработано " + std::to_string(counts.found) + " файлов, оптимизировано " +
         std::to_string(counts.shrunk) + "  ";
}

RunCounts RunOptimization(const std::string& folder, RunView& view, bool dry_run) {
  RunCounts counts;
  std::vector<std::string> files;
  FoundBeside beside;
  // A cancelled choice gives "": nothing is scanned (listing the current
  // directory instead would touch files the user never chose).
  if (!folder.empty()) FindErtFiles(folder, &files, &beside);
  counts.found = static_cast<int>(files.size());
  for (std::string& entry : files) entry = container::Trim(entry);
  const std::vector<bool>& links = beside.links;
  // The temporaries that a killed run left behind go; those of a run still
  // going are held locked and stay.
  if (!dry_run) {
    for (const std::string& held : beside.temporary_folders)
      cfb::os::GroupCommit::RemoveStale(held);
  }

  {
    Landing landing(view, counts, dry_run);
    // Files are prepared several at a time and land in batches. A symbolic
    // link may name another file of the list, so it is handled alone, as a
    // one-file-at-a-time run would: after everything before it has landed,
    // and before anything after it is opened.
    for (size_t begin = 0; begin < files.size();) {
      size_t end = begin + 1;
      if (links[begin]) {
        landing.Finish();
      } else {
        while (end < files.size() && !links[end]) ++end;
      }
      const std::span<const std::string> part(files.data() + begin, end - begin);
      PrepareAhead ahead(part, dry_run, PrepareAhead::ThreadsFor(part.size()), kAhead);
      for (size_t i = 0; i < part.size(); ++i) landing.Add(part[i], ahead.Take(i));
      if (links[begin]) landing.Finish();
      begin = end;
    }
    landing.Finish();
  }
  view.ShowStatus(SummaryText(counts));
  return counts;
}

}  // namespace ostrina
