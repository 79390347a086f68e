// The ledger against real files in scratch folders: what a sequence of polls
// leaves in it, how it grows, the sales log round trip, and the files it
// cannot use (locked, read-only, missing folder, damaged, newer).
#include "ledger/ledger.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ledger/ledger_reader.h"
#include "ledger/sqlite.h"
#include "tests/ledger/ledger_test_support.h"
#include "tests/support/show_bytes.h"
#include "text/gbk_codec.h"
#include "text/text.h"

namespace velmora::ledger {
namespace {

using testing::Gbk;
using testing::ReadWholeFile;
using testing::ScratchDirectory;
using testing::TestClock;
using testing::TestInstance;
using testing::TestPoll;
using testing::WriteWholeFile;

// Spans every int64 millisecond value, so range queries return all rows whatever timestamps a test
// picks.
constexpr TimeRange kAllTime{std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()};

// "r1 sale 111 红色 5 -> 3": run id, kind, identifier, name (UTF-8), stocks.
std::string Describe(const ChangeEntry& change) {
  // Indexed by the change kind's integer value, so this order has to match the enum's; the
  // expectations below rely on it.
  static const char* const kKinds[] = {"sale", "restock", "appeared", "gone"};
  // A missing stock prints as "-", as for the before-side of an appeared SKU or the after-side of
  // a gone one: "r1 gone 222 蓝色 1 -> -".
  auto side = [](const std::optional<double>& stock) {
    return stock ? NumberText(*stock) : Text("-");
  };
  return "r" + std::to_string(change.runId) + " " + kKinds[static_cast<int>(change.kind)] + " " +
         change.sku + " " + Utf8FromGbk(change.name) + " " + side(change.before) + " -> " +
         side(change.after);
}

// Reads through a fresh LedgerReader, so only what reached the file is seen, never rows still
// waiting in a Ledger's memory.
std::vector<std::string> AllChanges(const std::filesystem::path& file) {
  LedgerReader reader(file);
  EXPECT_TRUE(reader.open()) << reader.error();
  const auto changes = reader.Changes(kAllTime);
  EXPECT_TRUE(changes.ok()) << changes.error;
  std::vector<std::string> described;
  for (const ChangeEntry& change : changes.rows) described.push_back(Describe(change));
  return described;
}

// "complete 3 '200 OK'" per span, oldest first.
std::vector<std::string> AllSpans(const std::filesystem::path& file) {
  LedgerReader reader(file);
  EXPECT_TRUE(reader.open()) << reader.error();
  const auto spans = reader.Spans(kAllTime);
  EXPECT_TRUE(spans.ok()) << spans.error;
  std::vector<std::string> described;
  for (const SpanEntry& span : spans.rows) {
    described.push_back("r" + std::to_string(span.runId) + " " +
                        (span.complete ? "complete " : "gap ") + std::to_string(span.polls) +
                        " '" + Utf8FromGbk(span.outcome) + "'");
  }
  return described;
}

// The table name is pasted into the SQL, so callers pass only fixed table names.
std::int64_t CountRows(const std::filesystem::path& file, const std::string& table) {
  sqlite::Status status;
  sqlite::Database database = sqlite::Database::Open(file, SQLITE_OPEN_READONLY, &status);
  const std::int64_t count = database.QueryInt64("SELECT count(*) FROM " + table, &status);
  EXPECT_TRUE(status.ok()) << status.message;
  return count;
}

// ---- What a sequence of polls records --------------------------------------

struct PollStep {
  const char* url;
  Mode mode;
  // Complete polls list SKUs; a gap gives its outcome and may still carry
  // SKUs, which must be ignored.
  bool complete;
  std::vector<TestPoll::Sku> skus;
  // Complete steps take the "200 OK" default; gap steps name their failure text, and a change of
  // text starts a new span.
  const char* outcome = "200 OK";
};

// Each step is one poll 500 ms after the last, on both the poll's time and the ledger's clock; the
// ledger is destroyed at the end of the inner block, so every waiting row is written before the
// file is read.
std::vector<std::string> RecordSteps(const std::vector<PollStep>& steps) {
  ScratchDirectory scratch;
  TestClock clock;
  {
    Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
    std::int64_t utcMs = 1'700'000'000'000;
    for (const PollStep& step : steps) {
      TestPoll poll;
      poll.utcMs = utcMs += 500;
      poll.url = step.url;
      poll.mode = step.mode;
      poll.complete = step.complete;
      // Names and outcomes are stored as GBK; Describe turns names back into UTF-8 so the
      // expectations can be written as plain literals.
      poll.outcome = Gbk(step.outcome);
      for (TestPoll::Sku sku : step.skus) {
        sku.name = Gbk(sku.name);
        poll.skus.push_back(sku);
      }
      ledger.Record(poll.Record());
      // Keeps the ledger's clock in step with the poll times, so the time-based batching sees the
      // same 500 ms rhythm.
      clock.Advance(500);
    }
  }
  return AllChanges(scratch.LedgerFile());
}

TEST(LedgerChangesTest, ComparesCompleteObservationsOfOneRunOnly) {
  constexpr auto kAuto = Mode::kAutomatic;
  constexpr auto kManual = Mode::kManual;
  const char* a = "http://127.0.0.1:8080/item";
  const char* b = "http://127.0.0.1:8080/other";
  const char* failed = "711 发送请求失败!";
  struct Case {
    const char* what;
    std::vector<PollStep> steps;
    std::vector<std::string> expected;
  };
  // Each case gets a fresh scratch file, so run ids start again at r1.
  const Case cases[] = {
      {"gaps in between: the next complete poll is compared with the last complete one",
       {{a, kAuto, true, {{"111", "红色", 5}}},
        {a, kAuto, false, {}, failed},
        {a, kAuto, false, {}, "页面中没有找到SKU"},
        {a, kAuto, true, {{"111", "红色", 3}}}},
       {"r1 appeared 111 红色 - -> 5", "r1 sale 111 红色 5 -> 3"}},
      {"a partial page never produces a sale, even when it lists SKUs",
       {{a, kAuto, true, {{"111", "红色", 5}, {"222", "蓝色", 3}}},
        {a, kAuto, false, {{"111", "红色", 0}}, "SKU 222 没有库存数字"},
        {a, kAuto, true, {{"111", "红色", 5}, {"222", "蓝色", 3}}}},
       {"r1 appeared 111 红色 - -> 5", "r1 appeared 222 蓝色 - -> 3"}},
      {"a new address starts a new run that records every SKU afresh",
       {{a, kAuto, true, {{"111", "红色", 5}}},
        {b, kAuto, true, {{"111", "红色", 4}}},
        {a, kAuto, true, {{"111", "红色", 3}}}},
       {"r1 appeared 111 红色 - -> 5", "r2 appeared 111 红色 - -> 4",
        "r3 appeared 111 红色 - -> 3"}},
      {"a mode change starts a new run",
       {{a, kAuto, true, {{"111", "红色", 5}}}, {a, kManual, true, {{"111", "", 4}}}},
       {"r1 appeared 111 红色 - -> 5", "r2 appeared 111  - -> 4"}},
      {"a run whose first polls fail records its SKUs at its first complete poll",
       {{a, kAuto, false, {}, failed},
        {a, kAuto, false, {}, "404 Not Found"},
        {a, kAuto, true, {{"111", "红色", 5}}}},
       {"r1 appeared 111 红色 - -> 5"}},
      {"the whole item selling out, then coming back",
       {{a, kAuto, true, {{"111", "红色", 2}, {"222", "蓝色", 1}}},
        {a, kAuto, true, {{"111", "红色", 0}, {"222", "蓝色", 0}}},
        {a, kAuto, true, {{"111", "红色", 0}, {"222", "蓝色", 9}}}},
       {"r1 appeared 111 红色 - -> 2", "r1 appeared 222 蓝色 - -> 1", "r1 sale 111 红色 2 -> 0",
        "r1 sale 222 蓝色 1 -> 0", "r1 restock 222 蓝色 0 -> 9"}},
      {"SKUs appearing and going",
       {{a, kAuto, true, {{"111", "红色", 2}, {"222", "蓝色", 1}}},
        {a, kAuto, true, {{"333", "黑色", 6}, {"111", "红色", 2}}}},
       {"r1 appeared 111 红色 - -> 2", "r1 appeared 222 蓝色 - -> 1", "r1 appeared 333 黑色 - -> 6",
        "r1 gone 222 蓝色 1 -> -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RecordSteps(c.steps), c.expected);
  }
}

TEST(LedgerChangesTest, RunsCarryAddressModeInstanceAndTheLatestTitle) {
  ScratchDirectory scratch;
  TestClock clock;
  std::int64_t instanceId = 0;
  {
    Ledger ledger(scratch.LedgerFile(), TestInstance(77), clock.Options());
    TestPoll poll;
    poll.utcMs = 1000;
    poll.url = Gbk("http://127.0.0.1/商品");
    // A SKU with an empty name, so only run fields differ between the polls.
    poll.skus = {{"111", "", 5}};
    poll.title = Gbk("第一个标题");
    ledger.Record(poll.Record());
    poll.utcMs = 2000;
    poll.title = "";  // a page without a title keeps the one before
    ledger.Record(poll.Record());
    poll.utcMs = 3000;
    poll.title = Gbk("新标题");
    ledger.Record(poll.Record());
    poll.utcMs = 4000;
    // Same address, new mode: run 2 starts at 4000, while run 1 keeps "新标题", the last title it
    // saw.
    poll.mode = Mode::kManual;
    ledger.Record(poll.Record());
    // Read before the block ends, while the ledger is still open.
    instanceId = ledger.InstanceId();
  }
  LedgerReader reader(scratch.LedgerFile());
  const auto runs = reader.Runs();
  ASSERT_TRUE(runs.ok()) << runs.error;
  ASSERT_EQ(runs.rows.size(), 2u);
  // Newest first.
  EXPECT_EQ(runs.rows[0].startedUtcMs, 4000);
  EXPECT_EQ(runs.rows[0].mode, Mode::kManual);
  EXPECT_EQ(runs.rows[1].startedUtcMs, 1000);
  EXPECT_EQ(runs.rows[1].mode, Mode::kAutomatic);
  EXPECT_EQ(runs.rows[1].url, Gbk("http://127.0.0.1/商品"));
  EXPECT_EQ(runs.rows[1].title, Gbk("新标题"));
  EXPECT_EQ(runs.rows[0].instanceId, instanceId);
  const auto instances = reader.Instances();
  ASSERT_EQ(instances.rows.size(), 1u);
  // TestInstance(77) set the process id the instance row records.
  EXPECT_EQ(instances.rows[0].processId, 77);
  EXPECT_EQ(instances.rows[0].hostName, "test-host");
  EXPECT_EQ(instances.rows[0].recordFile, TestInstance().recordFile);
}

// ---- Spans and growth ------------------------------------------------------

TEST(LedgerSpansTest, CountsRepeatedOutcomesInOneRow) {
  ScratchDirectory scratch;
  TestClock clock;
  struct Step {
    std::int64_t afterMs;  // since the previous poll
    const char* url;
    bool complete;
    const char* outcome;
  };
  const char* a = "http://127.0.0.1/a";
  const char* failed = "711 发送请求失败!";
  // Traced: three OK polls give "complete 3"; two identical failures give "gap 2"; a different
  // failure text starts "gap 1"; two OK polls give "complete 2"; the five-minute pause starts a
  // fresh "complete 2"; address b is run 2, "complete 1".
  const Step steps[] = {
      {0, a, true, "200 OK"},       {500, a, true, "200 OK"},   {500, a, true, "200 OK"},
      {500, a, false, failed},      {500, a, false, failed},    {500, a, false, "页面中没有找到SKU"},
      {500, a, true, "200 OK"},     {500, a, true, "200 OK"},
      // Five minutes without a poll (polling stopped): not counted as watched.
      {300'000, a, true, "200 OK"}, {500, a, true, "200 OK"},
      // Another address: a new run, so a new span although the outcome is the same.
      {500, "http://127.0.0.1/b", true, "200 OK"},
  };
  {
    Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
    std::int64_t utcMs = 1'700'000'000'000;
    for (const Step& step : steps) {
      TestPoll poll;
      poll.utcMs = utcMs += step.afterMs;
      poll.url = step.url;
      poll.complete = step.complete;
      poll.outcome = Gbk(step.outcome);
      poll.skus = {{"111", "", 5}};
      // The clock moves before Record here, so the ledger sees the five-minute pause at the moment
      // of that poll.
      clock.Advance(step.afterMs);
      ledger.Record(poll.Record());
    }
  }
  EXPECT_EQ(AllSpans(scratch.LedgerFile()),
            (std::vector<std::string>{"r1 complete 3 '200 OK'", "r1 gap 2 '711 发送请求失败!'",
                                      "r1 gap 1 '页面中没有找到SKU'", "r1 complete 2 '200 OK'",
                                      "r1 complete 2 '200 OK'", "r2 complete 1 '200 OK'"}));
}

// The polls counted in the file's spans.
std::int64_t CountedPolls(const std::filesystem::path& file) {
  LedgerReader reader(file);
  std::int64_t polls = 0;
  // Sums the poll counts of spans already in the file; counts still waiting in a Ledger are not
  // included, which is what the growth tests measure.
  for (const SpanEntry& span : reader.Spans(kAllTime).rows) polls += span.polls;
  return polls;
}

TEST(LedgerGrowthTest, UnchangedPollsAddNoRowsAndAreCountedAtMostTenSecondsLate) {
  ScratchDirectory scratch;
  TestClock clock;
  TestPoll poll;
  // 50 SKUs at stocks 10 to 59 that never change afterwards, so only the first poll produces
  // change rows.
  for (int i = 0; i < 50; ++i) poll.skus.push_back({std::to_string(1000 + i), "", 10.0 + i});
  Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
  poll.utcMs = 1'700'000'000'000;
  ledger.Record(poll.Record());
  EXPECT_EQ(CountedPolls(scratch.LedgerFile()), 1);

  // One minute at 500 ms: the count in the file never lags more than the
  // flush interval, and does lag (the counts go in batches).
  bool lagged = false;
  for (int i = 2; i <= 120; ++i) {
    clock.Advance(500);
    poll.utcMs += 500;
    ledger.Record(poll.Record());
    const std::int64_t counted = CountedPolls(scratch.LedgerFile());
    // Twenty polls at 500 ms is ten seconds, the flush bound: at poll 40, for example, at least 20
    // must already be counted.
    EXPECT_GE(counted, i - 20) << "poll " << i;
    // Shows the counts really are batched; a ledger writing every poll would never lag.
    lagged = lagged || counted < i;
  }
  EXPECT_TRUE(lagged);
  EXPECT_TRUE(ledger.Flush());
  EXPECT_EQ(CountedPolls(scratch.LedgerFile()), 120);

  // An hour more adds no row and no page to the file.
  sqlite::Status status;
  // Opens a new read-only connection each time, so page_count reflects the file on disk, not a
  // cached connection.
  auto pages = [&] {
    sqlite::Database database =
        sqlite::Database::Open(scratch.LedgerFile(), SQLITE_OPEN_READONLY, &status);
    return database.QueryInt64("PRAGMA page_count", &status);
  };
  const std::int64_t pagesBefore = pages();
  // 7200 polls at 500 ms is one hour of unchanged pages.
  for (int i = 0; i < 7200; ++i) {
    clock.Advance(500);
    poll.utcMs += 500;
    ledger.Record(poll.Record());
  }
  EXPECT_TRUE(ledger.Flush());
  EXPECT_EQ(pages(), pagesBefore);
  // The 50 rows are the first poll's appearances; nothing after it changed.
  EXPECT_EQ(CountRows(scratch.LedgerFile(), "changes"), 50);
  // Every poll is complete with the same outcome and none more than 500 ms apart, so one span
  // holds them all.
  EXPECT_EQ(CountRows(scratch.LedgerFile(), "spans"), 1);
  // 120 polls before the hour plus 7200 during it.
  EXPECT_EQ(CountedPolls(scratch.LedgerFile()), 7320);
}

TEST(LedgerGrowthTest, ClosingWritesTheCountsStillWaiting) {
  ScratchDirectory scratch;
  TestClock clock;
  TestPoll poll;
  poll.skus = {{"111", "", 5}};
  {
    Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
    for (int i = 0; i < 5; ++i) {
      poll.utcMs += 500;
      clock.Advance(500);
      ledger.Record(poll.Record());
    }
    // Five polls over 2.5 s are still inside one batch, so some count has not reached the file
    // yet.
    EXPECT_LT(CountedPolls(scratch.LedgerFile()), 5);
    EXPECT_EQ(ledger.Status().pendingSpans, 1u);
  }
  // A clean close folds the write-ahead log back into the file.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "velmora-ledger.sqlite3-wal"));
  // Destroying the ledger wrote the waiting span, so all five polls are counted.
  EXPECT_EQ(CountedPolls(scratch.LedgerFile()), 5);
  // So does a reader closing last.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "velmora-ledger.sqlite3-wal"));
}

// ---- The sales log -----------------------------------------------------------

TEST(LedgerSalesLogTest, RebuildsTheRecordFileByteForByte) {
  ScratchDirectory scratch;
  TestClock clock;
  struct Row {
    const char* url;
    std::string time;
    std::string figure;
  };
  const char* a = "http://127.0.0.1/a";
  // The rows cover GBK times, a negative and a zero figure, a quote, a comma, empty fields and
  // bytes that are not GBK, across two addresses, so two runs share one log.
  const std::vector<Row> rows = {
      {a, Gbk("2019年5月22日8时3分5秒"), "2"},
      {a, Gbk("2019年5月22日8时3分9秒"), "-7"},
      {a, Gbk("2019年5月22日14时"), "0"},
      // The log lives across runs: the row indexes count on.
      {"http://127.0.0.1/b", Gbk("2019年5月22日"), "124"},
      {"http://127.0.0.1/b", "a\"b", "1,2"},
      {"http://127.0.0.1/b", "", ""},
      // Bytes that are no GBK character survive too.
      {"http://127.0.0.1/b", "\x81\x7f\xff", "\x80"},
  };
  std::int64_t instanceId = 0;
  {
    Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
    TestPoll poll;
    poll.utcMs = 1'700'000'000'000;
    poll.skus = {{"111", "", 50}};
    // Each row rides on a poll that sells one unit, with row index i, followed by a poll without a
    // sale, so sales rows are not tied to every poll.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      poll.utcMs += 500;
      poll.url = rows[i].url;
      poll.skus[0].stock -= 1;
      poll.sale = TestPoll::Sale{i, rows[i].time, rows[i].figure, 43607.33686 + i};
      ledger.Record(poll.Record());
      // A poll without a sale in between.
      poll.utcMs += 500;
      poll.sale.reset();
      ledger.Record(poll.Record());
    }
    instanceId = ledger.InstanceId();
    // Nothing waiting before the close: each sales row was committed with its own poll.
    EXPECT_EQ(ledger.Status().pendingSalesRows, 0u);
  }
  std::string expected;
  // Each field is written between quotes exactly as given, CRLF after each row, so the expected
  // bytes are built the same way from the raw inputs.
  for (const Row& row : rows) expected += "\"" + row.time + "\",\"" + row.figure + "\"\r\n";

  LedgerReader reader(scratch.LedgerFile());
  // Rebuilds the record file of one instance from its sales rows in row-index order.
  const auto bytes = reader.SalesLogBytes(instanceId);
  ASSERT_TRUE(bytes.ok()) << bytes.error;
  // Both sides go through ShowBytes, so a mismatch prints readable bytes instead of raw GBK.
  EXPECT_EQ(velmora::testing::ShowBytes(bytes.rows), velmora::testing::ShowBytes(expected));
  // An instance with no rows yields an empty log, not an error.
  EXPECT_EQ(reader.SalesLogBytes(instanceId + 1).rows, "");

  // People reading the file with sqlite3 see the time as UTF-8 text.
  sqlite::Status status;
  sqlite::Database database =
      sqlite::Database::Open(scratch.LedgerFile(), SQLITE_OPEN_READONLY, &status);
  // Stored as SQLite text in UTF-8, although it was recorded from GBK bytes.
  EXPECT_EQ(database.QueryText("SELECT typeof(time_text) || ' ' || time_text FROM sales"
                               " WHERE row_index = 0", &status),
            "text 2019年5月22日8时3分5秒");
  // Row 3 is the first one from the second address; a TestPoll left at its default mode reads back
  // as "automatic" in the sales_log view.
  EXPECT_EQ(database.QueryText("SELECT mode FROM sales_log WHERE row_index = 3", &status),
            "automatic");
}

TEST(LedgerSalesLogTest, ChangesOfASalesPollCarryItsNetworkTime) {
  ScratchDirectory scratch;
  TestClock clock;
  {
    Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
    TestPoll poll;
    poll.utcMs = 1000;
    poll.skus = {{"111", Gbk("红色"), 5}, {"222", Gbk("蓝色"), 3}};
    // The first poll gives two appeared changes, rows 0 and 1, with no network time.
    ledger.Record(poll.Record());
    poll.utcMs = 2000;
    poll.skus[0].stock = 4;
    poll.sale = TestPoll::Sale{0, Gbk("2019年5月22日8时3分5秒"), "1", 43607.33686};
    // This poll carries a sale, so its change, row 2 (111 from 5 to 4), takes the sale's network
    // time.
    ledger.Record(poll.Record());
    poll.utcMs = 3000;
    poll.skus[1].stock = 9;  // a restock the total hides: no sales row
    poll.skus[0].stock = 0;
    poll.sale.reset();
    // No sale here: rows 3 and 4, 111 from 4 to 0 and 222 from 3 to 9, have no network time.
    ledger.Record(poll.Record());
  }
  LedgerReader reader(scratch.LedgerFile());
  const auto changes = reader.Changes(kAllTime);
  ASSERT_EQ(changes.rows.size(), 5u);
  EXPECT_FALSE(changes.rows[0].networkTime);
  EXPECT_EQ(changes.rows[2].utcMs, 2000);
  EXPECT_EQ(changes.rows[2].networkTime, 43607.33686);
  EXPECT_FALSE(changes.rows[3].networkTime);

  // Within [0, 10000), 111 sold 1 + 4 = 5 units in 2 sale changes; 222 sold nothing and was
  // restocked 9 - 3 = 6 units.
  const auto sold = reader.UnitsSoldPerSku({0, 10'000});
  ASSERT_TRUE(sold.ok()) << sold.error;
  ASSERT_EQ(sold.rows.size(), 2u);
  EXPECT_EQ(sold.rows[0].sku, "111");
  EXPECT_EQ(sold.rows[0].name, Gbk("红色"));
  EXPECT_EQ(sold.rows[0].unitsSold, 5);
  EXPECT_EQ(sold.rows[0].sales, 2);
  EXPECT_EQ(sold.rows[1].sku, "222");
  EXPECT_EQ(sold.rows[1].unitsSold, 0);
  EXPECT_EQ(sold.rows[1].unitsRestocked, 6);
  // The range's end is not in it.
  EXPECT_EQ(reader.UnitsSoldPerSku({0, 2000}).rows.size(), 0u);
  // Only rows after the last one seen.
  EXPECT_EQ(reader.Changes(kAllTime, {}, changes.rows[3].id).rows.size(), 1u);

  // Run 1's stock after its last change: 111 at 0, 222 at 9.
  const auto stock = reader.CurrentStock(1);
  ASSERT_EQ(stock.rows.size(), 2u);
  EXPECT_EQ(stock.rows[0].stock, 0);
  EXPECT_EQ(stock.rows[1].stock, 9);
}

// ---- Two instances -----------------------------------------------------------

TEST(LedgerSharingTest, TwoInstancesOnOneFileKeepAllTheirRows) {
  ScratchDirectory scratch;
  TestClock clock;
  // Two ledgers open on the same file at once, as two program instances would be.
  Ledger first(scratch.LedgerFile(), TestInstance(1), clock.Options());
  Ledger second(scratch.LedgerFile(), TestInstance(2), clock.Options());
  TestPoll pollA;
  pollA.url = "http://127.0.0.1/a";
  pollA.skus = {{"111", Gbk("红色"), 100}};
  TestPoll pollB;
  pollB.url = "http://127.0.0.1/b";
  pollB.skus = {{"111", Gbk("红色"), 200}, {"222", "", 7}};
  std::string expectedA;
  std::string expectedB;
  for (int i = 0; i < 40; ++i) {
    // Both instances record the same timestamps, so their rows interleave in the file.
    pollA.utcMs = pollB.utcMs = 1000 + i * 500;
    pollA.skus[0].stock -= 1;
    pollA.sale = TestPoll::Sale{i, "a" + std::to_string(i), "1", 43607.0};
    expectedA += "\"a" + std::to_string(i) + "\",\"1\"\r\n";
    first.Record(pollA.Record());
    // The second instance sells two units on even polls only: 20 sales rows, one per even i, each
    // carrying index i / 2.
    if (i % 2 == 0) {
      pollB.skus[0].stock -= 2;
      pollB.sale = TestPoll::Sale{i / 2, "b" + std::to_string(i), "2", 43607.0};
      expectedB += "\"b" + std::to_string(i) + "\",\"2\"\r\n";
    } else {
      pollB.sale.reset();
    }
    second.Record(pollB.Record());
    clock.Advance(500);
  }
  // Both are flushed before reading, since batched rows may still be waiting.
  EXPECT_TRUE(first.Flush());
  EXPECT_TRUE(second.Flush());

  LedgerReader reader(scratch.LedgerFile());
  EXPECT_EQ(reader.SalesLogBytes(first.InstanceId()).rows, expectedA);
  EXPECT_EQ(reader.SalesLogBytes(second.InstanceId()).rows, expectedB);
  EXPECT_EQ(reader.Instances().rows.size(), 2u);
  const auto runs = reader.Runs().rows;
  ASSERT_EQ(runs.size(), 2u);
  std::map<Text, std::int64_t> runOf;
  for (const RunEntry& run : runs) runOf[run.url] = run.id;
  const auto soldA = reader.UnitsSoldPerSku(kAllTime, runOf["http://127.0.0.1/a"]).rows;
  const auto soldB = reader.UnitsSoldPerSku(kAllTime, runOf["http://127.0.0.1/b"]).rows;
  ASSERT_EQ(soldA.size(), 1u);
  EXPECT_EQ(soldA[0].unitsSold, 39);  // the first poll only set the starting stock
  ASSERT_EQ(soldB.size(), 1u);
  // B's first poll set 198 as its starting stock; the 19 later even polls sell 2 each, 38 units.
  EXPECT_EQ(soldB[0].unitsSold, 38);
  // Both instances share one skus row for 111 红色.
  EXPECT_EQ(CountRows(scratch.LedgerFile(), "skus"), 2);
  // Each run's stock from its own changes, the other's interleaved.
  const auto stockA = reader.CurrentStock(runOf["http://127.0.0.1/a"]).rows;
  ASSERT_EQ(stockA.size(), 1u);
  // 100 minus one a poll for 40 polls.
  EXPECT_EQ(stockA[0].stock, 60);
  const auto stockB = reader.CurrentStock(runOf["http://127.0.0.1/b"]).rows;
  ASSERT_EQ(stockB.size(), 2u);
  // 200 minus two on each of the 20 even polls; 222 stays at 7.
  EXPECT_EQ(stockB[0].stock, 160);
  EXPECT_EQ(stockB[1].stock, 7);
}

// ---- Files it cannot use -------------------------------------------------------

// A ledger with one run and one SKU at 5, closed.
void MakeLedger(const std::filesystem::path& file) {
  // The ledger is destroyed when the function returns, so the file is complete and closed for the
  // test that follows.
  TestClock clock;
  Ledger ledger(file, TestInstance(), clock.Options());
  TestPoll poll;
  poll.utcMs = 1000;
  poll.skus = {{"111", "", 5}};
  ledger.Record(poll.Record());
}

TEST(LedgerFailureTest, ALockedFileKeepsTheRowsUntilTheLockIsGone) {
  ScratchDirectory scratch;
  MakeLedger(scratch.LedgerFile());
  TestClock clock;
  Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
  TestPoll poll;
  poll.url = "http://127.0.0.1/locked";
  poll.utcMs = 5000;
  poll.skus = {{"111", "", 5}};

  sqlite::Status status;
  sqlite::Database blocker =
      sqlite::Database::Open(scratch.LedgerFile(), SQLITE_OPEN_READWRITE, &status);
  // BEGIN IMMEDIATE takes the write lock and keeps it until COMMIT, so every write attempt in
  // between finds the database locked.
  ASSERT_TRUE(blocker.Execute("BEGIN IMMEDIATE").ok());
  const auto started = std::chrono::steady_clock::now();
  // Run 2's appearance of 111 at 5 cannot be written and waits in memory.
  ledger.Record(poll.Record());
  poll.utcMs += 500;
  poll.skus[0].stock = 3;
  poll.sale = TestPoll::Sale{0, "t", "2", 43607.0};
  clock.Advance(2000);
  // Two seconds later, past the retry pause, it tries again and fails again; the sale 5 to 3 and
  // its sales row join the waiting rows: 2 changes, 1 sales row.
  ledger.Record(poll.Record());
  // Each Record gave up after the 50 ms busy time-out; a hang would show here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  LedgerStatus waiting = ledger.Status();
  // While the file is locked, the ledger reports itself not open.
  EXPECT_FALSE(waiting.open);
  EXPECT_NE(waiting.lastError.find("locked"), std::string::npos) << waiting.lastError;
  EXPECT_EQ(waiting.pendingChanges, 2u);
  EXPECT_EQ(waiting.pendingSalesRows, 1u);

  ASSERT_TRUE(blocker.Execute("COMMIT").ok());
  // Within the retry pause nothing is tried...
  poll.sale.reset();
  poll.utcMs += 500;
  clock.Advance(500);
  // Only 500 ms since the last failed attempt, inside the retry pause, so the unlocked file is not
  // tried yet.
  ledger.Record(poll.Record());
  EXPECT_EQ(ledger.Status().pendingChanges, 2u);
  // ...after it, everything goes.
  poll.utcMs += 500;
  clock.Advance(500);
  // A full second after the last attempt the retry runs and writes everything waiting.
  ledger.Record(poll.Record());
  EXPECT_EQ(ledger.Status().pendingChanges, 0u);
  EXPECT_TRUE(ledger.Status().open);
  // Run 1 is MakeLedger's; run 2 is the new address, its rows written in the order they were
  // recorded.
  EXPECT_EQ(AllChanges(scratch.LedgerFile()),
            (std::vector<std::string>{"r1 appeared 111  - -> 5", "r2 appeared 111  - -> 5",
                                      "r2 sale 111  5 -> 3"}));
  LedgerReader reader(scratch.LedgerFile());
  EXPECT_EQ(reader.SalesLogBytes(ledger.InstanceId()).rows, "\"t\",\"2\"\r\n");
}

TEST(LedgerFailureTest, AMissingFolderIsRetriedAboutOnceASecond) {
  ScratchDirectory scratch;
  const std::filesystem::path folder = scratch.path() / "not-yet";
  TestClock clock;
  Ledger ledger(folder / kLedgerFileName, TestInstance(), clock.Options());
  TestPoll poll;
  poll.utcMs = 1000;
  poll.skus = {{"111", "", 5}};
  ledger.Record(poll.Record());
  EXPECT_FALSE(ledger.Status().open);
  EXPECT_NE(ledger.Status().lastError.find("cannot open"), std::string::npos);
  std::filesystem::create_directory(folder);
  // 999 ms after the failed open the folder exists, but the retry is not due, so no file is
  // created yet.
  clock.Advance(999);
  poll.utcMs += 999;
  ledger.Record(poll.Record());
  EXPECT_FALSE(std::filesystem::exists(folder / kLedgerFileName));
  // At 1000 ms the retry runs, creates the file and writes the waiting change.
  clock.Advance(1);
  poll.utcMs += 1;
  ledger.Record(poll.Record());
  EXPECT_TRUE(ledger.Status().open) << ledger.Status().lastError;
  EXPECT_EQ(AllChanges(folder / kLedgerFileName),
            std::vector<std::string>{"r1 appeared 111  - -> 5"});
}

// Makes file access of this thread that of an ordinary user while it lives,
// so permission bits bind a test run by root as well.
class OrdinaryUserFiles {
 public:
  // Only a root run changes anything; setfsuid and setfsgid alter just this thread's filesystem
  // ids, so other threads keep theirs.
  OrdinaryUserFiles() : root_(geteuid() == 0) {
    if (root_) {
      setfsgid(65534);
      setfsuid(65534);
    }
  }
  // Restores root in the reverse order of the constructor.
  ~OrdinaryUserFiles() {
    if (root_) {
      setfsuid(0);
      setfsgid(0);
    }
  }
  OrdinaryUserFiles(const OrdinaryUserFiles&) = delete;
  OrdinaryUserFiles& operator=(const OrdinaryUserFiles&) = delete;

 private:
  bool root_;
};

TEST(LedgerFailureTest, AReadOnlyFileKeepsTheRowsUntilItIsWritableAgain) {
  ScratchDirectory scratch;
  MakeLedger(scratch.LedgerFile());
  // The folder stays writable for its owner only, while the file itself is made read-only for
  // everyone.
  std::filesystem::permissions(scratch.path(), std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
  std::filesystem::permissions(scratch.LedgerFile(), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
  // A snapshot to show later that the failed attempt changed not a byte of the file.
  const std::string before = ReadWholeFile(scratch.LedgerFile());
  TestClock clock;
  TestPoll poll;
  poll.url = "http://127.0.0.1/read-only";
  poll.utcMs = 5000;
  poll.skus = {{"111", "", 5}};
  Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
  {
    // Only this Record runs with ordinary ids; as root the permission bits would otherwise not
    // stop the write.
    OrdinaryUserFiles ordinary;
    ledger.Record(poll.Record());
  }
  EXPECT_FALSE(ledger.Status().open);
  EXPECT_FALSE(ledger.Status().lastError.empty());
  // The appearance of 111 at 5 for the new run waits in memory.
  EXPECT_EQ(ledger.Status().pendingChanges, 1u);
  EXPECT_EQ(ReadWholeFile(scratch.LedgerFile()), before);

  std::filesystem::permissions(scratch.LedgerFile(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // One second after the failed attempt, the retry is due and writes the waiting change.
  clock.Advance(1000);
  poll.utcMs += 1000;
  ledger.Record(poll.Record());
  EXPECT_TRUE(ledger.Status().open) << ledger.Status().lastError;
  EXPECT_EQ(ledger.Status().pendingChanges, 0u);
  EXPECT_EQ(AllChanges(scratch.LedgerFile()),
            (std::vector<std::string>{"r1 appeared 111  - -> 5", "r2 appeared 111  - -> 5"}));
}

TEST(LedgerFailureTest, ADamagedFileIsMovedAsideUnchangedAndANewLedgerStarts) {
  struct Case {
    const char* what;
    // Puts the damaged file (and any companions) at `file`.
    std::function<void(const std::filesystem::path& file)> damage;
  };
  const Case cases[] = {
      {"not a database at all",
       [](const std::filesystem::path& file) {
         // 8192 bytes of 'x' and no SQLite header.
         WriteWholeFile(file, std::string(8192, 'x') + "not a database");
       }},
      {"not a database, with a -wal and -shm beside it",
       [](const std::filesystem::path& file) {
         WriteWholeFile(file, std::string(4096, '\0') + "zeros first");
         // Companion files beside the damaged one; they must move aside with it.
         WriteWholeFile(file.string() + "-wal", "a log that belongs to nobody");
         WriteWholeFile(file.string() + "-shm", std::string(32768, '\x01'));
       }},
      {"another program's database",
       [](const std::filesystem::path& file) {
         sqlite::Status status;
         sqlite::Database other = sqlite::Database::Open(
             file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &status);
         // A valid SQLite database, but without the ledger's tables.
         other.Execute("CREATE TABLE notes (text); INSERT INTO notes VALUES ('mine')");
       }},
      {"a ledger cut short",
       [](const std::filesystem::path& file) {
         {
           TestClock clock;
           Ledger big(file, TestInstance(), clock.Options());
           TestPoll poll;
           // 3000 SKUs over five polls make a file large enough that cutting it to a third removes
           // real pages.
           for (int i = 0; i < 3000; ++i) poll.skus.push_back({std::to_string(i), "", 1000});
           for (int round = 0; round < 5; ++round) {
             poll.utcMs += 500;
             for (auto& sku : poll.skus) sku.stock -= 1;
             big.Record(poll.Record());
           }
         }
         // Cuts the file to a third of its size.
         std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::filesystem::path file = scratch.LedgerFile();
    c.damage(file);
    const std::string damaged = ReadWholeFile(file);
    const bool hadWal = std::filesystem::exists(file.string() + "-wal");
    const std::string damagedWal = ReadWholeFile(file.string() + "-wal");

    TestClock clock;
    Ledger ledger(file, TestInstance(), clock.Options());
    TestPoll poll;
    poll.url = "http://127.0.0.1/after";
    poll.utcMs = 1'700'000'000'000;
    poll.skus = {{"111", "", 5}};
    ledger.Record(poll.Record());
    poll.utcMs += 500;
    poll.skus[0].stock = 4;
    ledger.Record(poll.Record());

    const LedgerStatus status = ledger.Status();
    EXPECT_TRUE(status.open) << status.lastError;
    EXPECT_EQ(status.pendingChanges, 0u);
    ASSERT_FALSE(status.movedAside.empty());
    EXPECT_EQ(status.movedAside.parent_path(), scratch.path());
    // rfind at position 0 is a prefix test: the name must start with "velmora-ledger-damaged-".
    EXPECT_EQ(status.movedAside.filename().string().rfind("velmora-ledger-damaged-", 0), 0u)
        << status.movedAside;
    EXPECT_EQ(status.movedAside.extension(), ".sqlite3");
    EXPECT_TRUE(ReadWholeFile(status.movedAside) == damaged);
    if (hadWal) {
      EXPECT_EQ(ReadWholeFile(status.movedAside.string() + "-wal"), damagedWal);
    }
    // The new ledger starts from nothing, so the new address is run 1 again.
    EXPECT_EQ(AllChanges(file),
              (std::vector<std::string>{"r1 appeared 111  - -> 5", "r1 sale 111  5 -> 4"}));
  }
}

// A file taken away under the open connection is never written again: the
// rows go on in the file at the name, whether the name is empty (deleted)
// or holds another ledger (the old file moved aside, as another instance
// does with a damaged one, and a new one started there).
TEST(LedgerFailureTest, AFileTakenAwayWhileOpenIsNeverWrittenAgain) {
  // The same test twice: the file deleted, or the file moved aside and a new ledger started at its
  // name.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "moved aside, another ledger at the name" : "deleted");
    ScratchDirectory scratch;
    TestClock clock;
    Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
    TestPoll poll;
    poll.utcMs = 1000;
    poll.skus = {{"111", "", 5}, {"222", "", 3}};
    poll.sale = TestPoll::Sale{0, "t0", "1", 43607.0};
    ledger.Record(poll.Record());
    const std::filesystem::path aside = scratch.path() / "aside.sqlite3";
    // The empty suffix is the main file; the -wal and -shm go with it, as they would in a real
    // move or delete.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::string file = scratch.LedgerFile().string() + suffix;
      if (replaced) {
        std::filesystem::rename(file, aside.string() + suffix);
      } else {
        std::filesystem::remove(file);
      }
    }
    if (replaced) {
      // Another instance creates a fresh ledger at the name and closes it at the end of this
      // block.
      Ledger other(scratch.LedgerFile(), TestInstance(2), clock.Options());
      TestPoll otherPoll;
      otherPoll.url = "http://127.0.0.1/other";
      otherPoll.skus = {{"999", "", 1}};
      other.Record(otherPoll.Record());
    }
    poll.utcMs = 2000;
    poll.skus[0].stock = 4;
    poll.sale = TestPoll::Sale{1, "t1", "1", 43607.0};
    // The file at the name holds none of this run's rows, so its SKUs are written afresh as
    // appeared, at their current stocks: 111 at 4, 222 at 3.
    ledger.Record(poll.Record());
    EXPECT_TRUE(ledger.Status().open) << ledger.Status().lastError;
    // The file at the name knows every SKU's stock and the whole sales log.
    const std::vector<std::string> changes = AllChanges(scratch.LedgerFile());
    // Each SKU appears exactly once in the file at the name, neither missing nor repeated.
    for (const std::string appeared : {"appeared 111  - -> 4", "appeared 222  - -> 3"}) {
      EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                              [&](const std::string& c) { return c.ends_with(appeared); }),
                1)
          << appeared;
    }
    LedgerReader reader(scratch.LedgerFile());
    // Both sales rows are there, t0 from before the file was taken away and t1 after, so the
    // earlier row was carried into the new file.
    EXPECT_EQ(reader.SalesLogBytes(ledger.InstanceId()).rows, "\"t0\",\"1\"\r\n\"t1\",\"1\"\r\n");
    if (replaced) {
      // The file moved aside kept what it had: nothing more went into it.
      EXPECT_EQ(AllChanges(aside), (std::vector<std::string>{"r1 appeared 111  - -> 5",
                                                             "r1 appeared 222  - -> 3"}));
    }
  }
}

// Three rounds, each starting from garbage at the ledger's name; each round must move its garbage
// aside under a new name.
TEST(LedgerFailureTest, AMovedAsideNameIsNeverReused) {
  ScratchDirectory scratch;
  for (int i = 0; i < 3; ++i) {
    WriteWholeFile(scratch.LedgerFile(), "garbage " + std::to_string(i) + std::string(600, 'g'));
    TestClock clock;
    Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
    TestPoll poll;
    poll.skus = {{"111", "", 5}};
    ledger.Record(poll.Record());
  }
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    if (entry.path().filename().string().find("-damaged-") != std::string::npos) {
      // The first 9 bytes, "garbage N", tell which round a moved file came from.
      kept.push_back(ReadWholeFile(entry.path()).substr(0, 9));
    }
  }
  // Sorted, because directory iteration order is unspecified.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"garbage 0", "garbage 1", "garbage 2"}));
}

TEST(LedgerFailureTest, ALedgerOfANewerVersionIsLeftAlone) {
  ScratchDirectory scratch;
  MakeLedger(scratch.LedgerFile());
  {
    sqlite::Status status;
    sqlite::Database database =
        sqlite::Database::Open(scratch.LedgerFile(), SQLITE_OPEN_READWRITE, &status);
    // Sets a user_version the ledger treats as newer than its own.
    ASSERT_TRUE(database.Execute("PRAGMA user_version = 2").ok());
  }
  const std::string before = ReadWholeFile(scratch.LedgerFile());
  TestClock clock;
  Ledger ledger(scratch.LedgerFile(), TestInstance(), clock.Options());
  TestPoll poll;
  poll.skus = {{"111", "", 5}};
  ledger.Record(poll.Record());
  EXPECT_FALSE(ledger.Status().open);
  EXPECT_NE(ledger.Status().lastError.find("newer"), std::string::npos);
  // A newer file is not damaged: it is neither moved aside nor replaced.
  EXPECT_TRUE(ledger.Status().movedAside.empty());
  EXPECT_EQ(ledger.Status().pendingChanges, 1u);
  // Byte-identical: the ledger did not write to a file it cannot read.
  EXPECT_TRUE(ReadWholeFile(scratch.LedgerFile()) == before);
}

TEST(LedgerFailureTest, WaitingChangesPastTheBoundMergeIntoNetChanges) {
  ScratchDirectory scratch;
  const std::filesystem::path folder = scratch.path() / "later";
  TestClock clock;
  LedgerOptions options = clock.Options();
  // Small bounds so that 30 failing polls overflow both.
  options.maxPendingChanges = 10;
  options.maxPendingSpans = 3;
  // The folder does not exist yet, so every Record fails and rows pile up until they pass the
  // bounds.
  Ledger ledger(folder / kLedgerFileName, TestInstance(), options);
  TestPoll poll;
  poll.skus = {{"111", "", 100}, {"222", "", 100}, {"333", "", 100}};
  for (int i = 0; i < 30; ++i) {
    poll.utcMs += 500;
    poll.skus[0].stock -= 1;                   // sells one a poll
    poll.skus[1].stock += (i % 2 ? -1 : 1);    // goes up and down, ends where it began
    // Polls 3, 7, 11 and so on up to 27 are gaps, seven in all; their spans are among those the
    // bound may drop.
    poll.complete = i % 4 != 3;                // every fourth poll a gap
    poll.outcome = poll.complete ? "200 OK" : "711";
    ledger.Record(poll.Record());
    EXPECT_LE(ledger.Status().pendingChanges, 10u);
    EXPECT_LE(ledger.Status().pendingSpans, 3u);
  }
  // Past the bound, waiting changes of a SKU are folded into one net change instead of being lost.
  EXPECT_GT(ledger.Status().mergedChanges, 0u);
  EXPECT_GT(ledger.Status().droppedSpans, 0u);
  std::filesystem::create_directory(folder);
  // Once the folder exists, Flush writes what remains.
  EXPECT_TRUE(ledger.Flush());

  // The stock story still ends where the page does.
  LedgerReader reader(folder / kLedgerFileName);
  const auto stock = reader.CurrentStock(1).rows;
  ASSERT_EQ(stock.size(), 3u);
  // 111 sold one unit on each of 30 polls: 100 - 30 = 70.
  EXPECT_EQ(stock[0].stock, poll.skus[0].stock);
  // 222 went up 15 times and down 15 times, so its net change is zero and it ends at 100.
  EXPECT_EQ(stock[1].stock, poll.skus[1].stock);
  // 333 never changed, so its stock is the 100 it appeared with.
  EXPECT_EQ(stock[2].stock, 100);
}

TEST(LedgerReaderTest, SaysWhyItCannotRead) {
  ScratchDirectory scratch;
  LedgerReader missing(scratch.LedgerFile());
  EXPECT_FALSE(missing.open());
  EXPECT_FALSE(missing.Runs().ok());
  // A reader never creates the file it was asked to read.
  EXPECT_FALSE(std::filesystem::exists(scratch.LedgerFile()));

  // 4096 bytes of 'x': a file that exists but is no database, so the reader must report why it
  // cannot open it.
  WriteWholeFile(scratch.LedgerFile(), std::string(4096, 'x'));
  LedgerReader garbage(scratch.LedgerFile());
  EXPECT_FALSE(garbage.open());
  EXPECT_FALSE(garbage.error().empty());
}

}  // namespace
}  // namespace velmora::ledger
