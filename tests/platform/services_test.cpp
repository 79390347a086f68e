/*
 * Tests ReplaceFileAtomically, RunDirectoryPath, RunProgram and Timer. The file tests share a
 * fixture that gives each test its own scratch directory. Timer tests check that SetPeriod
 * restarts only on a change of positive period and stops on zero or less. Ticks reach the handler
 * only through the GUI thread's event loop.
 */
#include "platform/services.h"
#include "tests/support/scratch_directory.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/timer.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

using velmora::testing::ReadWholeFile;

class FileServicesTest : public ::testing::Test {
 protected:
  velmora::testing::ScratchDirectory scratch_;
  // This reference binds to the scratch path only because scratch_ is declared first.
  const fs::path& directory_ = scratch_.path();
};

// What the file-writing tests checked before the program wrote its files
// through ReplaceFileAtomically alone: every byte as given, zeros too, an
// empty content, and the record file's own name.
TEST_F(FileServicesTest, ReplaceFileAtomicallyWritesEveryByteUnderANonAsciiName) {
  struct Case {
    const char* name;
    std::string_view content;
  };
  const Case cases[] = {
      {"zero bytes kept", std::string_view("a\0b", 3)},
      {"empty content", ""},
  };
  const fs::path path = directory_ / fs::path(u8"记录.ini");
  {
    // The old content is longer than the new, so a write that failed to truncate would leave a
    // tail behind.
    std::ofstream(path) << "old content that is longer";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ReplaceFileAtomically(path, c.content));
    EXPECT_EQ(ReadWholeFile(path), c.content);
  }
  // The single directory entry keeps its non-ASCII name intact.
  EXPECT_EQ(fs::directory_iterator(directory_)->path().filename(), fs::path(u8"记录.ini"));
}

TEST_F(FileServicesTest, ReplaceFileAtomicallyReplacesWholeContentOrKeepsOld) {
  const fs::path path = directory_ / "record.ini";
  ASSERT_TRUE(ReplaceFileAtomically(path, ("first, longer line")));
  EXPECT_EQ(ReadWholeFile(path), "first, longer line");
  ASSERT_TRUE(ReplaceFileAtomically(path, ("second")));
  EXPECT_EQ(ReadWholeFile(path), "second");
  // An empty path and a path whose parent directory is missing both fail.
  EXPECT_FALSE(ReplaceFileAtomically({}, ("x")));
  EXPECT_FALSE(ReplaceFileAtomically(directory_ / "missing" / "r.ini", ("x")));
  // Only the file itself is left: no temporary beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

TEST(RunDirectoryTest, IsTheExecutablesDirectoryWithoutTrailingSeparator) {
  const fs::path expected = fs::path(
      QCoreApplication::applicationDirPath().toStdU16String());
  EXPECT_EQ(RunDirectoryPath(), expected);
  // A trailing separator would leave an empty last part.
  EXPECT_TRUE(RunDirectoryPath().has_filename());
}

TEST_F(FileServicesTest, RunProgramStartsDetachedOrReportsFailure) {
  EXPECT_FALSE(RunProgram(""));
  EXPECT_FALSE(RunProgram((directory_ / "no-such-program").string()));
  const fs::path marker = directory_ / "ran";
  // With true, the marker is read as soon as the call returns, so the command has already finished
  // by then.
  ASSERT_TRUE(RunProgram("sh -c \"echo ok > '" + marker.string() + "'\"", true));
  EXPECT_EQ(ReadWholeFile(marker), "ok\n");
  const fs::path detachedMarker = directory_ / "detached";
  ASSERT_TRUE(RunProgram("sh -c \"echo ok > '" + detachedMarker.string() + "'\""));
  // Without the flag the program runs on its own, so the test polls for up to 30 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(detachedMarker); }, 30000));
}

TEST(TimerTest, PeriodRuleStartsRestartsOnlyOnChangeAndStops) {
  struct Step {
    int period;
    bool restarted;
    int periodAfter;
  };
  // Zero or negative leaves the timer stopped with period 0, and repeating a period does not
  // restart it. For example, 500 then 500 returns false and leaves the start count at 1.
  const Step steps[] = {
      {0, false, 0},      {-5, false, 0},   {500, true, 500},  {500, false, 500},
      {1000, true, 1000}, {1000, false, 1000}, {0, false, 0},  {1000, true, 1000},
      {-1, false, 0},
  };
  int ticks = 0;
  Timer timer([&ticks] { ++ticks; });
  int expectedStarts = 0;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++) + ": period " + std::to_string(step.period));
    EXPECT_EQ(timer.SetPeriod(step.period), step.restarted);
    EXPECT_EQ(timer.Period(), step.periodAfter);
    if (step.restarted) ++expectedStarts;
    EXPECT_EQ(timer.StartCount(), expectedStarts);
  }
  EXPECT_EQ(ticks, 0) << "no event loop ran, so nothing ticked";
}

TEST(TimerTest, TicksCallTheHandlerOnTheGuiThread) {
  int ticks = 0;
  bool onGuiThread = true;
  const auto gui = std::this_thread::get_id();
  Timer timer([&] {
    ++ticks;
    onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
  });
  timer.SetPeriod(1);
  // qWaitFor runs the event loop, which is what lets the 1 ms timer tick.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 30000));
  // Stopping the timer before returning keeps any late tick from touching the locals captured by
  // reference.
  timer.SetPeriod(0);
  EXPECT_TRUE(onGuiThread);
}

}  // namespace
}  // namespace velmora::platform
