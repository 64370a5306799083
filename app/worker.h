// A thread of its own for the window's work that depends on the data (searches, marks, loads and
// exports), so that the window's thread only takes input and draws.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tarivo {

// Runs jobs one after another on one thread, in the order they were posted. Each job is given a
// stop token: cancel() and replace() ask the running job to stop (it checks the token and returns
// early) and drop the jobs that have not started. A job hands its outcome back to the window's
// thread itself, through a queued call to an object that outlives the worker. Destroying the
// worker stops the running job, drops the rest and waits for the thread.
//   Worker searches;
//   searches.replace([=](std::stop_token stop) { post_to_window(search(df, ..., stop)); });
class Worker {
 public:
  using Job = std::function<void(std::stop_token)>;

  Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

  // Queues `job` after the jobs posted before it.
  void post(Job job);
  // Stops the running job, drops the queued ones and queues `job`: the newest request wins.
  void replace(Job job);
  // Stops the running job and drops the queued ones.
  void cancel();

 private:
  void run(std::stop_token quit);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  // The stop source of the job that runs now, or of the next one to run.
  std::stop_source current_;
  std::jthread thread_;
};

}  // namespace tarivo
