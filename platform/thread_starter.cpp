#include "platform/thread_starter.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora::platform {
namespace {

// How long a thread that has run its routine waits for the next one before
// it ends.
constexpr std::chrono::seconds kIdleWait{60};

}  // namespace

// The threads that have run their routine and wait for another.
struct ThreadStarter::IdleThreads {
  // Hands `routine` to a waiting thread; false, `routine` untouched, when
  // none waits.
  bool Hand(std::function<void()>& routine) {
    std::lock_guard lock(mutex);
    if (closing || handed.size() >= waiting) return false;
    handed.push_back(std::move(routine));
    wake.notify_one();
    return true;
  }

  // Waits up to kIdleWait for a routine; empty when none came or the
  // starter is gone.
  std::function<void()> Wait() {
    std::unique_lock lock(mutex);
    ++waiting;
    wake.wait_for(lock, kIdleWait, [this] { return closing || !handed.empty(); });
    --waiting;
    if (handed.empty()) return {};
    std::function<void()> routine = std::move(handed.front());
    handed.pop_front();
    return routine;
  }

  void Close() {
    std::lock_guard lock(mutex);
    closing = true;
    wake.notify_all();
  }

  std::mutex mutex;
  std::condition_variable wake;
  // Never more routines handed than threads waiting to take them.
  std::size_t waiting = 0;
  std::deque<std::function<void()>> handed;
  bool closing = false;
};

ThreadStarter::ThreadStarter() : idle_(std::make_shared<IdleThreads>()) {}

ThreadStarter::~ThreadStarter() { idle_->Close(); }

bool ThreadStarter::Start(std::function<void()> routine) {
  if (idle_->Hand(routine)) return true;
  try {
    std::thread(
        [idle = idle_](std::function<void()> first) {
          for (std::function<void()> next = std::move(first); next; next = idle->Wait()) {
            next();
            // The routine's captures go before the wait, as they would with
            // a thread of its own.
            next = nullptr;
          }
        },
        std::move(routine))
        .detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace velmora::platform
