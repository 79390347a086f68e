// Whole poll cycles against a loopback item page and a loopback clock.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/monitor_controls.h"
#include "app/network_clock.h"
#include "app/poll_cycles.h"
#include "app/sales_record.h"
#include "app/sku_rows.h"
#include "app/sku_stock_index.h"
#include "platform/critical_section.h"
#include "platform/file_system.h"
#include "tests/app/cycle_test_support.h"
#include "text/date_time.h"
#include "text/gbk_codec.h"
#include "text/markers.h"

namespace velmora {
namespace {

using cycle_test::Gbk;
using Rows = std::vector<std::vector<std::string>>;

// 15 November 1994 08:12:31 GMT, as every sales row of these tests shows it.
const char kClockTime[] = "1994年11月15日16时12分31秒";

// The list's rows in UTF-8, so a failure prints readable text.
Rows RowsOf(const platform::ListViewModel& list) {
  // Reads every cell through Utf8FromGbk, so the list's stored GBK bytes are compared as UTF-8
  // text against the readable literals in the tables below.
  Rows rows;
  for (int r = 0; r < list.RowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < list.ColumnCount(); ++c) row.push_back(Utf8FromGbk(list.Cell(r, c)));
    rows.push_back(row);
  }
  return rows;
}

// Flattens rows into one string such as "[红色|111|12|]" so that EXPECT_EQ prints both tables whole
// on a failure. An empty table reads "(no rows)" rather than an empty string.
std::string Describe(const Rows& rows) {
  std::string text;
  for (const auto& row : rows) {
    text += "[";
    for (std::size_t c = 0; c < row.size(); ++c) text += (c ? "|" : "") + row[c];
    text += "]";
  }
  return text.empty() ? "(no rows)" : text;
}

// The shape of the page in the worked example: the SKU section first, the
// name list after "salesProp".
std::string ExamplePage(int stock111, int stock222) {
  // With ExamplePage(12, 3) the automatic cycle lists two rows with a total of 12 + 3 = 15. The
  // whole text is converted by Gbk before the shop serves it.
  return Gbk("skuMap\":{\"a\":{\"stock\":" + std::to_string(stock111) +
             ",\"skuId\":\"111\"},\"b\":{\"stock\":" + std::to_string(stock222) +
             ",\"skuId\":\"222\"}},\"salesProp\":[{\"names\":\"红色\",\"skuId\":\"111\"},"
             "{\"names\":\"蓝色\",\"skuId\":\"222\"}]");
}

// Stock figures only, for the manual cycle.
std::string StockPage(const std::string& stock111, const std::string& stock222) {
  // Carries no names list and no conversion, because the manual cycle lists identifiers only. The
  // figures are passed as text, so fractions such as "12.5" reach the page unchanged.
  return "<script>var skus = {\"x\":{\"stock\":" + stock111 +
         ",\"skuId\":\"111\"},\"y\":{\"stock\":" + stock222 + ",\"skuId\":\"222\"}};</script>";
}

class PollCycleTest : public ::testing::Test {
 protected:
  // The cycles need a live lock from the start; a later test deletes it to show what a cycle does
  // without one. The shop's URL goes into 编辑框1, and every report carries that address back as
  // report.url.
  PollCycleTest() {
    lock_.Create();
    state_.编辑框1.SetText(shop_.Url());
  }

  // Built fresh on each call, so a record swapped in by RecordIn is the one the next cycle writes
  // to.
  CycleEnvironment Environment() {
    return CycleEnvironment{state_.Controls(), lock_, clock_.Url(),
                            [this](const PollReport& report) {
                              // Reports come under the cycle's lock, which
                              // this test's thread can take too.
                              EXPECT_TRUE(lock_.IsLive());
                              reports_.push_back(report);
                            },
                            salesRecord_};
  }
  // The record file of a run in `directory` from now on.
  void RecordIn(const std::filesystem::path& directory) {
    // Replaces the shared record as well as the directory, because a record opened on the old path
    // would keep writing there.
    runDirectory_ = directory;
    salesRecord_ = std::make_shared<SalesRecordFile>(RecordFile());
  }
  void RunAuto() { RunAutoStockCycle(Environment()); }
  void RunManual() { RunManualStockCycle(Environment()); }

  std::filesystem::path RecordFile() const { return SalesRecordPath(runDirectory_); }

