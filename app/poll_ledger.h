// The sales ledger as a follower of the polls: each poll's report, turned
// into what the ledger records, at the poll's end under the list lock.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app/poll_report.h"
#include "ledger/ledger.h"

namespace velmora {

class PollLedger {
 public:
  // The ledger file in `folder` (beside the record file), written under
  // `instance`. Nothing is opened until the first poll.
  PollLedger(const std::filesystem::path& folder, ledger::InstanceInfo instance,
             ledger::LedgerOptions options = {});
  PollLedger(const PollLedger&) = delete;
  PollLedger& operator=(const PollLedger&) = delete;

  // Records one poll. Never throws and never waits longer than the ledger's
  // busy time-out; what cannot be written now goes with a later poll.
  void Follow(const PollReport& report);

  // A sink for CycleEnvironment::reportPoll that keeps this ledger alive.
  static PollReportSink SinkOf(std::shared_ptr<PollLedger> ledger);

  // Writes what waits (the counts of unchanged polls included), waiting up
  // to `busyWait` for another program's lock. True when nothing is left.
  bool Flush(std::chrono::milliseconds busyWait);

  [[nodiscard]] ledger::LedgerStatus Status() const { return ledger_.Status(); }
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

 private:
  const std::filesystem::path file_;
  ledger::Ledger ledger_;
  // Reused from poll to poll; reports arrive one at a time under the lock,
  // the mutex only guards against a stray caller.
  std::mutex scratchMutex_;
  std::vector<ledger::SkuObservation> skus_;
};

// The record a report makes, its SKUs viewed through `skus` (which the
// caller keeps alive for the call it passes the record to).
ledger::PollRecord LedgerRecordOf(const PollReport& report,
                                  std::vector<ledger::SkuObservation>& skus);

}  // namespace velmora
