// The sales analysis window, offscreen, on ledgers written by the ledger's
// own writer: the per-SKU table for each range (a sell-out, a restock, a
// gap and an earlier run among the rows), the CSV bytes, switching runs, and
// a sale recorded by a real poll cycle showing up while the window is open.
#include "app/sales_analysis_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/monitor_controls.h"
#include "app/poll_cycles.h"
#include "app/sales_record.h"
#include "platform/critical_section.h"
#include "platform/qt_text.h"
#include "tests/app/cycle_test_support.h"
#include "tests/ledger/ledger_test_support.h"

namespace velmora {
namespace {

using ledger::testing::Gbk;
using ledger::testing::TestPoll;

constexpr int kPatienceMs = 60000;

// 2026-03-<day> hour:minute in China time (UTC+8, no daylight saving).
std::int64_t China(int day, int hour, int minute) {
  constexpr std::int64_t kMarchFirstUtcMs = 1'772'323'200'000;  // 2026-03-01T00:00Z
  return kMarchFirstUtcMs + (day - 1) * analysis::kDayMs + (hour - 8) * analysis::kHourMs +
         minute * 60'000LL;
}

// "Now" for every test: 2026-03-10 12:00 China time.
const std::int64_t kNow = China(10, 12, 0);
constexpr char kItemA[] = "http://127.0.0.1:9/item-a";
constexpr char kItemB[] = "http://127.0.0.1:9/item-b";

// The window's times are local: the tests fix the zone before Qt reads it.
class ChinaTime : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("TZ", "Asia/Shanghai");
    tzset();
  }
};
const auto* const kChinaTime = ::testing::AddGlobalTestEnvironment(new ChinaTime);

struct Step {
  std::int64_t utcMs;
  // SKU stocks; empty for a failed poll.
  std::vector<TestPoll::Sku> skus;
};

