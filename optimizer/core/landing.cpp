#include "optimizer/core/landing.h"

#include <algorithm>
#include <optional>

#include "container/cfb/durable.h"
#include "optimizer/core/show_file.h"

namespace ostrina {
namespace {

using Clock = std::chrono::steady_clock;

// Rewrites in one batch: small batches land while the next ones are being
// prepared (their flush overlaps that work, so more of them cost no time),
// the last one lands soon after the last file is prepared, and few files are
// held open at once. The first batches are smaller (1, 2, 4, 8 rewrites):
// the first files show up at once, and a short run lands in several steps
// rather than at its end.
constexpr size_t kBatchRewrites = 16;
// Files of any kind in one batch, and how long the first of them waits at
// most before its batch is sent: the status line keeps moving.
constexpr size_t kBatchShown = 64;
constexpr std::chrono::milliseconds kBatchAge{250};
// Batches sent and not yet shown: one landing while the next one waits.
constexpr size_t kMaxInFlight = 2;

}  // namespace

size_t Landing::FilesAheadFor(size_t budget) { return std::clamp<size_t>(budget / 2, 1, 32); }

size_t Landing::RewritesPerBatchFor(size_t budget) {
  return std::clamp<size_t>(budget / 8, 1, kBatchRewrites);
}

Landing::Landing(RunView& view, RunCounts& counts, bool dry_run, int found)
    : view_(view),
      counts_(counts),
      dry_run_(dry_run),
      found_(found),
      max_rewrites_(RewritesPerBatchFor(cfb::durable::OpenFileBudget())),
      releaser_(2),
      lander_(&Landing::LandOnThread, this) {}

Landing::~Landing() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  lander_.join();
}

void Landing::Add(std::filesystem::path path, PreparedFile prepared) {
  if (!filling_) {
    filling_ = std::make_unique<Batch>();
    filling_->first = Clock::now();
  }
  Waiting waiting{std::move(path), std::move(prepared), {}};
  if (waiting.file.rewrite) {
    waiting.target = waiting.file.rewrite->target;
    filling_->group.Add(std::move(*waiting.file.rewrite));
    waiting.file.rewrite.reset();
  }
  filling_->files.push_back(std::move(waiting));
  if (filling_->group.Pending() >= batch_rewrites_ || filling_->files.size() >= kBatchShown ||
      Clock::now() - filling_->first >= kBatchAge) {
    Send();
    batch_rewrites_ = std::min(2 * batch_rewrites_, max_rewrites_);
  }
  ShowLanded(/*wait_for_all=*/false);
}

void Landing::Finish() {
  if (filling_) Send();
  ShowLanded(/*wait_for_all=*/true);
  // No file of the run stays open past it.
  releaser_.Wait();
}

void Landing::Send() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (in_flight_ >= kMaxInFlight) {
    lock.unlock();
    ShowLanded(/*wait_for_all=*/false);
    lock.lock();
    if (in_flight_ >= kMaxInFlight) {
      changed_.wait(lock, [this] { return !landed_.empty(); });
    }
  }
  sent_.push_back(std::move(filling_));
  ++in_flight_;
  lock.unlock();
  changed_.notify_all();
}

void Landing::ShowLanded(bool wait_for_all) {
  for (;;) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wait_for_all) {
        changed_.wait(lock, [this] { return !landed_.empty() || in_flight_ == 0; });
      }
      if (landed_.empty()) return;
      batch = std::move(landed_.front());
      landed_.pop_front();
      --in_flight_;
    }
    for (const Waiting& waiting : batch->files) Show(waiting.path, waiting.file.outcome);
  }
}

void Landing::Show(const std::filesystem::path& path, const FileOutcome& outcome) {
  ++handled_;
  StartFile(view_, path, handled_, found_);
  EndFile(view_, path, handled_, found_, outcome, counts_);
}

void Landing::LandOnThread() {
  for (;;) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !sent_.empty(); });
      // Stopping: what was not landed is dropped with its temporaries.
      if (stopping_) return;
      batch = std::move(sent_.front());
      sent_.pop_front();
    }
    LandBatch(*batch);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      landed_.push_back(std::move(batch));
    }
    changed_.notify_all();
  }
}

void Landing::LandBatch(Batch& batch) {
  std::filesystem::path failed;
  std::vector<std::filesystem::path> changed;
  const cfb::HRESULT hr =
      batch.group.Pending() > 0 ? batch.group.Commit(&failed, &changed) : cfb::S_OK;
  // A file another program saved or changed while the run had it keeps
  // that program's version: skipped.
  for (Waiting& waiting : batch.files) {
    if (waiting.target.empty() ||
        std::find(changed.begin(), changed.end(), waiting.target) == changed.end()) {
      continue;
    }
    waiting.file.outcome.result = FileResult::kSkipped;
    waiting.file.outcome.skip = ChangedMeanwhileReason();
  }
  // The rewrite that could not be put in place is skipped with the reason
  // (in the words of hr, which carries its own failure detail); the group
  // put the later ones back, and they are done again one by one once
  // every root of the batch, which holds its file against other opens, is
  // gone.
  std::optional<size_t> failed_at;
  for (size_t i = 0; cfb::Failed(hr) && i < batch.files.size(); ++i) {
    Waiting& waiting = batch.files[i];
    if (waiting.target.empty() || waiting.target != failed) continue;
    waiting.file.outcome.result = FileResult::kSkipped;
    waiting.file.outcome.skip = CommitFailureReason(waiting.path, hr);
    failed_at = i;
    break;
  }
  if (cfb::Failed(hr) && !failed_at) {
    // Not named: taken as the first rewrite, so that none is logged that
    // may not be in place.
    for (size_t i = 0; i < batch.files.size() && !failed_at; ++i) {
      if (batch.files[i].target.empty()) continue;
      batch.files[i].file.outcome.result = FileResult::kSkipped;
      batch.files[i].file.outcome.skip = CommitFailureReason(batch.files[i].path, hr);
      failed_at = i;
    }
  }
  std::vector<cfb::StoragePtr> roots;
  for (Waiting& waiting : batch.files) {
    if (waiting.file.root) roots.push_back(std::move(waiting.file.root));
  }
  if (!failed_at) {
    releaser_.Give(std::move(roots));
    return;
  }
  roots.clear();
  for (size_t i = *failed_at + 1; i < batch.files.size(); ++i) {
    Waiting& waiting = batch.files[i];
    if (!waiting.target.empty()) waiting.file.outcome = OptimizeFile(waiting.path, dry_run_);
  }
}

}  // namespace ostrina
