// The poll health display: the state and texts alone, then the real window
// polling loopback pages with its real cycles.
#include "app/poll_health.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "platform/critical_section.h"
#include "platform/message_box.h"
#include "tests/app/cycle_test_support.h"
#include "tests/web/http_test_util.h"
#include "text/gbk_codec.h"

namespace velmora {
namespace {

using cycle_test::Gbk;

// Upper bound for every wait on real polling cycles. QTest::qWaitFor returns false once it runs
// out, which fails the ASSERT or EXPECT that wraps it.
constexpr int kPatienceMs = 60000;

// The outcome is given as UTF-8 and stored as GBK, the form reports hold. The fixed default start
// time and duration let the tooltip tests compute the texts they expect.
PollReport Report(PollResult result, const std::string& outcomeUtf8,
                  std::int64_t startedUtcMs = 1'700'000'000'000, std::int64_t durationMs = 42) {
  PollReport report;
  report.result = result;
  report.outcome = Gbk(outcomeUtf8);
  report.startedUtcMs = startedUtcMs;
  report.durationMs = durationMs;
  return report;
}

// toStdString yields UTF-8, so shown texts can be compared with the UTF-8 literals in this file.
std::string Utf8(const QString& text) { return text.toStdString(); }

// ---- The state alone -----------------------------------------------------

TEST(PollHealthTest, StateFollowsPollingAndTheLastReport) {
  enum Step { kStart, kStop, kComplete, kFailed };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    PollHealthState state;
    int complete;
    int failed;
  };
  // Counts restart only when polling starts from a stopped state. For {kStart, kFailed, kStop,
  // kStart}, the second start gives kIdle with 0 and 0, while a start while running keeps
  // kComplete with 1 and 0. A report after a stop is still counted, but the state stays kStopped.
  const Case cases[] = {
      {"nothing yet", {}, PollHealthState::kIdle, 0, 0},
      {"stopped before ever starting", {kStop}, PollHealthState::kIdle, 0, 0},
      {"started, no poll yet", {kStart}, PollHealthState::kIdle, 0, 0},
      {"complete poll", {kStart, kComplete}, PollHealthState::kComplete, 1, 0},
      {"failed poll", {kStart, kFailed}, PollHealthState::kFailing, 0, 1},
      {"the last poll decides", {kStart, kFailed, kComplete}, PollHealthState::kComplete, 1, 1},
      {"and back", {kStart, kComplete, kComplete, kFailed}, PollHealthState::kFailing, 2, 1},
      {"stopped", {kStart, kComplete, kStop}, PollHealthState::kStopped, 1, 0},
      {"a poll ending after the stop stays stopped",
       {kStart, kComplete, kStop, kFailed}, PollHealthState::kStopped, 1, 1},
      {"a new start counts afresh", {kStart, kFailed, kStop, kStart}, PollHealthState::kIdle, 0, 0},
      {"starting while running changes nothing",
       {kStart, kComplete, kStart}, PollHealthState::kComplete, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh PollHealth for each case, so no state carries over between cases.
    PollHealth health;
    for (Step step : c.steps) {
      if (step == kStart) health.SetPolling(true);
      if (step == kStop) health.SetPolling(false);
      if (step == kComplete) health.Record(Report(PollResult::kComplete, "200 OK"));
      // kNoSkus stands for any failed result here; only complete versus failed decides the state.
      if (step == kFailed) health.Record(Report(PollResult::kNoSkus, "页面中没有找到SKU"));
    }
    const PollHealthSnapshot snapshot = health.Snapshot();
    EXPECT_EQ(snapshot.State(), c.state);
    EXPECT_EQ(snapshot.completeSinceStart, c.complete);
    EXPECT_EQ(snapshot.failedSinceStart, c.failed);
  }
}

// The view hears of a poll only when the state (the colour) changes: polls
// that leave it as it was cost the window's thread nothing.
TEST(PollHealthTest, TheViewIsRefreshedOnlyWhenTheStateChanges) {
  PollHealth health;
  QObject view;
  int refreshes = 0;
  // The view lives on the test thread. A refresh requested from another thread runs only when
  // posted events are delivered, which the loop below relies on.
  health.AttachView(&view, [&refreshes] { ++refreshes; });
  health.SetPolling(true);  // on the view's thread: at once
  // The start itself causes one refresh even though the state stays kIdle.
  EXPECT_EQ(refreshes, 1);
  // Expected refresh counts: the first complete poll moves idle to complete (2), and the next two
  // leave it (2). The first kNoSkus moves to failing (3), the second leaves it (3), and the last
  // complete moves back (4).
  const std::vector<PollResult> polls = {PollResult::kComplete, PollResult::kComplete,
                                         PollResult::kComplete, PollResult::kNoSkus,
                                         PollResult::kNoSkus, PollResult::kComplete};
  // Cycles report from their own threads; each poll's refresh runs before
  // the next poll comes.
  std::vector<int> seen;
  for (const PollResult result : polls) {
    std::thread cycle([&health, result] { health.Record(Report(result, "x")); });
    // Joining makes sure Record has finished, so any refresh it posted is already queued when
    // sendPostedEvents runs.
    cycle.join();
    QCoreApplication::sendPostedEvents();
    seen.push_back(refreshes);
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 2, 2, 3, 3, 4}));
  // The view is declared after health, so it is destroyed first; detaching here keeps health from
  // reaching it afterwards.
  health.DetachView();
}