// One program instance watching `url` through `steps`, written by the
// ledger's own writer.
void WriteRun(const std::filesystem::path& file, std::int64_t processId, const char* url,
              const std::vector<Step>& steps) {
  ledger::testing::TestClock clock;
  ledger::Ledger writer(file, ledger::testing::TestInstance(processId), clock.Options());
  for (const Step& step : steps) {
    TestPoll poll;
    poll.utcMs = step.utcMs;
    poll.url = url;
    poll.title = Gbk("演示商品");
    poll.complete = !step.skus.empty();
    poll.outcome = poll.complete ? "200 OK" : Gbk("711 发送请求失败!");
    for (TestPoll::Sku sku : step.skus) {
      sku.name = Gbk(sku.name);
      poll.skus.push_back(sku);
    }
    writer.Record(poll.Record());
    clock.Advance(60'000);
  }
}

// Four runs: item A ten days ago, three days ago and today, item B
// yesterday. Today's run has a sale, a gap of two failed polls, a sell-out,
// a restock, and a pause of nearly three hours without polls.
void WriteFixture(const std::filesystem::path& file) {
  const auto skus = [](double red, double blue, std::optional<double> black = {}) {
    std::vector<TestPoll::Sku> list = {{"111", "红色", red}, {"222", "蓝色", blue}};
    if (black) list.push_back({"333", "黑色,\"限量\"", *black});
    return list;
  };
  WriteRun(file, 1, kItemA, {{China(1, 10, 0), skus(20, 5)}, {China(1, 10, 1), skus(15, 5)}});
  WriteRun(file, 2, kItemA,
           {{China(7, 10, 0), skus(10, 5)}, {China(7, 10, 1), skus(8, 5)},
            {China(7, 10, 2), skus(8, 5)}});
  WriteRun(file, 3, kItemB,
           {{China(9, 15, 0), {{"999", "白色", 50}}}, {China(9, 15, 1), {{"999", "白色", 41}}}});
  WriteRun(file, 4, kItemA,
           {{China(10, 9, 0), skus(7, 5, 2)},
            {China(10, 9, 1), skus(6, 5, 2)},
            {China(10, 9, 2), {}},
            {China(10, 9, 3), {}},
            {China(10, 9, 4), skus(4, 5, 0)},
            {China(10, 9, 5), skus(4, 20, 0)},
            {China(10, 11, 55), skus(3, 20, 0)}});
}

// Each row of the table as it reads, by SKU: name | stock | sold | restocks
// | sold out.
std::map<std::string, std::string> Table(SalesAnalysisWindow& window) {
  auto* view = window.findChild<QTableView*>(QStringLiteral("skuTable"));
  const QAbstractItemModel* model = view->model();
  std::map<std::string, std::string> rows;
  for (int row = 0; row < model->rowCount(); ++row) {
    const auto cell = [&](int column) {
      return model->index(row, column).data().toString().toStdString();
    };
    rows[cell(1)] = cell(0) + " | " + cell(2) + " | " + cell(3) + " | " + cell(4) + " | " + cell(5);
  }
  return rows;
}

std::string LabelText(SalesAnalysisWindow& window, const char* name) {
  return window.findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
}

class SalesAnalysisWindowTest : public ::testing::Test {
 protected:
  SalesAnalysisWindowTest() { WriteFixture(file_); }

  std::unique_ptr<SalesAnalysisWindow> Open(std::shared_ptr<PollLedger> pollLedger = {}) {
    return std::make_unique<SalesAnalysisWindow>(
        AnalysisDependencies{file_, std::move(pollLedger), [] { return kNow; }});
  }

  ledger::testing::ScratchDirectory scratch_;
  std::filesystem::path file_ = scratch_.LedgerFile();
};

TEST_F(SalesAnalysisWindowTest, ShowsTheNewestRunsTableForEachRange) {
  const std::string kSoldOut = "2026-03-10 09:04:00";
  struct Case {
    const char* button;
    std::map<std::string, std::string> rows;
  };
  const Case cases[] = {
      // Today's run only: the gap makes no sale, 6 -> 4 across it is 2.
      {"rangeThisRun",
       {{"111", "红色 | 3 | 4 | 0 | "},
        {"222", "蓝色 | 20 | 0 | 1 | "},
        {"333", "黑色,\"限量\" | 0 | 2 | 0 | " + kSoldOut}}},
      {"rangeToday",
       {{"111", "红色 | 3 | 4 | 0 | "},
        {"222", "蓝色 | 20 | 0 | 1 | "},
        {"333", "黑色,\"限量\" | 0 | 2 | 0 | " + kSoldOut}}},
      // Three days ago item A sold 2 of 111; item B is another item.
      {"rangeSevenDays",
       {{"111", "红色 | 3 | 6 | 0 | "},
        {"222", "蓝色 | 20 | 0 | 1 | "},
        {"333", "黑色,\"限量\" | 0 | 2 | 0 | " + kSoldOut}}},
      {"rangeAll",
       {{"111", "红色 | 3 | 11 | 0 | "},
        {"222", "蓝色 | 20 | 0 | 1 | "},
        {"333", "黑色,\"限量\" | 0 | 2 | 0 | " + kSoldOut}}},
  };
  auto window = Open();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(window->windowTitle().toStdString(), "销售分析");
  for (const Case& c : cases) {
    QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(c.button)),
                      Qt::LeftButton);
    EXPECT_EQ(Table(*window), c.rows) << c.button;
  }
  EXPECT_EQ(window->lastError(), "");
}

