#include "platform/thread_starter.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace velmora::platform {
namespace {

TEST(ThreadStarterTest, RunsTheRoutineOnAnotherThread) {
  ThreadStarter starter;
  std::atomic<bool> ran{false};
  std::atomic<bool> otherThread{false};
  const auto caller = std::this_thread::get_id();
  ASSERT_TRUE(starter.Start([&] {
    otherThread = std::this_thread::get_id() != caller;
    ran = true;
  }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ran && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ran);
  EXPECT_TRUE(otherThread);
}

// A thread that has run its routine takes the next one, so a poll a few
// times a second does not start a thread each time; a thread still in its
// routine is never handed another, so a routine that blocks (a download that
// hangs) never holds the next one up.
TEST(ThreadStarterTest, ReusesFinishedThreadsButNeverWaitsForABusyOne) {
  ThreadStarter starter;
  const auto waitFor = [](const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return flag.load();
  };
  // The system's thread ids: a thread's library handle is often handed to
  // the next thread made, so it would not tell a new thread from an old one.
  std::mutex mutex;
  std::set<long> threads;
  for (int i = 0; i < 10; ++i) {
    std::atomic<bool> done{false};
    ASSERT_TRUE(starter.Start([&] {
      std::lock_guard lock(mutex);
      threads.insert(static_cast<long>(syscall(SYS_gettid)));
      done = true;
    }));
    ASSERT_TRUE(waitFor(done));
    // The finished thread starts waiting for the next routine.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(threads.size(), 3u) << "ten routines one after another, each on a new thread";

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blockingStarted{false};
  std::atomic<bool> blockingEnded{false};
  ASSERT_TRUE(starter.Start([&blockingStarted, &blockingEnded, released] {
    blockingStarted = true;
    released.wait();
    blockingEnded = true;
  }));
  ASSERT_TRUE(waitFor(blockingStarted));
  std::atomic<bool> nextRan{false};
  ASSERT_TRUE(starter.Start([&] { nextRan = true; }));
  EXPECT_TRUE(waitFor(nextRan)) << "a routine waited for a busy thread";
  release.set_value();
  EXPECT_TRUE(waitFor(blockingEnded));
}

// The threads waiting for a routine belong to their starter: when it goes,
// they end instead of lingering for their minute.
TEST(ThreadStarterTest, WaitingThreadsEndWithTheirStarter) {
  const auto threadCount = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  const auto before = threadCount();
  {
    ThreadStarter starter;
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(starter.Start([&ran] {
        ++ran;
        // Held until all three run, so each has a thread of its own.
        while (ran < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }));
    }
    while (ran < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(threadCount(), before + 3);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadCount() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace velmora::platform