  MonitorState state_;
  platform::CriticalSection lock_;
  cycle_test::PageSite shop_;
  cycle_test::ClockSite clock_;
  cycle_test::ScratchDirectory scratch_;
  // Members initialise in declaration order. scratch_ must come before runDirectory_, and
  // runDirectory_ before salesRecord_, or a path would be read before it is built.
  std::filesystem::path runDirectory_ = scratch_.path();
  std::shared_ptr<SalesRecordFile> salesRecord_ =
      std::make_shared<SalesRecordFile>(SalesRecordPath(runDirectory_));
  // Holds every report passed to the callback, in order. Tests clear it before a poll so they
  // count that poll's reports alone.
  std::vector<PollReport> reports_;
};

// ---- Automatic stock ----------------------------------------------------------

TEST_F(PollCycleTest, AutoCycleWalksThroughSalesRestockAndOutage) {
  struct Poll {
    const char* what;
    bool available;
    int stock111, stock222;
    Rows skuRows;
    std::string lastTotal;
    Rows salesRows;
  };
  // Worked through: 12 + 3 = 15 starts. Then 10 + 3 = 13 logs 15 - 13 = 2, and 17 + 3 = 20 logs 13
  // - 20 = -7. An outage leaves the total and the log as they are, and 20 again logs nothing.
  const Poll polls[] = {
      {"first poll sets the starting point", true, 12, 3,
       {{"红色", "111", "12", ""}, {"蓝色", "222", "3", ""}}, "15", {}},
      {"two sold", true, 10, 3,
       {{"红色", "111", "10", ""}, {"蓝色", "222", "3", ""}}, "13",
       {{kClockTime, "2"}}},
      {"restock shows as a negative sale", true, 17, 3,
       {{"红色", "111", "17", ""}, {"蓝色", "222", "3", ""}}, "20",
       {{kClockTime, "2"}, {kClockTime, "-7"}}},
      {"page unavailable", false, 0, 0, {}, "20", {{kClockTime, "2"}, {kClockTime, "-7"}}},
      {"unchanged total records nothing", true, 17, 3,
       {{"红色", "111", "17", ""}, {"蓝色", "222", "3", ""}}, "20",
       {{kClockTime, "2"}, {kClockTime, "-7"}}},
  };
  // A file left by an earlier run makes way for the first sales event's:
  // it is moved aside, whole, under the time it was last changed.
  std::filesystem::create_directories(runDirectory_);
  { std::ofstream(RecordFile(), std::ios::binary) << "left over\r\nfrom before\r\n"; }
  // Computed before the first cycle, while the old file still has its name and its stamp; after
  // the move it is no longer at RecordFile().
  const std::filesystem::path earlierRun =
      EarlierRunPath(RecordFile(), platform::LocalModificationStamp(RecordFile()));

  // Polls run in order against one fixture, so each row's expectations depend on every poll before
  // it.
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.what);
    if (poll.available) {
      shop_.SetPage(ExamplePage(poll.stock111, poll.stock222));
    } else {
      shop_.SetUnavailable();
    }
    RunAuto();
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框1)), Describe(poll.skuRows));
    EXPECT_EQ(Utf8FromGbk(state_.编辑框2.GetText()), poll.lastTotal);
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框2)), Describe(poll.salesRows));
  }
  // Each sale is one line of two quoted fields ending in CRLF, all in GBK, in the order the sales
  // happened.
  const std::string expectedFile = Gbk(std::string("\"") + kClockTime + "\",\"2\"\r\n\"" +
                                       kClockTime + "\",\"-7\"\r\n");
  EXPECT_EQ(cycle_test::ReadWholeFile(RecordFile()), expectedFile);
  EXPECT_EQ(cycle_test::ReadWholeFile(earlierRun), "left over\r\nfrom before\r\n");
  // Only the two sales asked the clock.
  EXPECT_EQ(clock_.RequestCount(), 2);
}

// The starting-point poll only fills the box. With no sale there is no file and no clock request.
TEST_F(PollCycleTest, AutoCycleFirstPollWritesNoFile) {
  shop_.SetPage(ExamplePage(12, 3));
  RunAuto();
  EXPECT_EQ(state_.编辑框2.GetText(), "15");
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));
  EXPECT_EQ(clock_.RequestCount(), 0);
}

