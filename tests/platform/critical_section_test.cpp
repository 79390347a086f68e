#include "platform/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that is not blocked to get going; only used to
// show that something did NOT happen, so a slow machine cannot fail it.
constexpr auto kSettle = 100ms;
// Generous bound for something that must happen.
constexpr auto kPatience = 30s;

TEST(CriticalSectionTest, CreateAndDeleteReportWhetherTheLockWasLive) {
  CriticalSection section;
  EXPECT_FALSE(section.IsLive());
  EXPECT_FALSE(section.Delete()) << "delete of a never-created lock";
  EXPECT_TRUE(section.Create());
  EXPECT_TRUE(section.IsLive());
  EXPECT_FALSE(section.Create()) << "second create of a live lock";
  EXPECT_TRUE(section.Delete());
  EXPECT_FALSE(section.IsLive());
  EXPECT_FALSE(section.Delete()) << "second delete";
  EXPECT_TRUE(section.Create()) << "create after delete";
}

TEST(CriticalSectionTest, GuardOnANotLiveLockHoldsNothing) {
  CriticalSection section;
  CriticalSectionGuard guard(section);
  EXPECT_FALSE(guard.OwnsLock());
  // Had the guard taken anything, another thread could not create and take it.
  auto other = std::async(std::launch::async, [&section] {
    section.Create();
    CriticalSectionGuard inner(section);
    return inner.OwnsLock();
  });
  ASSERT_EQ(other.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(other.get());
}

TEST(CriticalSectionTest, IsRecursiveForItsOwner) {
  CriticalSection section;
  section.Create();
  {
    CriticalSectionGuard outer(section);
    CriticalSectionGuard middle(section);
    CriticalSectionGuard inner(section);
    EXPECT_TRUE(inner.OwnsLock());
  }
  auto other = std::async(std::launch::async, [&section] {
    CriticalSectionGuard guard(section);
    return guard.OwnsLock();
  });
  ASSERT_EQ(other.wait_for(kPatience), std::future_status::ready)
      << "the owner's entries were not all released";
  EXPECT_TRUE(other.get());
}

TEST(CriticalSectionTest, ExcludesOtherThreadsUntilReleased) {
  CriticalSection section;
  section.Create();
  auto guard = std::make_unique<CriticalSectionGuard>(section);
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    CriticalSectionGuard waiting(section);
    entered = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(entered) << "a second thread entered a held lock";
  guard.reset();
  waiter.join();
  EXPECT_TRUE(entered);
}

// The window deletes the lock while a cycle holds it and another waits: the
// holder must still be able to leave, the waiter must then get through, and
// newcomers pass without the lock. Run under ASan this also shows that no
// freed memory is touched.
TEST(CriticalSectionTest, DeleteWhileHeldLetsHolderAndWaitersFinish) {
  auto section = std::make_unique<CriticalSection>();
  section->Create();
  std::promise<void> held;
  std::promise<void> release;
  std::atomic<bool> waiterDone{false};

  std::thread holder([&] {
    CriticalSectionGuard guard(*section);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  std::thread waiter([&] {
    CriticalSectionGuard guard(*section);
    waiterDone = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(waiterDone);

  EXPECT_TRUE(section->Delete());
  // A newcomer after the delete goes on without the lock at once, although
  // the retired lock is still held.
  auto newcomer = std::async(std::launch::async, [&] {
    CriticalSectionGuard guard(*section);
    return guard.OwnsLock();
  });
  ASSERT_EQ(newcomer.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(newcomer.get());

  release.set_value();
  holder.join();
  waiter.join();
  EXPECT_TRUE(waiterDone) << "a waiter stayed blocked on the deleted lock";
}

TEST(CriticalSectionTest, RecreatedLockIsIndependentOfTheRetiredOne) {
  CriticalSection section;
  section.Create();
  std::promise<void> held;
  std::promise<void> release;
  std::thread oldOwner([&] {
    CriticalSectionGuard guard(section);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  section.Delete();
  section.Create();
  auto newOwner = std::async(std::launch::async, [&section] {
    CriticalSectionGuard guard(section);
    return guard.OwnsLock();
  });
  ASSERT_EQ(newOwner.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(newOwner.get());
  release.set_value();
  oldOwner.join();
}

}  // namespace
}  // namespace velmora::platform
