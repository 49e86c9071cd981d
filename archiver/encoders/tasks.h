// Work spread over threads, for zum and for the encoders that pack a member in pieces: one
// runner that starts tasks in order and hands their ends over in order, and one count of cores.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zum::encoders {

// The cores this process may run on (its affinity), at least 1.
unsigned available_cores();

// The threads a request for `requested` gives: itself, or for 0 the cores this process may use.
inline unsigned resolve_threads(unsigned requested) {
  return requested != 0 ? requested : available_cores();
}

// Runs task(0) ... task(count - 1) on up to `workers` threads of its own, started in order of
// k, each once the hooks let it; wait(k) returns once task k has run. The hooks run under the
// runner's lock: admit(k) says whether task k (the next to start) may start now, start(k) takes
// what task k holds while it runs and done(k) gives it back. A task that throws stops the
// tasks not yet started; wait throws the first exception again once no task is running. When
// no thread can be made (or none is asked for) wait runs the tasks on the calling thread, in
// order and whatever admit says; with caller_works it always lends the calling thread.
class OrderedTasks {
 public:
  struct Hooks {
    std::function<bool(std::size_t)> admit;
    std::function<void(std::size_t)> start, done;
  };
  OrderedTasks(std::size_t count, unsigned workers, std::function<void(std::size_t)> task,
               Hooks hooks = {}, bool caller_works = false);
  ~OrderedTasks();
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  void wait(std::size_t k);
  void wait_all();
  // Runs change under the lock, then lets waiting tasks look again at whether they may start.
  template <class F>
  void update(F&& change) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      change();
    }
    changed_.notify_all();
  }
  std::size_t threads() const { return pool_.size(); }

 private:
  bool may_start() const;
  void run_next(std::unique_lock<std::mutex>& hold);
  void work();

  const std::size_t count_;
  const std::function<void(std::size_t)> task_;
  const Hooks hooks_;
  const bool caller_works_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<char> done_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> pool_;
};

// Runs task(0) ... task(count - 1) on up to `threads` threads (the calling one among them) and
// returns when all are done; the first exception a task throws is thrown again here. Each task
// must write only its own results, so that which thread runs which task never changes them.
void run_tasks(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

}  // namespace zum::encoders
