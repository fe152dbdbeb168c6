// Many items made ready ahead on worker threads, put on the disk in order in
// batches on a landing thread, and handed back to the caller's thread in
// order once their batch has landed: the one shape of both programs' runs
// (the export's entries, the optimizer's files).
//
//   caller: Add(job) ──> workers: prepare(job) ──> lander: land(batch)
//        <── caller: show(item), in the order added ─────────┘
//
// Bounded everywhere: at most `ahead` items are added and not yet shown (each
// may hold open files: the caller sizes it from its descriptor budget), and
// while the items prepared and not yet landed weigh `bytes_ahead` or more,
// Add waits and no worker starts another. The landing thread lands the items
// prepared next in order as one batch (one flush for all) once there are
// `batch_items` of them (growing there from one: 1, 2, 4...) or `batch_bytes`,
// once the caller waits for them, or once the first has waited `batch_age`:
// few flushes on a run that goes fast, and the view still moves on a slow
// one. Only the caller's thread ever calls show.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace pipeline {

struct Bounds {
  unsigned workers = 4;
  size_t ahead = 32;                  // items added and not yet shown
  uint64_t bytes_ahead = 64u << 20;   // weight prepared and not yet landed
  size_t batch_items = 64;            // items landed together at most
  uint64_t batch_bytes = 128u << 20;  // weight landed together at most
  // How long the first item prepared waits at most for its batch to fill.
  std::chrono::milliseconds batch_age{100};
};

template <class Job, class Item>
struct Steps {
  // On a worker, for several jobs at once. An exception it raises is raised
  // again on the caller's thread at that item's turn to be shown, after
  // everything before it; nothing after it lands.
  std::function<Item(Job&)> prepare;
  // What a prepared item holds in memory until it lands (0: nothing).
  std::function<uint64_t(const Item&)> weight = [](const Item&) { return uint64_t{0}; };
  // On the landing thread, one batch in order. False: nothing after this
  // batch lands (its items are still shown, and the run ends after them).
  std::function<bool(std::vector<Item>&)> land;
  // On the caller's thread, each landed item in the order added.
  std::function<void(Item&)> show;
};