TEST_F(PollCycleTest, AutoCycleEdgeCases) {
  struct Case {
    const char* what;
    std::string lastTotalBefore;
    std::string pageUtf8;
    Rows skuRows;
    std::string lastTotalAfter;
    Rows salesRows;
  };
  // The names may come before the skuMap section, but a figure counts only inside it. An
  // identifier met twice takes its last figure. 12.9 enters the total as 12, so a previous total
  // of 20 logs 20 - 12 = 8.
  const Case cases[] = {
      {"no markers: empty stock, total 0 fills an empty box", "",
       "[{\"names\":\"红色\",\"skuId\":\"111\"}]", {{"红色", "111", "", ""}}, "0", {}},
      {"no markers: total 0 never replaces a number", "15",
       "[{\"names\":\"红色\",\"skuId\":\"111\"}]", {{"红色", "111", "", ""}}, "15", {}},
      {"sold out records nothing", "15",
       "skuMap\":{\"a\":{\"stock\":0,\"skuId\":\"111\"}},\"salesProp\":"
       "[{\"names\":\"红色\",\"skuId\":\"111\"}]",
       {{"红色", "111", "0", ""}}, "15", {}},
      {"an identifier twice takes the last figure", "",
       "skuMap\":{\"a\":{\"stock\":5,\"skuId\":\"111\"},\"x\":{\"stock\":9,\"skuId\":\"111\"}},"
       "\"salesProp\":[{\"names\":\"红色\",\"skuId\":\"111\"}]",
       {{"红色", "111", "9", ""}}, "9", {}},
      {"a name without a figure adds 0", "",
       "skuMap\":{\"a\":{\"stock\":12,\"skuId\":\"111\"}},\"salesProp\":"
       "[{\"names\":\"红色\",\"skuId\":\"111\"},{\"names\":\"蓝色\",\"skuId\":\"999\"}]",
       {{"红色", "111", "12", ""}, {"蓝色", "999", "", ""}}, "12", {}},
      {"names before the section count too", "",
       "{\"list\":[{\"names\":\"红色\",\"skuId\":\"111\"},\n{\"names\":\"蓝色\",\"skuId\":"
       "\"222\"}],\n\"skuMap\":{\";1:2;\":{\"stock\":7,\"skuId\":\"111\"},\";1:3;\":{\"price\":"
       "\"5\",\"stock\":8,\"skuId\":\"222\"}},\"salesProp\":{}}",
       {{"红色", "111", "7", ""}, {"蓝色", "222", "8", ""}}, "15", {}},
      {"a figure only outside the section is not read", "",
       "{\"stock\":4,\"skuId\":\"111\"}skuMap\":{}\"salesProp\":"
       "[{\"names\":\"红色\",\"skuId\":\"111\"}]",
       {{"红色", "111", "", ""}}, "0", {}},
      {"a page without names gives no rows and no total", "15",
       "skuMap\":{\"a\":{\"stock\":12,\"skuId\":\"111\"}},\"salesProp\":[]", {}, "15", {}},
      {"a fraction enters the total by its integer part", "20",
       "skuMap\":{\"a\":{\"stock\":12.9,\"skuId\":\"111\"}},\"salesProp\":"
       "[{\"names\":\"红色\",\"skuId\":\"111\"}]",
       {{"红色", "111", "12.9", ""}}, "12", {{kClockTime, "8"}}},
  };
  // Each case starts from emptied lists and a freshly set total box, so no case depends on the one
  // before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_.超级列表框1.DeleteAllRows();
    state_.超级列表框2.DeleteAllRows();
    // A stale row from an earlier cycle must never survive.
    state_.超级列表框1.SetCell(state_.超级列表框1.AppendRow(), 0, "stale");
    // The box's text before the cycle decides the outcome. Empty means a first poll, which fills
    // the box without a sale; a number is compared with the new total. A total of 0 from a page
    // without markers never overwrites a number.
    state_.编辑框2.SetText(c.lastTotalBefore);
    shop_.SetPage(Gbk(c.pageUtf8));
    RunAuto();
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框1)), Describe(c.skuRows));
    EXPECT_EQ(state_.编辑框2.GetText(), c.lastTotalAfter);
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框2)), Describe(c.salesRows));
  }
}

TEST_F(PollCycleTest, UtfEightPageReadsAsGbk) {
  shop_.SetPage("<html><head><meta charset=utf-8></head>skuMap\":{\"a\":{\"stock\":6,"
                "\"skuId\":\"111\"}},\"salesProp\":[{\"names\":\"红色\",\"skuId\":\"111\"}]");
  // The meta charset makes the cycle convert the page before reading it.
  RunAuto();
  EXPECT_EQ(Describe(RowsOf(state_.超级列表框1)), Describe({{"红色", "111", "6", ""}}));
  // Compares the raw cell bytes without conversion, so the check sees exactly what the list
  // stores.
  EXPECT_EQ(state_.超级列表框1.Cell(0, 0), "\xBA\xEC\xC9\xAB");
}

// ---- Manual stock -------------------------------------------------------------

TEST_F(PollCycleTest, ManualCycleRecordsTheRunningTotal) {
  struct Poll {
    const char* what;
    std::string stock111, stock222;
    Rows skuRows;
    std::string lastTotal;
    Rows salesRows;
  };
  // Each row is id, typed count, page figure, and count minus figure, and the total sums the last
  // column. 100 - 37 + 100 - 40 = 123 starts. A figure of 36 gives 64 + 60 = 124, logged as 124
  // itself rather than the difference of 1. Stock back at 100 totals 0, which is not logged.
  const Poll polls[] = {
      {"first poll sets the starting point", "37", "40",
       {{"111", "100", "37", "63"}, {"222", "100", "40", "60"}}, "123", {}},
      {"one more sold records the new total, not the difference", "36", "40",
       {{"111", "100", "36", "64"}, {"222", "100", "40", "60"}}, "124",
       {{kClockTime, "124"}}},
      {"stock back at the count gives 0: nothing recorded", "100", "100",
       {{"111", "100", "100", "0"}, {"222", "100", "100", "0"}}, "124",
       {{kClockTime, "124"}}},
  };
  // The typed count applies to every SKU; the manual figures are differences from it.
  state_.编辑框4.SetText("100");
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.what);
    shop_.SetPage(StockPage(poll.stock111, poll.stock222));
    RunManual();
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框1)), Describe(poll.skuRows));
    EXPECT_EQ(state_.编辑框2.GetText(), poll.lastTotal);
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框2)), Describe(poll.salesRows));
  }
  EXPECT_EQ(cycle_test::ReadWholeFile(RecordFile()),
            Gbk(std::string("\"") + kClockTime + "\",\"124\"\r\n"));
}

