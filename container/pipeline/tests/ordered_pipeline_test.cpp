// The pipeline both runs go through: items come back in the order added,
// only on the caller's thread and only once landed; the bounds hold however
// the steps' times fall; a stop or a failure ends the run at once and drops
// (destroys) what had not landed.
#include "container/pipeline/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pipeline {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the steps saw, for the checks; counts of items alive and in flight.
struct Record {
  std::atomic<int> alive{0};      // items that exist (prepared, not yet destroyed)
  std::atomic<int> in_flight{0};  // added and not yet shown
  std::atomic<int> most_in_flight{0};
  std::atomic<int> landed_items{0};
  std::atomic<int> batches{0};
  std::vector<int> shown;         // caller's thread only
  std::vector<int> landed_order;  // landing thread only
  std::thread::id show_thread;
  bool shown_before_landing = false;  // a show of an item not yet landed
  bool shown_off_thread = false;
};

// An item that counts itself alive, so that a test sees which were dropped.
struct Item {
  Item(int n, Record& r) : number(n), record(&r) { ++record->alive; }
  Item(Item&& other) noexcept
      : number(other.number), record(std::exchange(other.record, nullptr)), landed(other.landed) {}
  Item& operator=(Item&& other) noexcept {
    if (record) --record->alive;
    number = other.number;
    landed = other.landed;
    record = std::exchange(other.record, nullptr);
    return *this;
  }
  ~Item() {
    if (record) --record->alive;
  }
  int number;
  Record* record;
  bool landed = false;
};

struct Timing {
  int prepare_us_max = 0;  // random in [0, max]
  int land_us_max = 0;
};

Steps<int, Item> RecordingSteps(Record& record, Timing timing, int fail_prepare_at = -1,
                                int fail_land_at = -1) {
  auto random_pause = [](int max_us) {
    if (max_us <= 0) return;
    thread_local std::mt19937 random(std::random_device{}());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (max_us + 1)));
  };
  Steps<int, Item> steps;
  steps.prepare = [&record, timing, fail_prepare_at, random_pause](int& number) {
    random_pause(timing.prepare_us_max);
    if (number == fail_prepare_at) throw std::runtime_error("prepare " + std::to_string(number));
    return Item(number, record);
  };
  steps.land = [&record, timing, fail_land_at, random_pause](std::vector<Item>& batch) {
    random_pause(timing.land_us_max);
    ++record.batches;
    bool go_on = true;
    for (Item& item : batch) {
      record.landed_order.push_back(item.number);
      if (item.number == fail_land_at) go_on = false;
      item.landed = true;
      ++record.landed_items;
    }
    return go_on;
  };
  steps.show = [&record](Item& item) {
    if (!item.landed) record.shown_before_landing = true;
    if (std::this_thread::get_id() != record.show_thread) record.shown_off_thread = true;
    record.shown.push_back(item.number);
    --record.in_flight;
  };
  return steps;
}

Bounds SmallBounds(size_t ahead) {
  Bounds bounds;
  bounds.workers = 4;
  bounds.ahead = ahead;
  bounds.batch_items = 5;
  return bounds;
}

// Adds 0..count-1, tracking what is in flight.
void AddAll(OrderedPipeline<int, Item>& run, Record& record, int count) {
  for (int i = 0; i < count; ++i) {
    const int now = ++record.in_flight;
    int most = record.most_in_flight;
    while (now > most && !record.most_in_flight.compare_exchange_weak(most, now)) {
    }
    if (!run.Add(i)) {
      --record.in_flight;
      break;
    }
  }
}

std::vector<int> Iota(int count) {
  std::vector<int> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) numbers[static_cast<size_t>(i)] = i;
  return numbers;
}