TEST_F(SalesAnalysisWindowTest, HeaderCountsTheRunsPollsAndGaps) {
  auto window = Open();
  EXPECT_EQ(LabelText(*window, "itemLabel"), kItemA);
  EXPECT_EQ(LabelText(*window, "titleLabel"), "演示商品");
  EXPECT_EQ(LabelText(*window, "watchLabel"),
            "2026-03-10 09:00:00 起，自动库存 · 完整轮询 5 次 · 空缺 2 次");
  EXPECT_EQ(LabelText(*window, "lastPollLabel"), "2026-03-10 11:55:00 · 200 OK");
  // The failed polls and the pause without polls are the gaps; the chart
  // ends at the last poll, five minutes ago.
  const std::vector<analysis::Gap> expected = {
      {China(10, 9, 2), China(10, 9, 4), Gbk("711 发送请求失败!"), 2},
      {China(10, 9, 5), China(10, 11, 55), {}, 0}};
  EXPECT_EQ(window->analysis().Gaps(), expected);
  EXPECT_EQ(window->analysis().end(), China(10, 11, 55));
  // The one restock, as a mark however wide its column.
  const analysis::SalesAnalysis& a = window->analysis();
  for (const int columns : {1, 10, 1000}) {
    const std::vector<analysis::Restock> marks = a.RestockMarks(a.from(), a.end(), columns);
    ASSERT_EQ(marks.size(), 1u) << columns;
    EXPECT_EQ(marks[0].utcMs, China(10, 9, 5));
    EXPECT_EQ(marks[0].units, 15);
    EXPECT_EQ(a.rows()[static_cast<std::size_t>(marks[0].row)].sku, "222");
  }
}

TEST_F(SalesAnalysisWindowTest, SwitchesToAnEarlierRunAndBack) {
  auto window = Open();
  auto* runs = window->findChild<QComboBox*>(QStringLiteral("runBox"));
  ASSERT_EQ(runs->count(), 4);
  // Newest first: today's run of item A, then item B's.
  runs->setCurrentIndex(1);
  EXPECT_EQ(LabelText(*window, "itemLabel"), kItemB);
  EXPECT_EQ(Table(*window), (std::map<std::string, std::string>{{"999", "白色 | 41 | 9 | 0 | "}}));
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("rangeAll")), Qt::LeftButton);
  EXPECT_EQ(LabelText(*window, "itemLabel"), kItemB);
  EXPECT_EQ(Table(*window), (std::map<std::string, std::string>{{"999", "白色 | 41 | 9 | 0 | "}}));
  // Item A's run of three days ago, with its own stock.
  runs->setCurrentIndex(2);
  EXPECT_EQ(LabelText(*window, "itemLabel"), kItemA);
  EXPECT_EQ(Table(*window)["111"], "红色 | 8 | 11 | 0 | ");
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("rangeThisRun")),
                    Qt::LeftButton);
  EXPECT_EQ(Table(*window),
            (std::map<std::string, std::string>{{"111", "红色 | 8 | 2 | 0 | "},
                                                {"222", "蓝色 | 5 | 0 | 0 | "}}));
  EXPECT_FALSE(window->analysis().following());
  runs->setCurrentIndex(0);
  EXPECT_TRUE(window->analysis().following());
  EXPECT_EQ(Table(*window)["111"], "红色 | 3 | 4 | 0 | ");
}

