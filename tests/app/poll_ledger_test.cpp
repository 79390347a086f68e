// Whole poll cycles recording into the sales ledger, against a loopback item
// page and clock: what the ledger holds must be what the cycles saw.
#include "app/poll_ledger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/monitor_controls.h"
#include "app/poll_cycles.h"
#include "app/sales_record.h"
#include "ledger/ledger_reader.h"
#include "platform/critical_section.h"
#include "tests/app/cycle_test_support.h"
#include "text/gbk_codec.h"

namespace velmora {
namespace {

using cycle_test::Gbk;

// A page in the shape the automatic cycle reads: names after the stock
// section. An empty figure leaves that SKU without a number.
std::string ItemPage(const std::string& stock111, const std::string& stock222) {
  return Gbk("skuMap\":{\"a\":{\"stock\":" + stock111 + ",\"skuId\":\"111\"},\"b\":{\"stock\":" +
             stock222 + ",\"skuId\":\"222\"}},\"salesProp\":[{\"names\":\"红色\",\"skuId\":\"111\"},"
             "{\"names\":\"蓝色\",\"skuId\":\"222\"}]");
}

// A change as a line of text, so a failing comparison reads plainly.
std::string Describe(const ledger::ChangeEntry& change) {
  static const char* const kKinds[] = {"sale", "restock", "appeared", "gone"};
  const auto figure = [](const std::optional<double>& value) {
    return value ? std::to_string(static_cast<long long>(*value)) : std::string("-");
  };
  return Utf8FromGbk(change.sku) + " " + Utf8FromGbk(change.name) + " " +
         kKinds[static_cast<int>(change.kind)] + " " + figure(change.before) + "->" +
         figure(change.after);
}

class PollLedgerTest : public ::testing::Test {
 protected:
  PollLedgerTest() {
    lock_.Create();
    state_.编辑框1.SetText(shop_.Url());
  }

  void RunAuto() { RunAutoStockCycle(Environment()); }
  void RunManual() { RunManualStockCycle(Environment()); }

  std::vector<std::string> Changes() {
    ledger::LedgerReader reader(ledger_->File());
    const auto changes = reader.Changes(Always());
    EXPECT_TRUE(changes.ok()) << changes.error;
    std::vector<std::string> lines;
    for (const ledger::ChangeEntry& change : changes.rows) lines.push_back(Describe(change));
    return lines;
  }

  // Gaps as their outcome texts (UTF-8), with the polls each one counts.
  std::vector<std::string> Gaps() {
    ledger_->Flush(std::chrono::milliseconds(0));
    ledger::LedgerReader reader(ledger_->File());
    const auto spans = reader.Spans(Always());
    EXPECT_TRUE(spans.ok()) << spans.error;
    std::vector<std::string> gaps;
    for (const ledger::SpanEntry& span : spans.rows) {
      if (!span.complete) gaps.push_back(Utf8FromGbk(span.outcome) + " x" + std::to_string(span.polls));
    }
    return gaps;
  }

  static ledger::TimeRange Always() { return {0, INT64_MAX}; }

  MonitorState state_;
  platform::CriticalSection lock_;
  cycle_test::PageSite shop_;
  cycle_test::ClockSite clock_;
  cycle_test::ScratchDirectory scratch_;
  std::shared_ptr<SalesRecordFile> salesRecord_ =
      std::make_shared<SalesRecordFile>(SalesRecordPath(scratch_.path()));
  std::shared_ptr<PollLedger> ledger_ = std::make_shared<PollLedger>(
      scratch_.path(), ledger::InstanceInfo{1, "test-host", 42, SalesRecordPath(scratch_.path())});

 private:
  CycleEnvironment Environment() {
    return CycleEnvironment{state_.Controls(), lock_, clock_.Url(), PollLedger::SinkOf(ledger_),
                            salesRecord_};
  }
};

TEST_F(PollLedgerTest, RecordsEachSkusSalesAndRestocks) {
  for (const auto& [stock111, stock222] : {std::pair{"12", "3"}, {"10", "3"}, {"10", "5"}}) {
    shop_.SetPage(ItemPage(stock111, stock222));
    RunAuto();
  }
  EXPECT_EQ(Changes(), (std::vector<std::string>{"111 红色 appeared -->12", "222 蓝色 appeared -->3",
                                                 "111 红色 sale 12->10", "222 蓝色 restock 3->5"}));
  EXPECT_EQ(Gaps(), std::vector<std::string>{});
}

TEST_F(PollLedgerTest, ASellOutIsRecordedWhereTheRecordFileSeesNoData) {
  shop_.SetPage(ItemPage("2", "1"));
  RunAuto();
  shop_.SetPage(ItemPage("0", "0"));
  RunAuto();
  // A total of 0 is "no data" to the window and the record file...
  EXPECT_EQ(state_.编辑框2.GetText(), "3");
  EXPECT_EQ(state_.超级列表框2.RowCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(SalesRecordPath(scratch_.path())));
  // ...but the ledger knows the item sold out.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"111 红色 appeared -->2", "222 蓝色 appeared -->1",
                                                 "111 红色 sale 2->0", "222 蓝色 sale 1->0"}));
}

TEST_F(PollLedgerTest, PartialOrFailedPollsAreGapsAndNeverSales) {
  shop_.SetPage(ItemPage("12", "3"));
  RunAuto();
  // One SKU's figure is missing: the total drops by 12 and the window logs a
  // sale of 12, but the ledger records a gap, not a sale of the whole SKU.
  shop_.SetPage(ItemPage("", "3"));
  RunAuto();
  EXPECT_EQ(state_.超级列表框2.Cell(0, 1), "12");
  RunAuto();
  shop_.SetUnavailable();
  RunAuto();
  // Back, with one unit sold since the last complete observation.
  shop_.SetPage(ItemPage("11", "3"));
  RunAuto();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"111 红色 appeared -->12", "222 蓝色 appeared -->3",
                                                 "111 红色 sale 12->11"}));
  EXPECT_EQ(Gaps(), (std::vector<std::string>{"SKU 111 没有库存数字 x2", "712 服务器未响应! x1"}));
}

TEST_F(PollLedgerTest, TheRecordFileCanBeRebuiltFromTheLedgerByteForByte) {
  // Both modes, a restock and sales, into one log and one file.
  for (const auto& [stock111, stock222] : {std::pair{"12", "3"}, {"10", "3"}, {"17", "3"}}) {
    shop_.SetPage(ItemPage(stock111, stock222));
    RunAuto();
  }
  state_.编辑框2.SetText({});  // as a change of mode does
  state_.编辑框4.SetText("100");
  shop_.SetPage(Gbk("{\"stock\":37,\"skuId\":\"111\"} {\"stock\":40,\"skuId\":\"222\"}"));
  RunManual();
  shop_.SetPage(Gbk("{\"stock\":36,\"skuId\":\"111\"} {\"stock\":40,\"skuId\":\"222\"}"));
  RunManual();
  ASSERT_EQ(state_.超级列表框2.RowCount(), 3);

  ledger::LedgerReader reader(ledger_->File());
  const auto instances = reader.Instances();
  ASSERT_TRUE(instances.ok()) << instances.error;
  ASSERT_EQ(instances.rows.size(), 1u);
  const auto bytes = reader.SalesLogBytes(instances.rows[0].id);
  ASSERT_TRUE(bytes.ok()) << bytes.error;
  EXPECT_EQ(bytes.rows, cycle_test::ReadWholeFile(SalesRecordPath(scratch_.path())));
  EXPECT_EQ(bytes.rows, SalesRecordContent(state_.超级列表框2));
}

}  // namespace
}  // namespace velmora
