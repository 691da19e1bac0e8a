#include "platform/framework/aside.h"

#include <QCoreApplication>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/framework/event.h"

namespace fw {
namespace {

struct Aside {
  std::thread thread;
  std::function<void(std::exception_ptr)> done;
  std::exception_ptr failure;
  bool ended = false;
};

std::mutex aside_mutex;
std::list<std::shared_ptr<Aside>> under_way;

// Takes the work that has ended, or all of it, out of the list and waits for its threads.
std::vector<std::shared_ptr<Aside>> TakeEnded(bool all) {
  std::vector<std::shared_ptr<Aside>> taken;
  {
    std::lock_guard<std::mutex> lock(aside_mutex);
    for (auto it = under_way.begin(); it != under_way.end();) {
      if (all || (*it)->ended) {
        taken.push_back(std::move(*it));
        it = under_way.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& aside : taken) {
    if (aside->thread.joinable()) aside->thread.join();
  }
  return taken;
}

void RunDone(const std::vector<std::shared_ptr<Aside>>& ended) {
  for (const auto& aside : ended) {
    auto done = std::move(aside->done);
    if (done) RaiseEvent([&] { done(aside->failure); });
  }
}

}  // namespace

void RunAside(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  auto aside = std::make_shared<Aside>();
  aside->done = std::move(done);
  std::lock_guard<std::mutex> lock(aside_mutex);
  under_way.push_back(aside);
  // The list keeps the object until its thread has been waited for.
  aside->thread = std::thread([self = aside.get(), work = std::move(work)] {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> ended(aside_mutex);
    self->failure = failure;
    self->ended = true;
    // The toolkit outlives the work: the end of the event loop waits for it.
    if (auto* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app, [] { RunDone(TakeEnded(false)); }, Qt::QueuedConnection);
    }
  });
}

void FinishWorkAside() { RunDone(TakeEnded(true)); }

namespace detail {
void EndWorkAside() { TakeEnded(true); }
}  // namespace detail

}  // namespace fw