TEST_F(PollCycleTest, ManualCycleEdgeCases) {
  struct Case {
    const char* what;
    std::string typedCount;
    std::string lastTotalBefore;
    std::string page;
    Rows skuRows;
    std::string lastTotalAfter;
    Rows salesRows;
  };
  // 100 - 12.5 = 87.5 totals 87. An empty count reads as 0, so the rows are -37 and -40 and the
  // total is -77. That differs from 123 and is logged.
  const Case cases[] = {
      {"a fraction is subtracted as a number, totalled by its integer part", "100", "",
       StockPage("12.5", "100"), {{"111", "100", "12.5", "87.5"}, {"222", "100", "100", "0"}},
       "87", {}},
      {"an emptied count makes every figure negative, and that is recorded", "", "123",
       StockPage("37", "40"), {{"111", "", "37", "-37"}, {"222", "", "40", "-40"}}, "-77",
       {{kClockTime, "-77"}}},
      {"a page without figures changes nothing", "100", "123", "<html>sold out</html>", {},
       "123", {}},
      {"an unchanged total records nothing", "100", "123", StockPage("37", "40"),
       {{"111", "100", "37", "63"}, {"222", "100", "40", "60"}}, "123", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_.超级列表框1.DeleteAllRows();
    state_.超级列表框2.DeleteAllRows();
    state_.超级列表框1.SetCell(state_.超级列表框1.AppendRow(), 0, "stale");
    state_.编辑框4.SetText(c.typedCount);
    state_.编辑框2.SetText(c.lastTotalBefore);
    shop_.SetPage(c.page);
    RunManual();
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框1)), Describe(c.skuRows));
    EXPECT_EQ(state_.编辑框2.GetText(), c.lastTotalAfter);
    EXPECT_EQ(Describe(RowsOf(state_.超级列表框2)), Describe(c.salesRows));
  }
}

// Both modes write into one sales list and one file. 12 to 11 logs 1; emptying the box makes the
// first manual poll a fresh start at 26. Then 10 gives 20 - 10 + 20 - 3 = 27, which is logged as
// 27.
TEST_F(PollCycleTest, ModesShareOneLogAndOneFile) {
  shop_.SetPage(ExamplePage(12, 3));
  RunAuto();
  shop_.SetPage(ExamplePage(11, 3));
  RunAuto();  // sale of 1
  state_.编辑框2.SetText("");  // what a mode switch does
  state_.编辑框4.SetText("20");
  RunManual();  // 20-11 + 20-3 = 26: the starting point
  shop_.SetPage(ExamplePage(10, 3));
  RunManual();  // 27
  EXPECT_EQ(cycle_test::ReadWholeFile(RecordFile()),
            Gbk(std::string("\"") + kClockTime + "\",\"1\"\r\n\"" + kClockTime +
                "\",\"27\"\r\n"));
}

// ---- Record file and clock as the cycles use them ------------------------------

TEST_F(PollCycleTest, FailedWriteIsIgnoredAndTheNextSaleWritesEveryRow) {
  // Points the record at a directory that does not exist yet, so the first sale's write fails.
  RecordIn(scratch_.path() / "not-yet");
  shop_.SetPage(ExamplePage(12, 3));
  RunAuto();
  shop_.SetPage(ExamplePage(11, 3));
  RunAuto();
  // The directory is missing: the row stands, no file, polling goes on.
  EXPECT_EQ(state_.超级列表框2.RowCount(), 1);
  EXPECT_EQ(state_.编辑框2.GetText(), "14");
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));

  // Once the directory exists, the next sale writes the whole sales list, so the row whose write
  // failed reaches the file too. 14 to 12 logs 2 after the earlier 1.
  std::filesystem::create_directories(runDirectory_);
  shop_.SetPage(ExamplePage(9, 3));
  RunAuto();
  EXPECT_EQ(cycle_test::ReadWholeFile(RecordFile()),
            Gbk(std::string("\"") + kClockTime + "\",\"1\"\r\n\"" + kClockTime +
                "\",\"2\"\r\n"));
}

