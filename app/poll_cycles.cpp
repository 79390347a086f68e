#include "app/poll_cycles.h"

#include <chrono>
#include <optional>

#include "app/network_clock.h"
#include "app/sales_record.h"
#include "app/sku_rows.h"
#include "text/date_time.h"
#include "text/regex_matcher.h"
#include "text/text.h"
#include "web/http_fetch.h"
#include "web/http_method.h"

namespace velmora {
namespace {

// The rule both cycles apply to a new total: an empty last total takes it as
// the starting point, a total of 0 (or none) is no data, an unchanged total
// is no sale. True when a sales event is to be recorded. Each test reads the
// box afresh, as the window may empty it at any moment.
bool TotalIsASale(platform::EditBoxModel& lastTotal, const Text& total) {
  if (lastTotal.GetText().empty()) lastTotal.SetText(total);
  if (TextToInteger(total) == 0) return false;
  return total != lastTotal.GetText();
}

// Rewrites this instance's record file, if it has one, from the whole list.
void WriteSalesRecord(const CycleEnvironment& environment,
                      const platform::ListViewModel& salesList) {
  if (environment.salesRecord) environment.salesRecord->Write(salesList);
}

// Times one poll and collects what it saw, from the moment the cycle holds
// the lock to its report.
class PollRecorder {
 public:
  explicit PollRecorder(StockMode mode) : started_(std::chrono::steady_clock::now()) {
    report_.mode = mode;
    report_.startedUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  }

  // The page at `url`, its status text kept for the report. Every request
  // setting stays at its default, as for a fetch that reads the page alone.
  Text Fetch(Text url) {
    report_.url = std::move(url);
    Text page = HttpFetch(report_.url, kMethodGet, /*postData=*/{}, /*cookies=*/nullptr,
                          /*returnedCookies=*/nullptr, /*headers=*/{},
                          /*responseHeaders=*/nullptr, /*disableRedirects=*/false,
                          /*userName=*/{}, /*password=*/{}, /*proxy=*/{},
                          /*proxyUser=*/{}, /*proxyPassword=*/{}, /*timeoutSeconds=*/0,
                          /*location=*/nullptr, &report_.fetchStatus);
    report_.pageTitle = PageTitle(page);
    return page;
  }

  void Listed(ListedSkus listed) {
    report_.skus = std::move(listed.skus);
    ClassifyPoll(report_, listed.count, listed.stockSectionFound,
                 listed.missingStockSku ? &*listed.missingStockSku : nullptr);
  }

  void Sold(int row, Text time, Text figure, DateTime networkTime) {
    report_.sale = RecordedSale{row, std::move(time), std::move(figure), networkTime};
  }

  void Report(const PollReportSink& sink) {
    report_.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    if (sink) sink(report_);
  }

 private:
  const std::chrono::steady_clock::time_point started_;
  PollReport report_;
};

}  // namespace

void RunAutoStockCycle(const CycleEnvironment& environment) {
  const MonitorControls& controls = environment.controls;
  platform::ListViewModel& skuList = controls.超级列表框1;
  platform::ListViewModel& salesList = controls.超级列表框2;
  platform::EditBoxModel& lastTotal = controls.编辑框2;

  // The matcher lives outside the locked stretch: made before, gone after.
  RegexMatcher matcher;
  platform::CriticalSectionGuard guard(environment.listLock);
  if (!guard.OwnsLock()) return;
  PollRecorder poll(StockMode::kAutomatic);

  // Emptied now for every reader; the window keeps showing the last rows
  // until this poll's rows (or none) are in, and then repaints what differs.
  skuList.DeleteAllRowsForRelisting();
  const Text page = poll.Fetch(controls.编辑框1.GetText());
  poll.Listed(ListAutoStockRows(page, matcher, skuList));
  const Text total = TotalOfColumn(skuList, 2);
  // From the moment a sale's row shows until the file holds it and its poll
  // has been reported (to the ledger), a close waits.
  std::optional<SalesRecordFile::PendingSale> pending;
  if (TotalIsASale(lastTotal, total)) {
    pending.emplace(environment.salesRecord.get());
    const int salesRow = salesList.AppendRow();
    const DateTime now = NetworkNow(environment.clockUrl);
    const Text time = DateTimeText(now);
    salesList.SetCell(salesRow, 0, time);
    // Last minus new: stock that went down is a positive sale, a restock a
    // negative one.
    const Text figure = NumberText(static_cast<double>(TextToInteger(lastTotal.GetText())) -
                                   static_cast<double>(TextToInteger(total)));
    salesList.SetCell(salesRow, 1, figure);
    lastTotal.SetText(total);
    // A failed write is left for the next sale, which writes every row again.
    WriteSalesRecord(environment, salesList);
    poll.Sold(salesRow, time, figure, now);
  }
  poll.Report(environment.reportPoll);
}

void RunManualStockCycle(const CycleEnvironment& environment) {
  const MonitorControls& controls = environment.controls;
  platform::ListViewModel& skuList = controls.超级列表框1;
  platform::ListViewModel& salesList = controls.超级列表框2;
  platform::EditBoxModel& lastTotal = controls.编辑框2;

  RegexMatcher matcher;
  platform::CriticalSectionGuard guard(environment.listLock);
  if (!guard.OwnsLock()) return;
  PollRecorder poll(StockMode::kManual);

  // Emptied now for every reader; the window keeps showing the last rows
  // until this poll's rows (or none) are in, and then repaints what differs.
  skuList.DeleteAllRowsForRelisting();
  const Text page = poll.Fetch(controls.编辑框1.GetText());
  poll.Listed(ListManualStockRows(page, matcher, controls.编辑框4, skuList));
  const Text total = TotalOfColumn(skuList, 3);
  std::optional<SalesRecordFile::PendingSale> pending;
  if (TotalIsASale(lastTotal, total)) {
    // The new running total is the sale figure, so the box takes it first.
    lastTotal.SetText(total);
    pending.emplace(environment.salesRecord.get());
    const int salesRow = salesList.AppendRow();
    const DateTime now = NetworkNow(environment.clockUrl);
    const Text time = DateTimeText(now);
    salesList.SetCell(salesRow, 0, time);
    salesList.SetCell(salesRow, 1, total);
    WriteSalesRecord(environment, salesList);
    poll.Sold(salesRow, time, total, now);
  }
  poll.Report(environment.reportPoll);
}

}  // namespace velmora