TEST_F(SalesAnalysisWindowTest, ExportsTheTableAndTheChangesAsUtf8Csv) {
  auto window = Open();
  ASSERT_TRUE(window->ExportTableCsv(scratch_.path() / "table.csv"));
  ASSERT_TRUE(window->ExportChangesCsv(scratch_.path() / "changes.csv"));
  ASSERT_TRUE(window->ExportChartPng(scratch_.path() / "chart.png"));
  // Sorted as the table shows it: most sold first.
  EXPECT_EQ(ledger::testing::ReadWholeFile(scratch_.path() / "table.csv"),
            "\xEF\xBB\xBF"
            "SKU名称,SKU,当前库存,销量,补货次数,补货数量,售罄时间\r\n"
            "红色,111,3,4,0,0,\r\n"
            "\"黑色,\"\"限量\"\"\",333,0,2,0,0,2026-03-10T09:04:00+08:00\r\n"
            "蓝色,222,20,0,1,15,\r\n");
  EXPECT_EQ(ledger::testing::ReadWholeFile(scratch_.path() / "changes.csv"),
            "\xEF\xBB\xBF"
            "时间,网络时间,SKU,SKU名称,类型,变化前库存,变化后库存,变化,运行\r\n"
            "2026-03-10T09:00:00+08:00,,111,红色,出现,,7,,4\r\n"
            "2026-03-10T09:00:00+08:00,,222,蓝色,出现,,5,,4\r\n"
            "2026-03-10T09:00:00+08:00,,333,\"黑色,\"\"限量\"\"\",出现,,2,,4\r\n"
            "2026-03-10T09:01:00+08:00,,111,红色,销售,7,6,-1,4\r\n"
            "2026-03-10T09:04:00+08:00,,111,红色,销售,6,4,-2,4\r\n"
            "2026-03-10T09:04:00+08:00,,333,\"黑色,\"\"限量\"\"\",销售,2,0,-2,4\r\n"
            "2026-03-10T09:05:00+08:00,,222,蓝色,补货,5,20,15,4\r\n"
            "2026-03-10T11:55:00+08:00,,111,红色,销售,4,3,-1,4\r\n");
  const std::string png = ledger::testing::ReadWholeFile(scratch_.path() / "chart.png");
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(SalesAnalysisWindowTest, TickedSkusGetTheirOwnLineWithinThePointBudget) {
  auto window = Open();
  EXPECT_TRUE(window->SetTicked("111", true));
  EXPECT_TRUE(window->SetTicked("333", true));
  EXPECT_FALSE(window->SetTicked("999", true));  // item B's
  auto* view = window->findChild<QTableView*>(QStringLiteral("skuTable"));
  int checked = 0;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    checked += view->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
  }
  EXPECT_EQ(checked, 2);
  EXPECT_GT(window->ChartPointCount(), 0);
  window->ShowHourly(true);
  EXPECT_GT(window->ChartPointCount(), 0);
}