TEST_F(PollCycleTest, SaleRowTakesTheClockDateAndFallsBackToThisComputer) {
  struct Case {
    const char* headerLines;
    const char* expectedTime;  // nullptr: this computer's clock plus 8 hours
  };
  // Only a header named exactly "Date" with a readable value is used. A lowercase name, a missing
  // header or an unreadable value all fall back to this computer. The second case shows the 8
  // hours carrying into the next day, month and year, and trailing zero fields left out.
  const Case cases[] = {
      {"Date: Tue, 15 Nov 1994 08:12:31 GMT\r\n", "1994年11月15日16时12分31秒"},
      {"Date: Tue, 31 Dec 2019 20:00:00 GMT\r\n", "2020年1月1日4时"},
      {"date: Tue, 15 Nov 1994 08:12:31 GMT\r\n", nullptr},
      {"Server: quiet\r\n", nullptr},
      {"Date: yesterday\r\n", nullptr},
  };
  state_.编辑框4.SetText("100");
  int stock = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerLines);
    clock_.SetHeaderLines(c.headerLines);
    state_.超级列表框2.DeleteAllRows();
    // "1" differs from every total these pages give (100 minus the figure, plus 0), so each case
    // logs exactly one sale.
    state_.编辑框2.SetText("1");
    // Gives a new figure each case, counting down from 49.
    shop_.SetPage(StockPage(std::to_string(--stock), "100"));
    // The fallback reading lies between before and after. Accepting either text covers a second
    // boundary crossed during the cycle.
    const DateTime before = AddToDateTime(ComputerClockUtc(), kHours, 8);
    RunManual();
    const DateTime after = AddToDateTime(ComputerClockUtc(), kHours, 8);
    ASSERT_EQ(state_.超级列表框2.RowCount(), 1);
    const std::string time = Utf8FromGbk(state_.超级列表框2.Cell(0, 0));
    if (c.expectedTime != nullptr) {
      EXPECT_EQ(time, c.expectedTime);
    } else {
      EXPECT_TRUE(time == Utf8FromGbk(DateTimeText(before)) ||
                  time == Utf8FromGbk(DateTimeText(after)))
          << time << " is not this computer's time";
    }
  }
}

// ---- What each poll reports ----------------------------------------------------------

TEST_F(PollCycleTest, EveryPollReportsWhatItSawOnce) {
  struct Poll {
    const char* what;
    bool manual;
    bool available;
    std::string page;
    std::string status;
    PollResult result;
    std::string outcomeUtf8;
    std::vector<std::string> skuIds;
    bool sale;
  };
  // "stock": followed directly by a comma leaves the figure empty, which the cycle reports as
  // kStockMissing naming that id.
  const std::string missingStock =
      Gbk("skuMap\":{\"a\":{\"stock\":,\"skuId\":\"111\"}},\"salesProp\":[{\"names\":\"红色\","
          "\"skuId\":\"111\"}]");
  // Only complete polls list SKUs. A failed fetch, an HTTP status, a page without SKUs and a
  // missing figure each report an empty list and no sale.
  const Poll polls[] = {
      {"complete, the starting point", false, true,
       Gbk("<title> 样品 </title>") + ExamplePage(12, 3), "200 OK",
       PollResult::kComplete, "200 OK", {"111", "222"}, false},
      {"complete with a sale", false, true, ExamplePage(11, 3), "200 OK",
       PollResult::kComplete, "200 OK", {"111", "222"}, true},
      {"no answer", false, false, "", "", PollResult::kFetchFailed, "712 服务器未响应!", {},
       false},
      {"not found", false, true, ExamplePage(11, 3), "404 Not Found",
       PollResult::kHttpStatus, "404 Not Found", {}, false},
      {"a page without SKUs", false, true, "<html></html>", "200 OK", PollResult::kNoSkus,
       "页面中没有找到SKU", {}, false},
      {"a SKU without its figure", false, true, missingStock, "200 OK",
       PollResult::kStockMissing, "SKU 111 没有库存数字", {}, false},
      {"manual, complete", true, true, StockPage("37", "40"), "200 OK",
       PollResult::kComplete, "200 OK", {"111", "222"}, false},
  };
  state_.编辑框4.SetText("100");
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.what);
    if (poll.available) {
      shop_.SetPage(poll.page, poll.status);
    } else {
      shop_.SetUnavailable();
    }
    reports_.clear();
    // In the window a change of mode empties the last total.
    if (poll.manual) state_.编辑框2.SetText({});
    poll.manual ? RunManual() : RunAuto();
    // Exactly one report per poll, whatever its result.
    ASSERT_EQ(reports_.size(), 1u);
    const PollReport& report = reports_.front();
    EXPECT_EQ(report.mode, poll.manual ? StockMode::kManual : StockMode::kAutomatic);
    EXPECT_EQ(report.url, shop_.Url());
    EXPECT_EQ(report.result, poll.result);
    EXPECT_EQ(Utf8FromGbk(report.outcome), poll.outcomeUtf8);
    std::vector<std::string> ids;
    for (const SkuStock& sku : report.skus) ids.push_back(sku.id);
    EXPECT_EQ(ids, poll.skuIds);
    EXPECT_EQ(report.sale.has_value(), poll.sale);
    EXPECT_GE(report.durationMs, 0);
    // Checks only bounds: a non-negative duration and a start stamp above a fixed floor, because
    // real clock values vary.
    EXPECT_GT(report.startedUtcMs, 1'600'000'000'000);
  }
  // Manual stock figures come from the page, not from the typed count.
  EXPECT_EQ(reports_.front().skus[1].stock, 40.0);
}

