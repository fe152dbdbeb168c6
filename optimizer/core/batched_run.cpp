#include "optimizer/core/batched_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include "container/cfb/durable.h"
#include "container/pipeline/ordered_pipeline.h"
#include "optimizer/core/show_file.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

PreparedFile PrepareCaught(const fs::path& path, bool dry_run) {
  try {
    return PrepareFile(path, dry_run);
  } catch (const std::exception& error) {
    // Not expected (PrepareFile reports through its outcome), but one file
    // must never stop the run.
    PreparedFile failed;
    failed.outcome.result = FileResult::kSkipped;
    failed.outcome.skip = {SkipCode::kWriteFailed, error.what()};
    return failed;
  }
}

// Each file on its way holds two descriptors (its open root and its
// temporary) until it has landed, within the budget of temporaries
// (cfb::durable::OpenFileBudget, half of what the limit leaves). A batch is
// a third of those at most, so that the workers go on while it lands. Past
// a few workers the file system's own locks (on the folder a temporary is
// created in, on the page cache) take the gain.
pipeline::Bounds BoundsFor(size_t files) {
  const size_t budget = cfb::durable::OpenFileBudget();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  pipeline::Bounds bounds;
  bounds.workers = static_cast<unsigned>(std::min<size_t>({cores, 4, std::max<size_t>(files, 1)}));
  bounds.ahead = std::clamp<size_t>(budget * 3 / 4, 1, 192);
  bounds.batch_items = std::clamp<size_t>(bounds.ahead / 3, 1, 64);
  return bounds;
}

}  // namespace

void LandBatch(std::vector<BatchedFile>& batch, bool dry_run, ReleaseBehind& releaser) {
  cfb::os::ReplaceGroup group;
  for (BatchedFile& waiting : batch) {
    if (!waiting.file.rewrite) continue;
    waiting.target = waiting.file.rewrite->target;
    group.Add(std::move(*waiting.file.rewrite));
    waiting.file.rewrite.reset();
  }
  fs::path failed;
  std::vector<fs::path> changed;
  const cfb::HRESULT hr = group.Pending() > 0 ? group.Commit(&failed, &changed) : cfb::S_OK;
  // A file another program saved or changed while the run had it keeps
  // that program's version: skipped.
  for (BatchedFile& waiting : batch) {
    if (waiting.target.empty() ||
        std::find(changed.begin(), changed.end(), waiting.target) == changed.end()) {
      continue;
    }
    waiting.file.outcome.result = FileResult::kSkipped;
    waiting.file.outcome.skip = ChangedMeanwhileReason();
  }
  // The rewrite that could not be put in place is skipped with the reason
  // (in the words of hr, which carries its own failure detail); the group
  // put the later ones back, and they are done again one by one once every
  // root of the batch, which holds its file against other opens, is gone.
  std::optional<size_t> failed_at;
  for (size_t i = 0; cfb::Failed(hr) && i < batch.size(); ++i) {
    if (batch[i].target.empty() || batch[i].target != failed) continue;
    failed_at = i;
    break;
  }
  // Not named: taken as the first rewrite, so that none is logged that may
  // not be in place.
  for (size_t i = 0; cfb::Failed(hr) && !failed_at && i < batch.size(); ++i) {
    if (!batch[i].target.empty()) failed_at = i;
  }
  if (failed_at) {
    batch[*failed_at].file.outcome.result = FileResult::kSkipped;
    batch[*failed_at].file.outcome.skip = CommitFailureReason(batch[*failed_at].path, hr);
  }
  std::vector<cfb::StoragePtr> roots;
  for (BatchedFile& waiting : batch) {
    if (waiting.file.root) roots.push_back(std::move(waiting.file.root));
  }
  if (!failed_at) {
    releaser.Give(std::move(roots));
    return;
  }
  roots.clear();
  for (size_t i = *failed_at + 1; i < batch.size(); ++i) {
    if (!batch[i].target.empty()) batch[i].file.outcome = OptimizeFile(batch[i].path, dry_run);
  }
}

int RunInBatches(std::vector<fs::path>& files, const std::vector<bool>& links, RunView& view,
                 bool dry_run, RunCounts& counts) {
  ReleaseBehind releaser(2);
  int handled = 0;
  pipeline::Steps<fs::path, BatchedFile> steps;
  steps.prepare = [dry_run](fs::path& path) {
    PreparedFile prepared = PrepareCaught(path, dry_run);
    return BatchedFile{std::move(path), std::move(prepared), {}};
  };
  steps.land = [dry_run, &releaser](std::vector<BatchedFile>& batch) {
    LandBatch(batch, dry_run, releaser);
    return true;
  };
  steps.show = [&](BatchedFile& file) {
    ++handled;
    StartFile(view, file.path, handled, counts.found);
    EndFile(view, file.path, handled, counts.found, file.file.outcome, counts);
  };
  {
    pipeline::OrderedPipeline<fs::path, BatchedFile> run(std::move(steps), BoundsFor(files.size()));
    // The stop is asked before each file is handed over and, once all are,
    // while the last ones land.
    const auto stop = [&view] { return view.StopRequested(); };
    bool stopped = false;
    for (size_t i = 0; i < files.size() && !stopped; ++i) {
      if (view.StopRequested()) {
        run.Stop();
        stopped = true;
        break;
      }
      if (links[i] && run.DrainUnless(stop)) break;
      run.Add(std::move(files[i]));
      if (links[i]) stopped = run.DrainUnless(stop);
    }
    if (!stopped) run.DrainUnless(stop);
  }
  // No file of the run stays open past it.
  releaser.Wait();
  return handled;
}

}  // namespace ostrina