TEST(OrderedPipelineTest, ShowsEveryItemOnceInOrderOnTheCallersThreadAfterItLanded) {
  // Workers finishing out of order, landings slow or quick against them.
  const struct {
    const char* name;
    Timing timing;
    size_t ahead;
  } kCases[] = {
      {"quick steps", {0, 0}, 8},
      {"prepare out of order", {2000, 0}, 8},
      {"slow landing", {100, 3000}, 8},
      {"one ahead", {300, 300}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Record record;
    record.show_thread = std::this_thread::get_id();
    {
      OrderedPipeline<int, Item> run(RecordingSteps(record, c.timing), SmallBounds(c.ahead));
      AddAll(run, record, 300);
      run.Drain();
      EXPECT_EQ(run.shown(), 300u);
    }
    EXPECT_EQ(record.shown, Iota(300));
    EXPECT_EQ(record.landed_order, Iota(300));
    EXPECT_FALSE(record.shown_before_landing);
    EXPECT_FALSE(record.shown_off_thread);
    EXPECT_LE(record.most_in_flight, static_cast<int>(c.ahead) + 1);  // +1: the one being added
    EXPECT_LE(record.batches, 300);
    EXPECT_EQ(record.alive, 0);
  }
}

TEST(OrderedPipelineTest, BatchesGrowWhileALandingIsSlowAndStayWithinTheirBound) {
  Record record;
  record.show_thread = std::this_thread::get_id();
  Bounds bounds = SmallBounds(64);
  bounds.batch_items = 16;
  Steps<int, Item> steps = RecordingSteps(record, {0, 0});
  std::vector<size_t> sizes;
  steps.land = [&](std::vector<Item>& batch) {
    sizes.push_back(batch.size());
    std::this_thread::sleep_for(milliseconds(5));  // a flush
    for (Item& item : batch) item.landed = true;
    return true;
  };
  {
    OrderedPipeline<int, Item> run(std::move(steps), bounds);
    AddAll(run, record, 400);
    run.Drain();
  }
  EXPECT_EQ(record.shown, Iota(400));
  size_t most = 0;
  for (const size_t size : sizes) most = std::max(most, size);
  EXPECT_EQ(most, 16u);
  EXPECT_LT(sizes.size(), 100u) << "one flush per few items, not per item";
}

TEST(OrderedPipelineTest, BytesPreparedAndNotLandedStayBounded) {
  Record record;
  record.show_thread = std::this_thread::get_id();
  Bounds bounds = SmallBounds(1000);
  bounds.bytes_ahead = 10'000;
  Steps<int, Item> steps = RecordingSteps(record, {0, 0});
  std::atomic<int64_t> held{0}, most{0};
  steps.prepare = [&](int& number) {
    const int64_t now = held += 1000;
    int64_t seen = most;
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    return Item(number, record);
  };
  steps.weight = [](const Item&) { return uint64_t{1000}; };
  steps.land = [&](std::vector<Item>& batch) {
    std::this_thread::sleep_for(milliseconds(2));
    held -= static_cast<int64_t>(1000 * batch.size());
    for (Item& item : batch) item.landed = true;
    return true;
  };
  {
    OrderedPipeline<int, Item> run(std::move(steps), bounds);
    AddAll(run, record, 300);
    run.Drain();
  }
  EXPECT_EQ(record.shown, Iota(300));
  // The bound, plus what the workers had started when it was reached.
  EXPECT_LE(most, 10'000 + 1000 * (static_cast<int64_t>(bounds.workers) + 1));
}

// A stop with thousands of jobs still to come takes effect at once: the
// batch landing is finished and shown, nothing after it lands, and every
// item prepared and not landed is dropped.
TEST(OrderedPipelineTest, AStopAmongTwentyThousandJobsEndsAtOnce) {
  Record record;
  record.show_thread = std::this_thread::get_id();
  Bounds bounds = SmallBounds(64);
  bounds.batch_items = 32;
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    std::this_thread::sleep_for(milliseconds(150));
    stop = true;
  });
  Clock::time_point asked, ended;
  {
    OrderedPipeline<int, Item> run(RecordingSteps(record, {1000, 20000}), bounds);
    for (int i = 0; i < 20000; ++i) {
      if (stop) {
        asked = Clock::now();
        run.Stop();
        break;
      }
      ASSERT_TRUE(run.Add(i));
    }
    ended = Clock::now();
    EXPECT_FALSE(run.Add(20000)) << "a stopped run takes no more";
  }
  asker.join();
  ASSERT_NE(asked, Clock::time_point()) << "the run ended before the stop";
  EXPECT_LT(ended - asked, milliseconds(200));
  ASSERT_GT(record.shown.size(), 0u);
  ASSERT_LT(record.shown.size(), 20000u);
  EXPECT_EQ(record.shown, Iota(static_cast<int>(record.shown.size())));
  EXPECT_EQ(record.landed_order, record.shown) << "everything landed is shown, nothing more lands";
  EXPECT_EQ(record.alive, 0);
}

