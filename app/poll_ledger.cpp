#include "app/poll_ledger.h"

#include <utility>

namespace velmora {

ledger::PollRecord LedgerRecordOf(const PollReport& report,
                                  std::vector<ledger::SkuObservation>& skus) {
  skus.clear();
  skus.reserve(report.skus.size());
  for (const SkuStock& sku : report.skus) skus.push_back({sku.id, sku.name, sku.stock});

  ledger::PollRecord record;
  record.startedUtcMs = report.startedUtcMs;
  record.durationMs = report.durationMs;
  record.mode = report.mode == StockMode::kManual ? ledger::Mode::kManual
                                                  : ledger::Mode::kAutomatic;
  record.url = report.url;
  record.complete = report.complete();
  record.outcome = report.outcome;
  record.skus = skus;
  record.pageTitle = report.pageTitle;
  if (report.sale) {
    record.sale = ledger::SalesLogRow{report.sale->row, report.sale->time,
                                      report.sale->figure, report.sale->networkTime};
  }
  return record;
}

PollLedger::PollLedger(const std::filesystem::path& folder, ledger::InstanceInfo instance,
                       ledger::LedgerOptions options)
    : file_(folder / ledger::kLedgerFileName),
      ledger_(file_, std::move(instance), std::move(options)) {}

void PollLedger::Follow(const PollReport& report) {
  std::lock_guard lock(scratchMutex_);
  ledger_.Record(LedgerRecordOf(report, skus_));
}

PollReportSink PollLedger::SinkOf(std::shared_ptr<PollLedger> ledger) {
  return [ledger = std::move(ledger)](const PollReport& report) { ledger->Follow(report); };
}

bool PollLedger::Flush(std::chrono::milliseconds busyWait) { return ledger_.Flush(busyWait); }

}  // namespace velmora
