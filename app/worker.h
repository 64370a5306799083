// A thread of its own for the window's work that depends on the data (searches and marks), and the
// mailbox by which work on other threads hands its outcome to the window's thread, so that the
// window's thread only takes input and draws.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarivo {

// Runs jobs one after another on one thread, in the order they were posted. Each job is given a
// stop token: cancel() and replace() ask the running job to stop (it checks the token and returns
// early) and drop the jobs that have not started. A job hands its outcome back to the window's
// thread itself, through a WindowMailbox that outlives the worker. Destroying the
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

// Hands work from other threads to the thread the object lives on (the window's): post() queues a
// call and asks Qt to run the queue there soon, in order. The calls pass through a standard mutex,
// which a ThreadSanitizer build sees, rather than through Qt's own event queue, which it does not.
// Calls still queued when the object is destroyed are dropped, so a worker that posts must end
// before it.
//   WindowMailbox mailbox;   // on the window's thread
//   mailbox.post([=] { show(result); });   // from a worker
class WindowMailbox : public QObject {
  Q_OBJECT

 public:
  explicit WindowMailbox(QObject* parent = nullptr) : QObject(parent) {}

  // Queues `call` to run on the object's thread. Safe from any thread.
  void post(std::function<void()> call);

 private slots:
  void deliver();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> calls_;
};

}  // namespace tarivo
