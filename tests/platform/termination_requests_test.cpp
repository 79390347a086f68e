// Termination signals become calls on the GUI thread, from its event loop,
// and the handlers that were there before come back afterwards.
#include "platform/termination_requests.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace velmora::platform {
namespace {

// Upper bound for anything that must happen; never a speed expectation.
constexpr int kPatienceMs = 10000;

// Runs the event loop until `done` holds or the patience runs out.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(kPatienceMs);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return done();
}

// Sets a signal's handler for the length of a test and restores it after.
class HandlerForTest {
 public:
  HandlerForTest(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_, &action, &previous_);
  }
  ~HandlerForTest() { sigaction(signal_, &previous_, nullptr); }
  HandlerForTest(const HandlerForTest&) = delete;
  HandlerForTest& operator=(const HandlerForTest&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

std::atomic<int> g_earlierHandlerCalls{0};
void EarlierHandler(int /*signal*/) { g_earlierHandlerCalls.fetch_add(1); }

bool IsIgnored(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

TEST(TerminationRequestsTest, EachSignalBecomesOneCallOnTheGuiThread) {
  struct Case {
    int signal;
    bool fromAnotherThread;
  };
  const Case cases[] = {
      {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false},
      // A signal sent to the process may land on any thread, a cycle's say.
      {SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) +
                 (c.fromAnotherThread ? " from another thread" : ""));
    int calls = 0;
    bool onGuiThread = false;
    TerminationRequests requests([&calls, &onGuiThread] {
      ++calls;
      onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // Without the handler the signal would end this test program.
    ASSERT_TRUE(requests.Watching());

    if (c.fromAnotherThread) {
      std::thread([&c] { pthread_kill(pthread_self(), c.signal); }).join();
    } else {
      ASSERT_EQ(raise(c.signal), 0);
    }
    EXPECT_EQ(calls, 0) << "called from the signal handler, not the event loop";
    ASSERT_TRUE(ProcessEventsUntil([&calls] { return calls > 0; }));
    EXPECT_TRUE(onGuiThread);
    // Once answered, nothing is left to answer.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(calls, 1);
  }
}

TEST(TerminationRequestsTest, SignalsInARowAreAnsweredAtLeastOnce) {
  int calls = 0;
  TerminationRequests requests([&calls] { ++calls; });
  ASSERT_TRUE(requests.Watching());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_EQ(raise(SIGINT), 0);
  ASSERT_TRUE(ProcessEventsUntil([&calls] { return calls > 0; }));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 4);
}

TEST(TerminationRequestsTest, TheEarlierHandlersComeBackAfterwards) {
  const HandlerForTest earlier(SIGTERM, EarlierHandler);
  g_earlierHandlerCalls = 0;
  {
    int calls = 0;
    TerminationRequests requests([&calls] { ++calls; });
    ASSERT_TRUE(requests.Watching());
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(ProcessEventsUntil([&calls] { return calls > 0; }));
    EXPECT_EQ(g_earlierHandlerCalls, 0) << "the earlier handler still ran";
  }
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(g_earlierHandlerCalls, 1);
}

TEST(TerminationRequestsTest, ASignalIgnoredAtStartStaysIgnored) {
  // As under `nohup`, which starts the program with SIGHUP ignored.
  const HandlerForTest ignored(SIGHUP, SIG_IGN);
  int calls = 0;
  TerminationRequests requests([&calls] { ++calls; });
  ASSERT_TRUE(requests.Watching());
  EXPECT_TRUE(IsIgnored(SIGHUP));
  ASSERT_EQ(raise(SIGHUP), 0);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(calls, 0);
}

TEST(TerminationRequestsTest, OnlyOneObjectWatchesAtATime) {
  int firstCalls = 0;
  int secondCalls = 0;
  {
    TerminationRequests first([&firstCalls] { ++firstCalls; });
    ASSERT_TRUE(first.Watching());
    const TerminationRequests second([&secondCalls] { ++secondCalls; });
    EXPECT_FALSE(second.Watching());
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(ProcessEventsUntil([&firstCalls] { return firstCalls > 0; }));
    EXPECT_EQ(secondCalls, 0);
  }
  // Once the first is gone, a new one watches again.
  const TerminationRequests third([] {});
  EXPECT_TRUE(third.Watching());
}

}  // namespace
}  // namespace velmora::platform
