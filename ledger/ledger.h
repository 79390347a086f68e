// The sales ledger: an append-only SQLite database that records, per watched
// item, every SKU's stock changes, the polls that saw nothing (gaps), and the
// sales log rows, so that "nothing sold" can be told from "not watching" and
// every instance's 记录.ini can be rebuilt from it.
//
// One Ledger per program instance. Poll cycles hand it what they saw at
// their very end; it never throws, never waits longer than a short busy
// time-out, and never changes what the poll does. What it cannot write now
// it keeps in memory (bounded) and writes on a later Record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ledger/ledger_types.h"

namespace velmora::ledger {

// Who writes: one row of the instances table.
struct InstanceInfo {
  // The program's start, ms since 1970 (UTC).
  std::int64_t startedUtcMs = 0;
  std::string hostName;  // UTF-8
  std::int64_t processId = 0;
  // The record file this instance writes its sales log to.
  std::filesystem::path recordFile;
};

struct LedgerOptions {
  // Monotonic milliseconds for the flush and retry timing (steady_clock when
  // empty); tests pass their own.
  std::function<std::int64_t()> clockMs;
  // How long a write waits for another connection's lock (50 ms) before it
  // keeps its rows for later.
  int busyTimeoutMs = 50;
  // Counts of unchanged polls are written at most this long after the last
  // write (10 s): all a crash of the program can lose. They are committed
  // without waiting for the disk, so after a power cut they may lag further,
  // by the system's write-back delay.
  std::int64_t flushIntervalMs = 10'000;
  // After a failed open or write, the next attempt waits this long (1 s).
  std::int64_t retryIntervalMs = 1'000;
  // The memory bound while the file cannot be written. Past
  // maxPendingChanges (100,000, about 15 MB) the waiting changes are merged
  // into one net change per run and SKU (the stock story stays whole, the
  // steps between are lost); past maxPendingSpans (10,000) the oldest
  // waiting span is dropped. Sales log rows are all kept, as the window
  // keeps them.
  std::size_t maxPendingChanges = 100'000;
  std::size_t maxPendingSpans = 10'000;
};

// For the window to show how the ledger is doing.
struct LedgerStatus {
  // Whether the database is open and the last write went through.
  bool open = false;
  // Why the last open or write failed (UTF-8); empty after a good write.
  std::string lastError;
  // Waiting in memory for a write.
  std::size_t pendingChanges = 0;
  std::size_t pendingSalesRows = 0;
  std::size_t pendingSpans = 0;
  // Detail lost while the file could not be written (see LedgerOptions):
  // changes folded into net changes (or, past the bound even then, dropped)
  // and spans dropped.
  std::uint64_t mergedChanges = 0;
  std::uint64_t droppedSpans = 0;
  // The last damaged file this ledger moved aside; empty when none.
  std::filesystem::path movedAside;
};

// The stretch of polls the ledger is counting now, as it stands in memory:
// the file's poll count and last time may lag it by the flush interval.
struct LiveSpan {
  // The rows of the run and the span; 0 while not yet written.
  std::int64_t runId = 0;
  std::int64_t spanId = 0;
  std::int64_t firstUtcMs = 0;
  std::int64_t lastUtcMs = 0;
  std::int64_t polls = 0;
  bool complete = false;
  Text outcome;
};

class Ledger {
 public:
  // Nothing is opened yet: the file is opened (and made when missing) by the
  // first Record, under `file`'s name.
  Ledger(std::filesystem::path file, InstanceInfo instance, LedgerOptions options = {});
  // Writes what is waiting (Flush, waiting up to a second for a lock) and
  // closes.
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Takes one poll's report. A new run starts when the address or the mode
  // differs from the previous poll's. Changes and sales rows are committed
  // (WAL, synchronous=FULL) before it returns when the file can be written;
  // counts of unchanged polls are written at most flushIntervalMs later.
  // When the file cannot be written everything waits in memory and goes with
  // a later Record or Flush. A damaged file (not a database, or failing
  // SQLite's checks) is moved aside as <name>-damaged-<UTC date-time> with
  // its -wal and -shm, and a new ledger started in its place.
  void Record(const PollRecord& poll) noexcept;

  // Writes everything waiting now, the counts of unchanged polls included,
  // without the retry pause, waiting up to `busyWait` (at least the busy
  // time-out) for another connection's lock. True when nothing is left
  // waiting. The destructor flushes with a one-second wait.
  bool Flush(std::chrono::milliseconds busyWait = std::chrono::milliseconds(0)) noexcept;

  // Flush, then closes the file: the last connection to a ledger takes its
  // -wal and -shm files away with it, so nothing but the ledger is left
  // beside 记录.ini once the program ends. A later Record opens it again.
  // True when nothing was left waiting.
  bool Close(std::chrono::milliseconds busyWait) noexcept;

  [[nodiscard]] LedgerStatus Status() const;

  // The instances row this ledger writes under; 0 until its first write.
  // Changes when a damaged file was replaced.
  [[nodiscard]] std::int64_t InstanceId() const;

  // The span the latest poll was counted in; none before the first poll.
  [[nodiscard]] std::optional<LiveSpan> CurrentSpan() const;

  struct State;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::ledger
