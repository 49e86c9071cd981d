/*
 * Hands out task indices from one counter under one mutex, to pool threads and to a caller inside
 * wait. Both go through run_next, which drops the lock only around the task itself, then wakes
 * everyone sleeping on the shared condition variable. Completion is kept per index, because tasks
 * start in order but may finish out of it.
 */
#include "archiver/encoders/tasks.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace zum::encoders {

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  // Reached when the affinity call fails, as it does if the kernel's mask is larger than
  // cpu_set_t; hardware_concurrency may return 0, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

OrderedTasks::OrderedTasks(std::size_t count, unsigned workers,
                           std::function<void(std::size_t)> task, Hooks hooks, bool caller_works)
    : count_(count),
      task_(std::move(task)),
      hooks_(std::move(hooks)),
      caller_works_(caller_works),
      done_(count, 0) {
  // As many threads as can be made; with none, the calling thread runs every task.
  try {
    for (std::size_t i = 0; i < std::min<std::size_t>(workers, count); ++i)
      pool_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  }
}

OrderedTasks::~OrderedTasks() {
  // Running tasks are not cut short: the flag only keeps workers from claiming another, and join
  // waits out the rest.
  update([this] { stop_ = true; });
  for (std::thread& t : pool_) t.join();
}

bool OrderedTasks::may_start() const {
  return !stop_ && next_ < count_ && (!hooks_.admit || hooks_.admit(next_));
}

// Runs the next task, the lock held on entry and on return but not while it runs.
void OrderedTasks::run_next(std::unique_lock<std::mutex>& hold) {
  const std::size_t k = next_++;
  ++running_;
  if (hooks_.start) hooks_.start(k);
  hold.unlock();
  std::exception_ptr failure;
  try {
    task_(k);
  } catch (...) {
    failure = std::current_exception();
  }
  hold.lock();
  // A failed task still reaches the done hook and done_, so what start took is given back and its
  // waiters wake.
  if (failure) {
    if (!failure_) failure_ = failure;
    stop_ = true;
  }
  if (hooks_.done) hooks_.done(k);
  done_[k] = 1;
  --running_;
  changed_.notify_all();
}

void OrderedTasks::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return stop_ || next_ >= count_ || may_start(); });
    if (stop_ || next_ >= count_) return;
    run_next(hold);
  }
}

void OrderedTasks::wait(std::size_t k) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (done_[k] != 0) break;
    if (stop_ && k >= next_) {  // never to start: stopped by a failure
      changed_.wait(hold, [&] { return running_ == 0; });
      break;
    }
    // The task run here is next_, not necessarily k: with no pool and next_ at 3, wait(5) runs 3,
    // 4 and 5, checking done_[5] after each.
    if (!stop_ && k >= next_ && (pool_.empty() || (caller_works_ && may_start()))) {
      run_next(hold);
      continue;
    }
    changed_.wait(hold);
  }
  if (failure_) {
    changed_.wait(hold, [&] { return running_ == 0; });
    std::rethrow_exception(failure_);
  }
}

void OrderedTasks::wait_all() {
  if (count_ != 0) wait(count_ - 1);
  // A task before the last may still be failing once the last is done.
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return running_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
}

void run_tasks(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  // The caller counts as one thread, so 4 threads mean 3 workers.
  OrderedTasks tasks(count, threads - 1, task, {}, true);
  tasks.wait_all();
}

}  // namespace zum::encoders