// Thousands of sales of two ticked SKUs: drawn point for point the three
// lines would take 10,000 points; the chart keeps within its budget.
TEST(SalesAnalysisWindowBudgetTest, ManySalesAreDrawnWithinThePointBudget) {
  ledger::testing::ScratchDirectory scratch;
  constexpr int kPolls = 2500;
  std::vector<Step> steps;
  for (int i = 0; i < kPolls; ++i) {
    const double red = 10'000 - (i + 1) / 2;
    const double blue = 10'000 - i / 2;
    steps.push_back({China(10, 9, 0) + i * 2'000, {{"111", "红色", red}, {"222", "蓝色", blue}}});
  }
  WriteRun(scratch.LedgerFile(), 1, kItemA, steps);
  SalesAnalysisWindow window(
      AnalysisDependencies{scratch.LedgerFile(), nullptr, [] { return kNow; }});
  ASSERT_EQ(window.analysis().Sold().Total(), kPolls - 1);
  EXPECT_TRUE(window.SetTicked("111", true));
  EXPECT_TRUE(window.SetTicked("222", true));
  EXPECT_GT(window.ChartPointCount(), 0);
  EXPECT_LE(window.ChartPointCount(), SalesAnalysisWindow::kLinePointBudget);
}

TEST(SalesAnalysisWindowEmptyTest, AnEmptyOrMissingLedgerShowsNoRunsAndNoError) {
  ledger::testing::ScratchDirectory scratch;
  SalesAnalysisWindow window(
      AnalysisDependencies{scratch.LedgerFile(), nullptr, [] { return kNow; }});
  EXPECT_EQ(window.analysis().header().runId, 0);
  EXPECT_TRUE(Table(window).empty());
  EXPECT_TRUE(window.ExportTableCsv(scratch.path() / "table.csv"));
}

// ---- Live: real poll cycles against a loopback page -------------------------

std::string ItemPage(int red, int blue) {
  return cycle_test::Gbk("<title>演示商品</title>skuMap\":{\"a\":{\"stock\":" + std::to_string(red) +
                         ",\"skuId\":\"111\"},\"b\":{\"stock\":" + std::to_string(blue) +
                         ",\"skuId\":\"222\"}},\"salesProp\":[{\"names\":\"红色\",\"skuId\":\"111\"},"
                         "{\"names\":\"蓝色\",\"skuId\":\"222\"}]");
}

TEST(SalesAnalysisLiveTest, ASaleRecordedByACycleAppearsInTheOpenWindow) {
  cycle_test::ScratchDirectory scratch;
  cycle_test::PageSite shop;
  cycle_test::ClockSite clock;
  MonitorState state;
  platform::CriticalSection lock;
  lock.Create();
  state.编辑框1.SetText(shop.Url());
  auto pollLedger = std::make_shared<PollLedger>(
      scratch.path(), ledger::InstanceInfo{1, "test-host", 42, SalesRecordPath(scratch.path())});
  const auto salesRecord = std::make_shared<SalesRecordFile>(SalesRecordPath(scratch.path()));
  const auto cycle = [&] {
    RunAutoStockCycle(CycleEnvironment{state.Controls(), lock, clock.Url(),
                                       PollLedger::SinkOf(pollLedger), salesRecord});
  };

  // Opened before the ledger file exists.
  SalesAnalysisWindow window(AnalysisDependencies{pollLedger->File(), pollLedger, {}});
  window.show();
  EXPECT_EQ(window.analysis().header().runId, 0);

  shop.SetPage(ItemPage(12, 3));
  cycle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Table(window).size() == 2; }, kPatienceMs));
  EXPECT_EQ(Table(window)["111"], "红色 | 12 | 0 | 0 | ");
  EXPECT_EQ(LabelText(window, "itemLabel"), shop.Url());
  const int loads = window.LoadCount();

  // The cycle runs on its own thread, as the timer's workers do.
  shop.SetPage(ItemPage(9, 3));
  std::thread worker(cycle);
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Table(window)["111"] == "红色 | 9 | 3 | 0 | "; },
                              kPatienceMs));
  // Taken in by reading what was added, not by reading the ledger again.
  EXPECT_EQ(window.LoadCount(), loads);
  EXPECT_EQ(window.analysis().Sold().Total(), 3);
  EXPECT_NE(LabelText(window, "watchLabel").find("完整轮询 2 次"), std::string::npos)
      << LabelText(window, "watchLabel");

  // A failed poll shows at once in the header, before its span is flushed.
  shop.SetUnavailable();
  cycle();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return LabelText(window, "watchLabel").find("空缺 1 次") != std::string::npos; },
      kPatienceMs));
  EXPECT_NE(LabelText(window, "lastPollLabel").find("712"), std::string::npos)
      << LabelText(window, "lastPollLabel");

  // Closed, the window reads nothing for a poll; shown again, it has every
  // poll it missed, still without reading the ledger whole.
  window.hide();
  const int updates = window.UpdatesTaken();
  shop.SetPage(ItemPage(7, 3));
  cycle();
  QTest::qWait(50);
  EXPECT_EQ(window.UpdatesTaken(), updates);
  window.show();
  EXPECT_EQ(Table(window)["111"], "红色 | 7 | 5 | 0 | ");
  EXPECT_EQ(window.LoadCount(), loads);
}

TEST(SalesAnalysisLiveTest, NoticesPostedForAClosedWindowAreDropped) {
  cycle_test::ScratchDirectory scratch;
  auto pollLedger = std::make_shared<PollLedger>(
      scratch.path(), ledger::InstanceInfo{1, "test-host", 42, SalesRecordPath(scratch.path())});
  PollReport report;
  report.url = "http://127.0.0.1:9/item";
  report.result = PollResult::kFetchFailed;
  report.outcome = "711";
  {
    SalesAnalysisWindow window(AnalysisDependencies{pollLedger->File(), pollLedger, {}});
    pollLedger->Follow(report);  // posts a call to the window
  }
  // The window is gone: the posted call must not run, later polls reach no
  // one.
  pollLedger->Follow(report);
  QCoreApplication::processEvents();
  SUCCEED();
}

}  // namespace
}  // namespace velmora
