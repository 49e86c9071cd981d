// The one task runner of zum and its encoders: tasks start in order, each once, within what the
// hooks admit; their ends are waited for in order; a failure stops what has not started and is
// thrown where the caller waits; with no worker the caller runs them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "archiver/encoders/tasks.h"

namespace zum::encoders {
namespace {

struct RunCase {
  std::size_t count;
  unsigned workers;
  std::size_t at_once;  // what admit lets run together (0: no hook)
  bool caller_works;
};

TEST(OrderedTasks, StartInOrderOnceEachWithinWhatIsAdmitted) {
  const RunCase cases[] = {
      {0, 3, 0, false},  {1, 0, 0, false},  {5, 0, 2, false}, {40, 1, 0, false},
      {40, 3, 2, false}, {40, 8, 3, false}, {40, 8, 0, true}, {7, 2, 1, true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " tasks, " + std::to_string(c.workers) + " workers");
    std::vector<int> runs(c.count, 0);
    std::vector<std::size_t> started;  // under the runner's lock
    std::size_t running = 0, most = 0;
    std::atomic<std::size_t> same_thread{0};
    const std::thread::id caller = std::this_thread::get_id();
    OrderedTasks::Hooks hooks;
    if (c.at_once != 0) hooks.admit = [&](std::size_t) { return running < c.at_once; };
    hooks.start = [&](std::size_t k) {
      started.push_back(k);
      most = std::max(most, ++running);
    };
    hooks.done = [&](std::size_t) { --running; };
    OrderedTasks tasks(
        c.count, c.workers,
        [&](std::size_t k) {
          ++runs[k];
          if (std::this_thread::get_id() == caller) ++same_thread;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        },
        hooks, c.caller_works);
    for (std::size_t k = 0; k < c.count; ++k) {
      tasks.wait(k);
      EXPECT_EQ(runs[k], 1) << k;
    }
    tasks.wait_all();
    EXPECT_EQ(runs, std::vector<int>(c.count, 1));
    std::vector<std::size_t> in_order(c.count);
    for (std::size_t k = 0; k < c.count; ++k) in_order[k] = k;
    EXPECT_EQ(started, in_order);
    // The caller runs what no worker could (and whatever admit says then, one at a time).
    if (c.workers == 0) {
      EXPECT_EQ(same_thread, c.count);
    }
    if (c.at_once != 0) {
      EXPECT_LE(most, c.at_once);
    }
  }
}

TEST(OrderedTasks, AFailureStopsWhatHasNotStartedAndIsThrownWhereTheCallerWaits) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    // The hooks run under the runner's lock: once task 3 is done (failed), nothing starts.
    bool failed = false;
    std::size_t started_after = 0;
    OrderedTasks::Hooks hooks;
    hooks.start = [&](std::size_t) { started_after += failed ? 1 : 0; };
    hooks.done = [&](std::size_t k) { failed = failed || k == 3; };
    OrderedTasks tasks(
        100, workers,
        [&](std::size_t k) {
          if (k == 3) throw std::runtime_error("task 3");
        },
        hooks);
    EXPECT_THROW(tasks.wait_all(), std::runtime_error);
    EXPECT_TRUE(failed);
    EXPECT_EQ(started_after, 0u);
  }
}

TEST(RunTasks, EveryTaskOnceForEveryThreadCount) {
  for (unsigned threads : {0u, 1u, 2u, 7u, 64u}) {
    std::vector<std::atomic<int>> runs(33);
    run_tasks(runs.size(), threads, [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k], 1) << threads << " " << k;
  }
  EXPECT_THROW(run_tasks(10, 3,
                         [](std::size_t k) {
                           if (k == 5) throw std::invalid_argument("five");
                         }),
               std::invalid_argument);
  EXPECT_GE(available_cores(), 1u);
  EXPECT_EQ(resolve_threads(3), 3u);
  EXPECT_EQ(resolve_threads(0), available_cores());
}

}  // namespace
}  // namespace zum::encoders
