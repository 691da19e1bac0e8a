#include "platform/desktop/keychain/keyring_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace desktop {
namespace {

// The thread runs only while there are jobs; it ends when the last one has run.
class KeyringQueue {
 public:
  ~KeyringQueue() { Finish(); }

  void Add(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
    // A thread that ran out of jobs earlier no longer needs the lock.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this] { Work(); });
  }

  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
    if (worker_.joinable()) worker_.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Nobody waits for its outcome.
      }
      job = nullptr;
      lock.lock();
    }
    running_ = false;
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
  std::thread worker_;
};

KeyringQueue& Queue() {
  static KeyringQueue queue;
  return queue;
}

}  // namespace

void RunKeyringJobLater(std::function<void()> job) { Queue().Add(std::move(job)); }

void FinishKeyringJobs() { Queue().Finish(); }

}  // namespace desktop