TEST_F(PollCycleTest, AReportCarriesTheSkusAndTheSaleAsListed) {
  shop_.SetPage(Gbk("<title> 样品 </title>") + ExamplePage(12, 3));
  RunAuto();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(Utf8FromGbk(reports_[0].pageTitle), "样品");
  ASSERT_EQ(reports_[0].skus.size(), 2u);
  EXPECT_EQ(Utf8FromGbk(reports_[0].skus[0].name), "红色");
  EXPECT_EQ(reports_[0].skus[0].id, "111");
  EXPECT_EQ(reports_[0].skus[0].stock, 12.0);
  EXPECT_EQ(reports_[0].skus[1].stock, 3.0);

  // 12 to 10 is a sale of 2, written in row 0 of the sales list.
  shop_.SetPage(ExamplePage(10, 3));
  RunAuto();
  ASSERT_EQ(reports_.size(), 2u);
  ASSERT_TRUE(reports_[1].sale.has_value());
  const RecordedSale& sale = *reports_[1].sale;
  EXPECT_EQ(sale.row, 0);
  EXPECT_EQ(Utf8FromGbk(sale.time), kClockTime);
  EXPECT_EQ(sale.figure, "2");
  // The row's time text is the network time formatted, and the list cell holds the same figure
  // text as the report.
  EXPECT_EQ(DateTimeText(sale.networkTime), sale.time);
  EXPECT_EQ(state_.超级列表框2.Cell(0, 1), sale.figure);
}

// A closing program waits for a sale until its poll has been reported, so
// the ledger behind the report holds the sale before the program ends.
TEST_F(PollCycleTest, ASaleStaysUnderWayUntilItsPollIsReported) {
  struct Mode {
    const char* what;
    bool manual;
  };
  // Both modes run the same two polls: a starting point, then a sale of 1 (manual, 40 to 39) or of
  // 2 (automatic, 12 to 10).
  for (const Mode mode : {Mode{"automatic", false}, Mode{"manual", true}}) {
    SCOPED_TRACE(mode.what);
    // A record of this loop's own, so the Close in the callback touches neither salesRecord_ nor
    // the next mode's record.
    auto record = std::make_shared<SalesRecordFile>(RecordFile());
    std::vector<int> salesUnderWayAtReport;
    const CycleEnvironment environment{
        state_.Controls(), lock_, clock_.Url(),
        [&](const PollReport& report) {
          // Reports without a sale are skipped, so the vector holds one entry per sale.
          if (!report.sale) return;
          // A close now, without waiting, still finds the sale under way.
          salesUnderWayAtReport.push_back(
              record->Close(state_.超级列表框2, std::chrono::milliseconds(0)).salesUnderWay);
        },
        record};
    state_.编辑框2.SetText({});
    state_.编辑框4.SetText("100");
    shop_.SetPage(mode.manual ? StockPage("40", "50") : ExamplePage(12, 3));
    mode.manual ? RunManualStockCycle(environment) : RunAutoStockCycle(environment);
    shop_.SetPage(mode.manual ? StockPage("39", "50") : ExamplePage(10, 3));
    mode.manual ? RunManualStockCycle(environment) : RunAutoStockCycle(environment);
    // One sale, and it was still under way at the moment its report arrived.
    EXPECT_EQ(salesUnderWayAtReport, std::vector<int>{1});
  }
}

// ---- The lock ---------------------------------------------------------------------

TEST_F(PollCycleTest, CycleHoldsTheLockAcrossTheDownloadAndAStopMidwayRecordsNothing) {
  // The box holds 20 and the page totals 15, which would log 5 if the box kept its number.
  shop_.SetPage(ExamplePage(12, 3));
  state_.编辑框2.SetText("20");
  // Hold stalls the shop's answer, keeping the first cycle inside its download while it holds the
  // lock.
  shop_.Hold();
  std::thread first([this] { RunAuto(); });
  while (shop_.RequestCount() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::thread second([this] { RunAuto(); });
  // The second cycle waits on the lock, so it cannot have asked for the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Still one request after 200 ms shows the second cycle is blocked on the lock, not downloading.
  EXPECT_EQ(shop_.RequestCount(), 1);
  // A stop empties the box while the first cycle is still downloading.
  state_.编辑框2.SetText("");
  // After the release, the first cycle finds an empty box, so 15 is a starting point and nothing
  // is logged. The second cycle then finds 15 unchanged.
  shop_.Release();
  first.join();
  second.join();
  EXPECT_EQ(shop_.RequestCount(), 2);
  EXPECT_EQ(state_.编辑框2.GetText(), "15");
  EXPECT_EQ(state_.超级列表框2.RowCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(RecordFile()));
}

// Once the window is gone (its lock deleted) a cycle that only now comes to
// the lock leaves everything as it is, in both modes: it would run beside the
// cycle that held the lock and log the same sale again.
TEST_F(PollCycleTest, ACycleComingToTheLockAfterTheWindowIsGoneDoesNothing) {
  state_.编辑框4.SetText("100");
  // The lock is deleted before any cycle. In both modes the cycle must return without a request, a
  // report or a change to the box.
  lock_.Delete();
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    shop_.SetPage(manual ? StockPage("40", "50") : ExamplePage(12, 3));
    state_.编辑框2.SetText("20");
    manual ? RunManual() : RunAuto();
    EXPECT_EQ(shop_.RequestCount(), 0);
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(state_.编辑框2.GetText(), "20");
    EXPECT_EQ(state_.超级列表框2.RowCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(RecordFile()));
  }
}

