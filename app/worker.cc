/*
 * Worker keeps one thread that sleeps on the condition variable until a job is queued, takes the
 * front job and the current stop token under the mutex, then runs the job outside the lock.
 * replace() and cancel() stop the current source and swap in a fresh one. WindowMailbox gathers
 * calls under its mutex and runs them in one batch on its own thread.
 */
#include "app/worker.h"

#include <QMetaObject>
#include <utility>

namespace tarivo {

Worker::Worker() : thread_([this](std::stop_token quit) { run(std::move(quit)); }) {}

Worker::~Worker() {
  // Clearing the queue first lets the wait below see an empty queue with quit requested, so the
  // thread ends.
  cancel();
  thread_.request_stop();
  thread_.join();
}

void Worker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Worker::replace(Job job) {
  {
    std::lock_guard lock(mutex_);
    current_.request_stop();
    // A fresh source gives the next job a token that is not yet stopped.
    current_ = std::stop_source();
    jobs_.clear();
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Worker::cancel() {
  std::lock_guard lock(mutex_);
  current_.request_stop();
  current_ = std::stop_source();
  jobs_.clear();
}

void Worker::run(std::stop_token quit) {
  for (;;) {
    Job job;
    std::stop_token stop;
    {
      std::unique_lock lock(mutex_);
      // Returns false only once quit is requested while the queue is empty.
      if (!wake_.wait(lock, quit, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      stop = current_.get_token();
    }
    // Runs unlocked, so post(), replace() and cancel() can act while a job runs.
    job(stop);
  }
}

void WindowMailbox::post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // By name, so that Qt makes the queued call itself.
  QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void WindowMailbox::deliver() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    // Swapping the calls out and running them unlocked lets a call post again; those calls wait
    // for the next delivery.
    calls.swap(calls_);
  }
  for (std::function<void()>& call : calls) call();
}

}  // namespace tarivo