TEST(PollHealthTest, ColoursTellTheStatesApart) {
  const QColor idle = HealthColour(PollHealthState::kIdle);
  const QColor complete = HealthColour(PollHealthState::kComplete);
  const QColor failing = HealthColour(PollHealthState::kFailing);
  const QColor stopped = HealthColour(PollHealthState::kStopped);
  EXPECT_FALSE(idle.isValid()) << "idle keeps the style's own background";
  EXPECT_NE(complete, failing);
  EXPECT_NE(complete, stopped);
  EXPECT_NE(failing, stopped);
  // Black text stays readable on each.
  for (const QColor& colour : {complete, failing, stopped}) EXPECT_GT(colour.lightness(), 180);
}

TEST(PollHealthTest, ToolTipsTellTimeDurationOutcomeAndCounts) {
  const std::int64_t started = 1'700'000'000'000;
  // fromMSecsSinceEpoch gives local time, so the expected texts hold in any time zone.
  const std::string clock =
      Utf8(QDateTime::fromMSecsSinceEpoch(started).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  PollHealth health;
  EXPECT_EQ(Utf8(HealthToolTip(health.Snapshot())), "尚未开始轮询");
  EXPECT_TRUE(SkuListToolTip(health.Snapshot()).isEmpty()) << "no rows were read yet";

  health.SetPolling(true);
  EXPECT_EQ(Utf8(HealthToolTip(health.Snapshot())),
            "已开始轮询，等待第一次结果\n自开始以来：成功 0 次，失败 0 次");

  // The complete poll starts 5 s earlier than `clock`. The texts below show `clock`, so they
  // describe the later, failed poll, while the counts include both polls.
  health.Record(Report(PollResult::kComplete, "200 OK", started - 5000));
  health.Record(Report(PollResult::kFetchFailed, "711 发送请求失败!", started, 1234));
  EXPECT_EQ(Utf8(HealthToolTip(health.Snapshot())),
            "轮询出错：上次没有读到库存\n上次轮询：" + clock +
                "（本机时钟），用时 1234 毫秒\n结果：711 发送请求失败!\n"
                "自开始以来：成功 1 次，失败 1 次");
  // The list tooltip names the last poll's start time and adds that poll's outcome as a second
  // line when it did not complete.
  EXPECT_EQ(Utf8(SkuListToolTip(health.Snapshot())),
            "这些行读取于 " + clock + "（本机时钟）\n那次轮询没有读完：711 发送请求失败!");

  // A complete poll removes the list tooltip's second line and brings the counts to 2 and 1.
  health.Record(Report(PollResult::kComplete, "200 OK", started, 7));
  EXPECT_EQ(Utf8(HealthToolTip(health.Snapshot())),
            "轮询正常：上次读到了每个SKU的库存\n上次轮询：" + clock +
                "（本机时钟），用时 7 毫秒\n结果：200 OK\n自开始以来：成功 2 次，失败 1 次");
  EXPECT_EQ(Utf8(SkuListToolTip(health.Snapshot())), "这些行读取于 " + clock + "（本机时钟）");

  health.SetPolling(false);
  // The first 15 bytes are five three-byte UTF-8 characters, the stopped heading. The rest of the
  // text is checked in the window test below.
  EXPECT_EQ(Utf8(HealthToolTip(health.Snapshot())).substr(0, 15), "轮询已停止");
  EXPECT_EQ(Utf8(SkuListToolTip(health.Snapshot())),
            "这些行读取于 " + clock + "（本机时钟）\n轮询已停止，这些行不再更新");
}

TEST(PollHealthTest, AServersLongStatusTextIsCutShort) {
  PollHealth health;
  // 5000 characters of status text. Polling was never started, so only the cut is tested here.
  health.Record(Report(PollResult::kHttpStatus, "404 " + std::string(5000, 'x')));
  const QString tip = HealthToolTip(health.Snapshot());
  EXPECT_LT(tip.size(), 400);
  EXPECT_TRUE(tip.contains(QStringLiteral("404 xxx")));
  // U+2026 is the ellipsis that marks where the text was cut.
  EXPECT_TRUE(tip.contains(QChar(0x2026)));
}

// ---- The real window ------------------------------------------------------

// The page of the worked example: two SKUs with their stock.
std::string CompletePage() {
  // skuMap comes before salesProp, with stock 5 for SKU 111 and 7 for SKU 222. The name of SKU 111
  // is the text the SKU cell test expects first.
  return Gbk("<title>红蓝两色</title>skuMap\":{\"a\":{\"stock\":5,\"skuId\":\"111\"},"
             "\"b\":{\"stock\":7,\"skuId\":\"222\"}},\"salesProp\":["
             "{\"names\":\"红色\",\"skuId\":\"111\"},{\"names\":\"蓝色\",\"skuId\":\"222\"}]");
}

// One window polling with the real cycles, a loopback clock and a scratch
// run directory.
struct PollingWindow {
  platform::MessageBoxService messageBox;
  platform::CriticalSection lock;
  cycle_test::ClockSite clock;
  std::filesystem::path runDirectory = std::filesystem::temp_directory_path();
  // window is declared last, so it is destroyed before the message box, lock and clock it was
  // given; the destructor body runs before any of them.
  std::unique_ptr<MainWindow> window;

  // follower, when given, receives each poll report; the last test uses it.
  explicit PollingWindow(PollReportSink follower = {}) {
    window = std::make_unique<MainWindow>(WindowDependencies{
        .messageBox = messageBox,
        .listLock = lock,
        .checkForUpdate = [](const UpdateEnvironment&) {},
        .clockUrl = clock.Url(),
        .runDirectory = runDirectory,
        .endApplication = [] {},
        .pollReportSink = std::move(follower),
    });
    // Queues four OK answers, so message boxes shown during a test are answered rather than left
    // waiting.
    for (int i = 0; i < 4; ++i) messageBox.QueueAnswer(platform::MessageBoxService::kAnsweredOk);
  }

  ~PollingWindow() {
    window->时钟1().SetPeriod(0);
    window->时钟2().SetPeriod(0);
    // Both timers are stopped, and the wait lasts until no cycle is in flight, so no cycle thread
    // reports into a window being destroyed.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->CyclesInFlight() == 0; }, kPatienceMs));
  }

  template <typename T>
  T* Find(const char* name) const {
    // findChild returns null for an unknown name, and the accessors below dereference the result
    // directly.
    return window->findChild<T*>(QString::fromUtf8(name));
  }
  QLineEdit& LastTotalBox() const { return *Find<QLineEdit>("编辑框2"); }
  QTableView& SkuList() const { return *Find<QTableView>("超级列表框1"); }

  void SetText(const char* box, const std::string& text) {
    QLineEdit* edit = Find<QLineEdit>(box);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Select, delete, then type, as a user would, so the edit's own signals fire as they do for
    // real input.
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  void Click(const char* name) { QTest::mouseClick(Find<QWidget>(name), Qt::LeftButton); }

  // Polls `url` every 50 ms until the window shows `polls` reports.
  bool PollUntilShown(const std::string& url, int polls) {
    SetText("编辑框1", url);
    SetText("编辑框3", "50");
    Click("按钮1");
    return QTest::qWaitFor(
        [this, polls] {
          const PollHealthSnapshot health = window->Health();
          return health.completeSinceStart + health.failedSinceStart >= polls &&
                 LastTotalBox().palette().color(QPalette::Base) ==
                     ShownColour(health.State());
        },
        kPatienceMs);
  }

  // The background 编辑框2 should have in `state`.
  QColor ShownColour(PollHealthState state) const {
    const QColor colour = HealthColour(state);
    // An invalid colour, the idle case, means the box keeps the window palette's Base colour.
    return colour.isValid() ? colour : window->palette().color(QPalette::Base);
  }
};

// What the tooltip says, as plain text, when the mouse rests on `widget`
// at `point` (its own coordinates).
QString ShownToolTip(QWidget& widget, QPoint point) {
  // A ToolTip help event, as a resting mouse sends. The shown text can be rich text, so it goes
  // through QTextDocument to plain text, and it is hidden so the next call starts fresh.
  QHelpEvent help(QEvent::ToolTip, point, widget.mapToGlobal(point));
  QApplication::sendEvent(&widget, &help);
  QTextDocument shown;
  shown.setHtml(QToolTip::text());
  QToolTip::hideText();
  return shown.toPlainText();
}
QString BoxToolTip(PollingWindow& w) {
  return ShownToolTip(w.LastTotalBox(), w.LastTotalBox().rect().center());
}
// Over the list's empty part, below its rows.
QString ListToolTip(PollingWindow& w) {
  QWidget& viewport = *w.SkuList().viewport();
  // Two pixels in from the bottom-right corner stays inside the viewport and below the two rows
  // the complete page fills.
  return ShownToolTip(viewport, viewport.rect().bottomRight() - QPoint(2, 2));
}

TEST(WindowHealthTest, LastTotalBoxShowsHowTheLastPollWentUntilStopped) {
  cycle_test::PageSite complete;
  complete.SetPage(CompletePage());
  cycle_test::PageSite notFound;
  notFound.SetPage("<html>no such item</html>", "404 Not Found");
  cycle_test::PageSite noSkus;
  noSkus.SetPage("<html><title>x</title>nothing for sale</html>");
  // Nothing listens on RefusedPort, so the fetch fails with the 711 outcome.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/item";

  struct Case {
    const char* name;
    std::string url;
    PollHealthState state;
    const char* outcome;  // in the tooltip, as the poll reported it
    const char* counts;
    const char* skuListLine;
  };
  const Case cases[] = {
      {"complete poll", complete.Url(), PollHealthState::kComplete, "结果：200 OK",
       "成功 1 次，失败 0 次", "这些行读取于 "},
      {"refused connection", refused, PollHealthState::kFailing, "结果：711 发送请求失败!",
       "成功 0 次，失败 1 次", "那次轮询没有读完：711 发送请求失败!"},
      {"404 page", notFound.Url(), PollHealthState::kFailing, "结果：404 Not Found",
       "成功 0 次，失败 1 次", "那次轮询没有读完：404 Not Found"},
      {"page without SKUs", noSkus.Url(), PollHealthState::kFailing, "结果：页面中没有找到SKU",
       "成功 0 次，失败 1 次", "那次轮询没有读完：页面中没有找到SKU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollingWindow w;
    // Before any poll, the box shows the idle background.
    EXPECT_EQ(w.LastTotalBox().palette().color(QPalette::Base),
              w.ShownColour(PollHealthState::kIdle));
    // Only the first poll: stop the timer the moment it has been seen, so
    // the counts are exact.
    ASSERT_TRUE(w.PollUntilShown(c.url, 1));
    // Stopping the timer at once keeps later polls from changing the state; the wait and
    // processEvents then deliver the last refresh before checking.
    w.window->时钟1().SetPeriod(0);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.window->CyclesInFlight() == 0; }, kPatienceMs));
    QCoreApplication::processEvents();
    const PollHealthSnapshot health = w.window->Health();
    EXPECT_EQ(health.State(), c.state);
    EXPECT_EQ(w.LastTotalBox().palette().color(QPalette::Base), w.ShownColour(c.state));
    const std::string tip = Utf8(BoxToolTip(w));
    EXPECT_NE(tip.find(c.outcome), std::string::npos) << tip;
    EXPECT_NE(tip.find("上次轮询："), std::string::npos) << tip;
    EXPECT_NE(tip.find("毫秒"), std::string::npos) << tip;
    // Further polls may have ended before the timer stopped.
    if (health.completeSinceStart + health.failedSinceStart == 1) {
      EXPECT_NE(tip.find(c.counts), std::string::npos) << tip;
    }
    const std::string listTip = Utf8(ListToolTip(w));
    EXPECT_NE(listTip.find(c.skuListLine), std::string::npos) << listTip;

    // 停止: grey, and both tooltips say the display is no longer live.
    w.Click("按钮2");
    EXPECT_EQ(w.window->Health().State(), PollHealthState::kStopped);
    EXPECT_EQ(w.LastTotalBox().palette().color(QPalette::Base),
              w.ShownColour(PollHealthState::kStopped));
    // rfind with position 0 finds only a match at the very start, so this checks the prefix.
    EXPECT_EQ(Utf8(BoxToolTip(w)).rfind("轮询已停止", 0), 0u);
    EXPECT_NE(Utf8(BoxToolTip(w)).find(c.outcome), std::string::npos)
        << "the last poll stays in view";
    EXPECT_NE(Utf8(ListToolTip(w)).find("轮询已停止，这些行不再更新"),
              std::string::npos);
  }
}