// ---- What the window shows ----------------------------------------------------------

// The rows the window's SKU list shows, in UTF-8.
Rows RowsShown(const platform::ListViewTableModel& shown) {
  // Delivers queued events first, so the model is read as the window would draw it at this moment.
  QCoreApplication::sendPostedEvents();
  Rows rows;
  for (int r = 0; r < shown.rowCount(); ++r) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int c = 0; c < shown.columnCount(); ++c) {
      row.push_back(shown.data(shown.index(r, c), Qt::DisplayRole).toString().toStdString());
    }
  }
  return rows;
}

// The SKU list the window shows is the listing of the last poll that ended,
// in both modes: its old rows stay in sight while a poll downloads, a failed
// poll empties it, and no poll ever resets it.
TEST_F(PollCycleTest, TheShownSkuListIsTheLastPollsListing) {
  // The model over 超级列表框1 as the window shows it. Resets are counted because the model must change
  // without one.
  platform::ListViewTableModel shown(state_.超级列表框1,
                                     {QStringLiteral("a"), QStringLiteral("b"),
                                      QStringLiteral("c"), QStringLiteral("d")});
  int resets = 0;
  QObject::connect(&shown, &QAbstractItemModel::modelAboutToBeReset, [&resets] { ++resets; });
  struct Poll {
    const char* what;
    std::string page;  // empty: the page is unavailable
    bool manual;
  };
  const Poll polls[] = {
      {"first poll", ExamplePage(12, 3), false},
      {"a sale", ExamplePage(10, 3), false},
      {"unchanged", ExamplePage(10, 3), false},
      {"page unavailable", "", false},
      {"back", ExamplePage(9, 3), false},
      {"manual mode", StockPage("37", "40"), true},
      {"manual, no SKU on the page", "<html></html>", true},
  };
  state_.编辑框4.SetText("100");
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.what);
    const Rows before = RowsShown(shown);
    if (poll.page.empty()) {
      shop_.SetUnavailable();
    } else {
      shop_.SetPage(poll.page);
    }
    // Hold keeps the cycle inside its download, so the shown rows can be checked mid-poll.
    shop_.Hold();
    const int requests = shop_.RequestCount();
    std::thread cycle([this, &poll] { poll.manual ? RunManual() : RunAuto(); });
    // A deadline rather than an endless wait, so a cycle that never asks for the page fails the
    // assertion below instead of hanging.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shop_.RequestCount() == requests && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(shop_.RequestCount(), requests) << "the cycle never asked for the page";
    // The list itself is emptied before the download, while the shown model still holds the
    // previous poll's rows.
    EXPECT_EQ(state_.超级列表框1.RowCount(), 0) << "the cycle emptied the list before its download";
    EXPECT_EQ(Describe(RowsShown(shown)), Describe(before)) << "the window still shows the last rows";
    shop_.Release();
    cycle.join();
    // Once the cycle ends, the shown rows match the list's rows, including an empty list after an
    // outage.
    EXPECT_EQ(Describe(RowsShown(shown)), Describe(RowsOf(state_.超级列表框1)));
  }
  // The last poll found no SKU, so the window ends with no rows.
  EXPECT_TRUE(RowsShown(shown).empty());
  EXPECT_EQ(resets, 0);
}

// ---- Totals -------------------------------------------------------------------------

TEST(TotalOfColumnTest, EachPartialSumGoesThroughItsText) {
  struct Case {
    std::vector<std::string> cells;
    std::string expected;
  };
  // "1e3" reads as 1, so "1e3" and "-4" give -3. "12.9" and "0.5" read as 12 and 0. Cells that
  // read as nothing still give a "0" total, while an empty column gives "".
  const Case cases[] = {
      {{}, ""},
      {{"12", "3"}, "15"},
      {{"", "abc"}, "0"},
      {{"12.9", "0.5"}, "12"},
      {{"1e3", "-4"}, "-3"},
      {{"-7"}, "-7"},
      // Past 32 bits the text of a partial sum reads back wrapped.
      {{"2147483647", "1"}, "2147483648"},
      {{"2147483647", "1", "0"}, "-2147483648"},
      {{"2000000000", "2000000000", "2000000000"}, "1705032704"},
      {{"-2147483648", "-1", "0"}, "2147483647"},
  };
  for (const Case& c : cases) {
    std::string described;
    for (const std::string& cell : c.cells) described += "[" + cell + "]";
    SCOPED_TRACE(described);
    platform::ListViewModel list(4);
    Text reference;
    for (const std::string& cell : c.cells) {
      list.SetCell(list.AppendRow(), 2, cell);
      // Rebuilds the total the way the column total must: each partial sum becomes text and is
      // read back. Three 2000000000 cells give "4000000000", which reads back as 4000000000 -
      // 4294967296 = -294967296; adding 2000000000 gives 1705032704.
      reference = NumberText(static_cast<double>(TextToInteger(reference)) +
                             static_cast<double>(TextToInteger(cell)));
    }
    EXPECT_EQ(reference, c.expected);
    // TotalOfColumn must match this text round trip exactly, the wrapped cases included.
    EXPECT_EQ(TotalOfColumn(list, 2), c.expected);
  }
}

