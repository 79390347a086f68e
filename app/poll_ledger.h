// The sales ledger as a follower of the polls: each poll's report, turned
// into what the ledger records, at the poll's end under the list lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/poll_report.h"
#include "ledger/ledger.h"

namespace velmora {

// What a listener hears once the ledger has taken a poll in.
struct RecordedPoll {
  std::int64_t startedUtcMs = 0;
  bool complete = false;
  // The poll's outcome in words (GBK): "200 OK", "711 发送请求失败!", ...
  Text outcome;
  // The span the poll was counted in, with its run, as the ledger holds it.
  std::optional<ledger::LiveSpan> span;
};

// Called on the cycle's thread, under the list lock: must be quick and must
// never wait for the GUI thread (post to it instead).
using PollRecordedListener = std::function<void(const RecordedPoll&)>;

class PollLedger {
  struct Listeners;

 public:
  // Keeps a listener registered; the destructor removes it, and once it has
  // returned the listener is never called again (a call under way is
  // waited for).
  class Listening {
   public:
    Listening() = default;
    ~Listening();
    Listening(Listening&& other) noexcept;
    Listening& operator=(Listening&& other) noexcept;
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

   private:
    friend class PollLedger;
    Listening(std::shared_ptr<Listeners> listeners, int id)
        : listeners_(std::move(listeners)), id_(id) {}
    void Reset();
    std::shared_ptr<Listeners> listeners_;
    int id_ = 0;
  };

  // The ledger file in `folder` (beside the record file), written under
  // `instance`. Nothing is opened until the first poll.
  PollLedger(const std::filesystem::path& folder, ledger::InstanceInfo instance,
             ledger::LedgerOptions options = {});
  PollLedger(const PollLedger&) = delete;
  PollLedger& operator=(const PollLedger&) = delete;

  // Records one poll. Never throws and never waits longer than the ledger's
  // busy time-out; what cannot be written now goes with a later poll. Then
  // tells every listener, with the changes of the poll already in the file
  // when it could be written.
  void Follow(const PollReport& report);

  // Registers `listener` for every later poll, until the result goes.
  [[nodiscard]] Listening Listen(PollRecordedListener listener);

  // The span the latest poll was counted in (see ledger::Ledger).
  [[nodiscard]] std::optional<ledger::LiveSpan> CurrentSpan() const {
    return ledger_.CurrentSpan();
  }

  // A sink for CycleEnvironment::reportPoll that keeps this ledger alive.
  static PollReportSink SinkOf(std::shared_ptr<PollLedger> ledger);

  // Writes what waits (the counts of unchanged polls included), waiting up
  // to `busyWait` for another program's lock. True when nothing is left.
  bool Flush(std::chrono::milliseconds busyWait);
  // Flush, then closes the file, leaving no -wal or -shm file behind.
  bool Close(std::chrono::milliseconds busyWait);

  [[nodiscard]] ledger::LedgerStatus Status() const { return ledger_.Status(); }
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

 private:
  const std::filesystem::path file_;
  ledger::Ledger ledger_;
  // Reused from poll to poll; reports arrive one at a time under the lock,
  // the mutex only guards against a stray caller.
  std::mutex scratchMutex_;
  std::vector<ledger::SkuObservation> skus_;
  std::shared_ptr<Listeners> listeners_;
};

// The record a report makes, its SKUs viewed through `skus` (which the
// caller keeps alive for the call it passes the record to).
ledger::PollRecord LedgerRecordOf(const PollReport& report,
                                  std::vector<ledger::SkuObservation>& skus);

}  // namespace velmora