template <class Job, class Item>
class OrderedPipeline {
 public:
  OrderedPipeline(Steps<Job, Item> steps, Bounds bounds)
      : steps_(std::move(steps)), bounds_(Normal(bounds)), lander_([this] { LandOnThread(); }) {
    for (unsigned t = 0; t < bounds_.workers; ++t) workers_.emplace_back([this] { Work(); });
  }
  // Drops what has not landed (a prepared item's destructor removes what it
  // left behind) and waits for the batch landing now; shows nothing.
  ~OrderedPipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      DropLocked();
      ending_ = true;
    }
    work_.notify_all();
    land_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    lander_.join();
  }
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  // Takes the next job; shows what has landed meanwhile, and waits (still
  // showing) while the bounds are reached. False once the run has ended (a
  // failed batch, a failed prepare, a stop): the job is dropped.
  bool Add(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ShowLandedLocked(lock);
      if (closed_) return false;
      if (slots_.size() < bounds_.ahead && held_bytes_ < bounds_.bytes_ahead) break;
      WaitForLanded(lock);
    }
    slots_.push_back(Slot{std::move(job), {}, {}, State::kQueued, {}});
    ++queued_;
    lock.unlock();
    work_.notify_one();
    return true;
  }

  // Waits until everything added has landed and has been shown. The run
  // can go on with more Add calls after it.
  void Drain() { DrainUnless({}); }

  // Drain, asking stop_requested (on the caller's thread) after each batch
  // shown and every `poll` meanwhile: true stops the run (Stop) there.
  // Gives whether it stopped.
  bool DrainUnless(const std::function<bool()>& stop_requested,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(50)) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ShowLandedLocked(lock);
      if (slots_.empty() || (closed_ && !landing_)) break;
      if (stop_requested && !closed_) {
        lock.unlock();
        if (stop_requested()) {
          Stop();
          return true;
        }
        lock.lock();
        ShowLandedLocked(lock);
        if (slots_.empty() || (closed_ && !landing_)) break;
      }
      WaitForLanded(lock, stop_requested ? poll : std::chrono::milliseconds::zero());
    }
    if (closed_) DropLocked();
    return false;
  }

  // Drops every item that is not landing yet (they are not shown; those
  // being prepared are dropped when done), then waits for the batch landing
  // now and shows it. Takes effect at once, however many jobs wait.
  void Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    DropUnlandedLocked();
    lock.unlock();
    Drain();
  }

  // Items shown so far.
  size_t shown() const { return shown_; }

 private:
  enum class State { kQueued, kPreparing, kPrepared, kLanding, kLanded, kDropped };
  struct Slot {
    std::optional<Job> job;
    std::optional<Item> item;
    std::exception_ptr error;
    State state;
    std::chrono::steady_clock::time_point prepared_at;
  };

  static Bounds Normal(Bounds bounds) {
    bounds.workers = std::max(bounds.workers, 1u);
    bounds.ahead = std::max<size_t>(bounds.ahead, 1);
    bounds.batch_items = std::max<size_t>(bounds.batch_items, 1);
    return bounds;
  }

  // slots_ holds, in order, every item added and not yet shown; base_ is the
  // number of the first.
  Slot& At(size_t number) { return slots_[number - base_]; }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Past the bytes bound no new item is started: the ones before it
      // land and free theirs (the lowest queued one is always the next to
      // land once those before it are done, so this never waits on itself).
      work_.wait(lock,
                 [this] { return ending_ || (queued_ > 0 && held_bytes_ < bounds_.bytes_ahead); });
      if (ending_) return;
      size_t number = base_;
      while (At(number).state != State::kQueued) ++number;
      Slot& slot = At(number);
      slot.state = State::kPreparing;
      --queued_;
      Job job = std::move(*slot.job);
      slot.job.reset();
      lock.unlock();
      std::optional<Item> item;
      std::exception_ptr error;
      try {
        item.emplace(steps_.prepare(job));
      } catch (...) {
        error = std::current_exception();
      }
      const uint64_t weight = item ? steps_.weight(*item) : 0;
      lock.lock();
      // The slot may have been dropped meanwhile, and even shown past: the
      // item then goes here (outside the lock, as it may remove files).
      if (number < base_ || At(number).state == State::kDropped) {
        lock.unlock();
        item.reset();
        lock.lock();
        continue;
      }
      Slot& done = At(number);
      done.item = std::move(item);
      done.error = error;
      done.state = State::kPrepared;
      done.prepared_at = std::chrono::steady_clock::now();
      held_bytes_ += weight;
      land_.notify_one();
    }
  }

  void LandOnThread() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A batch is worth its flush once it is full, once nothing more can
      // join it soon (the caller waits for it), or once its first item has
      // waited long enough: the view keeps moving.
      if (!ending_ && next_land_ < base_ + slots_.size() &&
          At(next_land_).state == State::kPrepared) {
        land_.wait_until(lock, At(next_land_).prepared_at + bounds_.batch_age,
                         [this] { return ending_ || ReadyToLand(); });
        if (!ending_ && !ReadyToLand() && !FirstPrepared()) continue;
      } else {
        land_.wait(lock, [this] { return ending_ || ReadyToLand(); });
      }
      if (ending_) return;
      // Every item prepared next in order, up to the first that failed.
      std::vector<Item> batch;
      uint64_t bytes = 0;
      const size_t first = next_land_;
      while (next_land_ < base_ + slots_.size() && batch.size() < batch_limit_ &&
             bytes < bounds_.batch_bytes) {
        Slot& slot = At(next_land_);
        if (slot.state != State::kPrepared || slot.error) break;
        const uint64_t weight = steps_.weight(*slot.item);
        bytes += weight;
        batch.push_back(std::move(*slot.item));
        slot.item.reset();
        slot.state = State::kLanding;
        ++next_land_;
      }
      if (batch.empty()) {
        // The next one failed to prepare: it is shown (raised) at its turn,
        // and nothing after it lands.
        At(next_land_).state = State::kLanded;
        ++next_land_;
        closed_ = true;
        DropUnlandedLocked();
        landed_.notify_one();
        continue;
      }
      landing_ = true;
      batch_limit_ = std::min(2 * batch_limit_, bounds_.batch_items);
      // The caller's wait is answered by this batch; the next one waits to
      // fill again, so that the caller sees it land (and may stop) first.
      caller_waiting_ = false;
      lock.unlock();
      const bool go_on = steps_.land(batch);
      lock.lock();
      landing_ = false;
      held_bytes_ -= bytes;
      for (size_t i = 0; i < batch.size(); ++i) {
        Slot& slot = At(first + i);
        slot.item = std::move(batch[i]);
        slot.state = State::kLanded;
      }
      if (!go_on) {
        closed_ = true;
        DropUnlandedLocked();
      }
      // The caller may be waiting in Add or Drain for these; workers past
      // the bytes bound for the bytes they freed.
      landed_.notify_one();
      if (bytes > 0) work_.notify_all();
    }
  }

  // The caller waits for a batch: what is prepared lands without waiting
  // for more.
  // (At most `poll` long, unless zero.)
  void WaitForLanded(std::unique_lock<std::mutex>& lock,
                     std::chrono::milliseconds poll = std::chrono::milliseconds::zero()) {
    caller_waiting_ = true;
    land_.notify_one();
    if (poll.count() > 0) {
      landed_.wait_for(lock, poll);
    } else {
      landed_.wait(lock);
    }
    caller_waiting_ = false;
  }

  bool FirstPrepared() const {
    return next_land_ < base_ + slots_.size() &&
           slots_[next_land_ - base_].state == State::kPrepared;
  }

  // The items prepared next in order make a batch worth landing now.
  bool ReadyToLand() const {
    if (!FirstPrepared()) return false;
    size_t items = 0;
    uint64_t bytes = 0;
    for (size_t number = next_land_; number < base_ + slots_.size(); ++number) {
      const Slot& slot = slots_[number - base_];
      // A failed one: those before it land first.
      if (slot.state == State::kPrepared && slot.error) return true;
      // One being prepared joins the batch when done (its worker wakes the
      // lander). One not started: it may wait for the bytes this batch
      // frees, or the caller waits for this batch.
      if (slot.state == State::kPreparing) return false;
      if (slot.state != State::kPrepared) {
        return caller_waiting_ || held_bytes_ >= bounds_.bytes_ahead;
      }
      if (++items >= batch_limit_) return true;
      if ((bytes += steps_.weight(*slot.item)) >= bounds_.batch_bytes) return true;
    }
    return caller_waiting_;  // everything added is prepared
  }

  // Shows, in order, every landed item at the front; dropped ones at the
  // front go unseen. Called with the lock held; show runs without it.
  void ShowLandedLocked(std::unique_lock<std::mutex>& lock) {
    while (!slots_.empty() &&
           (slots_.front().state == State::kLanded || slots_.front().state == State::kDropped)) {
      Slot slot = std::move(slots_.front());
      slots_.pop_front();
      ++base_;
      if (next_land_ < base_) next_land_ = base_;
      if (slot.state == State::kDropped || abandoned_) continue;
      lock.unlock();
      if (slot.error) {
        lock.lock();
        abandoned_ = true;
        closed_ = true;
        DropUnlandedLocked();
        lock.unlock();
        std::rethrow_exception(slot.error);
      }
      ++shown_;
      try {
        steps_.show(*slot.item);
      } catch (...) {
        lock.lock();
        abandoned_ = true;
        closed_ = true;
        DropUnlandedLocked();
        throw;
      }
      slot.item.reset();
      lock.lock();
    }
  }

  // Every item not landing or landed is dropped: queued jobs at once,
  // prepared items here (what they hold goes with them), items being
  // prepared when their worker is done.
  void DropUnlandedLocked() {
    for (size_t number = next_land_; number < base_ + slots_.size(); ++number) {
      Slot& slot = At(number);
      if (slot.state == State::kLanding || slot.state == State::kLanded) continue;
      if (slot.state == State::kQueued) --queued_;
      if (slot.state == State::kPrepared && slot.item) held_bytes_ -= steps_.weight(*slot.item);
      slot.state = State::kDropped;
      slot.job.reset();
      slot.item.reset();
    }
  }

  // Everything: the destructor's drop.
  void DropLocked() {
    DropUnlandedLocked();
    for (Slot& slot : slots_) {
      if (slot.state == State::kLanded) {
        slot.item.reset();
        slot.state = State::kDropped;
      }
    }
  }

  Steps<Job, Item> steps_;
  const Bounds bounds_;
  std::mutex mutex_;
  // Each thread waits on its own: workers for jobs, the lander for the next
  // item in order, the caller for landed batches.
  std::condition_variable work_;
  std::condition_variable land_;
  std::condition_variable landed_;
  std::deque<Slot> slots_;
  size_t base_ = 0;       // number of slots_.front()
  size_t next_land_ = 0;  // the next number the lander takes
  size_t queued_ = 0;     // slots waiting for a worker
  uint64_t held_bytes_ = 0;
  bool closed_ = false;          // no more Add: stopped or failed
  bool ending_ = false;          // the destructor: threads end
  bool landing_ = false;         // a batch is landing now
  bool abandoned_ = false;       // a show raised: nothing more is shown
  bool caller_waiting_ = false;  // in Add at a bound, or in Drain
  // The first batches are small (1, 2, 4... items): the first items show at
  // once, and a stop soon after the start still finds most of them waiting.
  size_t batch_limit_ = 1;
  size_t shown_ = 0;
  std::thread lander_;
  std::vector<std::thread> workers_;
};

}  // namespace pipeline