TEST(OrderedPipelineTest, AFailureShowsWhatCameBeforeItThenEndsTheRun) {
  const struct {
    const char* name;
    int fail_prepare_at;
    int fail_land_at;
    int shown;  // items shown before the failure surfaces
  } kCases[] = {
      {"prepare raises", 37, -1, 37},
      {"a batch fails to land", -1, 37, -1},  // its whole batch is shown
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Record record;
    record.show_thread = std::this_thread::get_id();
    bool raised = false;
    {
      OrderedPipeline<int, Item> run(
          RecordingSteps(record, {500, 500}, c.fail_prepare_at, c.fail_land_at), SmallBounds(16));
      try {
        AddAll(run, record, 200);
        run.Drain();
      } catch (const std::runtime_error& error) {
        raised = true;
        EXPECT_EQ(std::string(error.what()), "prepare 37");
      }
      EXPECT_FALSE(run.Add(1000)) << "a failed run takes no more";
    }
    EXPECT_EQ(raised, c.fail_prepare_at >= 0);
    const int shown = static_cast<int>(record.shown.size());
    if (c.shown >= 0) {
      EXPECT_EQ(shown, c.shown);
    } else {
      EXPECT_GT(shown, 37);
      EXPECT_LE(shown, 37 + 5);  // the rest of the failed batch
    }
    EXPECT_EQ(record.shown, Iota(shown));
    for (const int number : record.landed_order) EXPECT_LT(number, std::max(shown, 38));
    EXPECT_EQ(record.alive, 0);
  }
}

// A show that raises (the export's failed file) ends the run there: the
// caller sees the exception, and nothing after it is shown or kept.
TEST(OrderedPipelineTest, AShowThatRaisesEndsTheRunAndDropsTheRest) {
  Record record;
  record.show_thread = std::this_thread::get_id();
  Steps<int, Item> steps = RecordingSteps(record, {200, 200});
  steps.show = [&](Item& item) {
    if (item.number == 20) throw std::runtime_error("show 20");
    record.shown.push_back(item.number);
  };
  {
    OrderedPipeline<int, Item> run(std::move(steps), SmallBounds(16));
    EXPECT_THROW(
        {
          for (int i = 0; i < 500; ++i) run.Add(i);
          run.Drain();
        },
        std::runtime_error);
    EXPECT_FALSE(run.Add(1000));
  }
  EXPECT_EQ(record.shown, Iota(20));
  EXPECT_EQ(record.alive, 0);
}

// A stop asked while the last items land (all handed over, none waiting
// for room) still takes effect: the caller asks between batches.
TEST(OrderedPipelineTest, AStopAskedWhileDrainingDropsWhatIsNotLanding) {
  Record record;
  record.show_thread = std::this_thread::get_id();
  Bounds bounds = SmallBounds(256);
  bounds.batch_items = 8;
  bool stopped = false;
  {
    OrderedPipeline<int, Item> run(RecordingSteps(record, {1000, 5000}), bounds);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(run.Add(i));
    stopped = run.DrainUnless([&] { return !record.shown.empty(); });
  }
  EXPECT_TRUE(stopped);
  ASSERT_GT(record.shown.size(), 0u);
  EXPECT_LT(record.shown.size(), 200u);
  EXPECT_EQ(record.shown, Iota(static_cast<int>(record.shown.size())));
  EXPECT_EQ(record.landed_order, record.shown);
  EXPECT_EQ(record.alive, 0);
}

// Drain is a barrier: after it, nothing added before is still on its way,
// and the run goes on (the optimizer handles a link alone this way).
TEST(OrderedPipelineTest, DrainLandsAndShowsEverythingAddedAndTheRunGoesOn) {
  Record record;
  record.show_thread = std::this_thread::get_id();
  OrderedPipeline<int, Item> run(RecordingSteps(record, {300, 300}), SmallBounds(16));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(run.Add(i));
  run.Drain();
  EXPECT_EQ(record.shown, Iota(50));
  EXPECT_EQ(record.alive, 0);
  for (int i = 50; i < 60; ++i) ASSERT_TRUE(run.Add(i));
  run.Drain();
  EXPECT_EQ(record.shown, Iota(60));
}

}  // namespace
}  // namespace pipeline
