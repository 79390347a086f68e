/*
 * Turns each poll report into a ledger record, writes it, then tells the registered listeners what
 * the ledger counted. LedgerRecordOf fills a caller-owned vector with the report's SKUs for the
 * record to view, so Follow holds scratchMutex_ over both building and recording. Listeners live
 * in a shared block keyed by id. A Listening handle erases its id under the same mutex that Follow
 * holds while calling them, so a removal waits for any call under way.
 */
#include "app/poll_ledger.h"

#include <utility>

namespace velmora {

ledger::PollRecord LedgerRecordOf(const PollReport& report,
                                  std::vector<ledger::SkuObservation>& skus) {
  // Cleared first so a reused vector holds only this report's SKUs.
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

struct PollLedger::Listeners {
  std::mutex mutex;
  int nextId = 1;
  std::map<int, PollRecordedListener> byId;
};

PollLedger::Listening::~Listening() { Reset(); }

// Moving leaves the other handle's pointer null, so its destructor's Reset erases nothing.
PollLedger::Listening::Listening(Listening&& other) noexcept
    : listeners_(std::move(other.listeners_)), id_(other.id_) {}

PollLedger::Listening& PollLedger::Listening::operator=(Listening&& other) noexcept {
  if (this != &other) {
    // This handle's own registration is dropped before it takes over the other's.
    Reset();
    listeners_ = std::move(other.listeners_);
    id_ = other.id_;
  }
  return *this;
}

void PollLedger::Listening::Reset() {
  if (!listeners_) return;
  std::lock_guard lock(listeners_->mutex);
  listeners_->byId.erase(id_);
  listeners_.reset();
}

PollLedger::PollLedger(const std::filesystem::path& folder, ledger::InstanceInfo instance,
                       ledger::LedgerOptions options)
    : file_(folder / ledger::kLedgerFileName),
      ledger_(file_, std::move(instance), std::move(options)),
      listeners_(std::make_shared<Listeners>()) {}

void PollLedger::Follow(const PollReport& report) {
  {
    std::lock_guard lock(scratchMutex_);
    ledger_.Record(LedgerRecordOf(report, skus_));
  }
  std::lock_guard lock(listeners_->mutex);
  // With no listener, the span is never read.
  if (listeners_->byId.empty()) return;
  const RecordedPoll poll{report.startedUtcMs, report.complete(), report.outcome,
                          ledger_.CurrentSpan()};
  for (const auto& [id, listener] : listeners_->byId) listener(poll);
}

PollLedger::Listening PollLedger::Listen(PollRecordedListener listener) {
  std::lock_guard lock(listeners_->mutex);
  // Ids start at 1 and only grow, so a handle's erase removes only its own listener.
  const int id = listeners_->nextId++;
  listeners_->byId.emplace(id, std::move(listener));
  return Listening(listeners_, id);
}

PollReportSink PollLedger::SinkOf(std::shared_ptr<PollLedger> ledger) {
  // The sink's copy of the shared pointer keeps the ledger alive for as long as the sink lives.
  return [ledger = std::move(ledger)](const PollReport& report) { ledger->Follow(report); };
}

bool PollLedger::Flush(std::chrono::milliseconds busyWait) { return ledger_.Flush(busyWait); }

bool PollLedger::Close(std::chrono::milliseconds busyWait) { return ledger_.Close(busyWait); }

}  // namespace velmora