TEST(WindowHealthTest, EveryWayOfStoppingShowsTheStoppedState) {
  cycle_test::PageSite site;
  site.SetPage(CompletePage());
  struct Case {
    const char* name;
    std::function<void(PollingWindow&)> stop;
  };
  // The "abc" period cannot be read as a number, so clicking 按钮1 stops polling instead of
  // restarting it.
  const Case cases[] = {
      {"停止", [](PollingWindow& w) { w.Click("按钮2"); }},
      {"开始 with the period abc", [](PollingWindow& w) {
         w.SetText("编辑框3", "abc");
         w.Click("按钮1");
       }},
      {"a click on 单选框1", [](PollingWindow& w) { w.Click("单选框1"); }},
      {"a click on 单选框2", [](PollingWindow& w) { w.Click("单选框2"); }},
      {"a click into the address box", [](PollingWindow& w) { w.Click("编辑框1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollingWindow w;
    ASSERT_TRUE(w.PollUntilShown(site.Url(), 1));
    ASSERT_EQ(w.window->Health().State(), PollHealthState::kComplete);
    c.stop(w);
    // A period of 0 is how a stopped 时钟1 shows.
    EXPECT_EQ(w.window->时钟1().Period(), 0);
    EXPECT_EQ(w.window->Health().State(), PollHealthState::kStopped);
    EXPECT_EQ(w.LastTotalBox().palette().color(QPalette::Base),
              w.ShownColour(PollHealthState::kStopped));
    EXPECT_NE(Utf8(ListToolTip(w)).find("轮询已停止"), std::string::npos);
  }
}

TEST(WindowHealthTest, SkuCellToolTipAddsWhenTheRowsWereRead) {
  cycle_test::PageSite site;
  site.SetPage(CompletePage());
  PollingWindow w;
  w.window->show();
  // visualRect needs a shown, laid-out view to give the cell's real place.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
  ASSERT_TRUE(w.PollUntilShown(site.Url(), 1));
  QTableView& list = w.SkuList();
  // The complete page has two SKUs, so two rows mark that the list was filled.
  ASSERT_TRUE(QTest::qWaitFor([&list] { return list.model()->rowCount() == 2; }, kPatienceMs));
  const QRect cell = list.visualRect(list.model()->index(0, 0));
  QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(list.viewport(), &help);
  QTextDocument shown;
  shown.setHtml(QToolTip::text());
  const std::string tip = Utf8(shown.toPlainText());
  // The tooltip starts with the cell's own text, the first SKU's name, followed by the line saying
  // when the rows were read.
  EXPECT_EQ(tip.rfind("红色", 0), 0u) << "the cell's own text first: " << tip;
  EXPECT_NE(tip.find("这些行读取于"), std::string::npos) << tip;
  QToolTip::hideText();
}

TEST(WindowHealthTest, FollowerHearsEveryReportAfterTheHealthDisplay) {
  cycle_test::PageSite site;
  site.SetPage(CompletePage());
  std::mutex mutex;
  std::vector<std::int64_t> heard;
  std::atomic<int> healthBehind{0};
  MainWindow* window = nullptr;
  PollingWindow w([&](const PollReport& report) {
    // On the cycle's thread: the health already holds this very report.
    const PollHealthSnapshot health = window->Health();
    // The follower runs on the cycle's thread. A health snapshot without this report's start time
    // means the health display had not yet recorded it.
    if (!health.lastPoll || health.lastPoll->startedUtcMs != report.startedUtcMs) ++healthBehind;
    // The mutex guards `heard` against reports arriving from different cycle threads.
    std::lock_guard guard(mutex);
    heard.push_back(report.startedUtcMs);
  });
  // Set after construction but before polling starts, so the follower never reads a null window.
  window = w.window.get();
  ASSERT_TRUE(w.PollUntilShown(site.Url(), 3));
  w.Click("按钮2");
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.window->CyclesInFlight() == 0; }, kPatienceMs));
  const PollHealthSnapshot health = w.window->Health();
  std::lock_guard guard(mutex);
  // One entry heard for each counted poll means the follower got every report.
  EXPECT_EQ(static_cast<int>(heard.size()), health.completeSinceStart + health.failedSinceStart);
  EXPECT_EQ(healthBehind.load(), 0);
}

}  // namespace
}  // namespace velmora