// ---- Stock lookup -----------------------------------------------------------------

TEST(SkuStockIndexTest, AgreesWithTheBackwardLookup) {
  struct Case {
    std::string section;
    std::string skuId;
    std::string expected;
  };
  // The last record for an id wins, and "11" must not match inside "111". The figure is all the
  // text between "stock": and the id marker, commas included. An id may itself hold quotes and
  // braces.
  const Case cases[] = {
      {"{\"stock\":12,\"skuId\":\"111\"}", "111", "12"},
      {"{\"stock\":5,\"skuId\":\"111\"},{\"stock\":7,\"skuId\":\"111\"}", "111", "7"},
      {"{\"stock\":5,\"skuId\":\"11\"},{\"stock\":7,\"skuId\":\"111\"}", "11", "5"},
      {"{\"stock\":5,\"skuId\":\"1\"}", "11", ""},
      {"{\"price\":1,\"skuId\":\"111\"}", "111", ""},
      {"{\"skuId\":\"111\"}{\"stock\":3}", "111", ""},
      {"\"stock\":1,\"a\":2,\"skuId\":\"111\"}", "111", "1,\"a\":2"},
      {"\"stock\":4,\"skuId\":\"\"}", "", "4"},
      {"\"stock\":4,\"skuId\":\"a\"b\"}", "a\"b", "4"},
      {"\"stock\":4,\"skuId\":\"a\"}b\"}", "a\"}b", "4"},
      {"\"stock\":4,\"skuId\":\"a\"}b\"}", "a", "4"},
      // A comma or an s as the second byte of a double-byte character never
      // starts a key.
      {"\"stock\":4\x81,\"skuId\":\"1\"}", "1", ""},
      {"\"stock\":4,\"skuId\":\"1\"}\"\x81stock\":9,\"skuId\":\"1\"}", "1",
       "4,\"skuId\":\"1\"}\"\x81stock\":9"},
      {"\"stock\":\xBA\xEC,\"skuId\":\"\xC0\xB6\"}", "\xC0\xB6", "\xBA\xEC"},
      {"", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("section '" + c.section + "', id '" + c.skuId + "'");
    // Built once per section; StockOf must return what the reference lookup returns for the same
    // id.
    const SkuStockIndex index(c.section);
    // The reference lookup, built from the id marker and "stock":; its answers are pinned down by
    // the expected column of the table.
    const Text backward = TextBetweenLast(c.section, ",\"skuId\":\"" + c.skuId + "\"}", "stock\":");
    EXPECT_EQ(backward, c.expected);
    EXPECT_EQ(index.StockOf(c.skuId), c.expected);
  }
}

TEST(SkuStockIndexTest, AgreesWithTheBackwardLookupOnRandomSections) {
  // Sections stitched from the pieces that matter, with fixed seeds so a
  // failure repeats.
  const char* pieces[] = {"\"stock\":", ",\"skuId\":\"", "\"}", "1", "2", "\"", ",", "}",
                          "s", "\x81", "\x80", "\xBA\xEC", "\x00"};
  // A fixed seed makes every round repeat exactly on each run.
  std::mt19937 random(20190522);
  for (int round = 0; round < 3000; ++round) {
    std::string section;
    const int length = std::uniform_int_distribution<int>(0, 24)(random);
    for (int i = 0; i < length; ++i) {
      const std::string_view piece =
          pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
      // The "\x00" piece reads as an empty C string, so an empty piece stands for it and is
      // appended as one NUL byte.
      section += piece.empty() ? std::string(1, '\0') : std::string(piece);
    }
    const SkuStockIndex index(section);
    // The ids include an empty one and ones with quotes, where the marker can match at several
    // places.
    for (const char* id : {"", "1", "2", "12", "1\"", "\""}) {
      const Text backward = TextBetweenLast(section, std::string(",\"skuId\":\"") + id + "\"}",
                                            "stock\":");
      // ASSERT stops at the first mismatch and names the round and id, so the failing section can
      // be rebuilt from the same seed.
      ASSERT_EQ(index.StockOf(id), backward) << "round " << round << ", id '" << id << "'";
    }
  }
}

}  // namespace
}  // namespace velmora
