// The two poll cycles: one download of the item page each, run on a worker
// thread started by a timer tick, holding the list lock throughout.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/monitor_controls.h"
#include "app/poll_report.h"
#include "app/sales_record.h"
#include "platform/critical_section.h"

namespace velmora {

// The server whose "Date:" header dates every sales row.
inline constexpr char kNetworkClockUrl[] = "http://www.baidu.com/";

// Everything a cycle works with; the window builds it once and keeps it alive
// for as long as any cycle may run.
struct CycleEnvironment {
  MonitorControls controls;
  // g_listLock in the program; a test's own lock in tests.
  platform::CriticalSection& listLock;
  // Root page of the network clock's server.
  std::string clockUrl = kNetworkClockUrl;
  // Told what each poll saw, at the poll's end, under the lock; may be empty.
  PollReportSink reportPoll = {};
  // This instance's record file, written after every sales row; null
  // writes none.
  std::shared_ptr<SalesRecordFile> salesRecord = {};
};

// A cycle routine, as the window starts it on each tick.
using CycleRoutine = std::function<void(const CycleEnvironment&)>;

// One automatic-stock poll. Never throws, shows nothing; ends by reporting
// what it saw to `environment.reportPoll`.
// A cycle that comes to the lock after the window has deleted it does
// nothing at all: the program is ending, and a poll without the lock would
// overlap the one still finishing its sale and log that sale a second time
// (as a sale of 0, or twice over).
void RunAutoStockCycle(const CycleEnvironment& environment);
// One manual-stock poll, reported the same way.
void RunManualStockCycle(const CycleEnvironment& environment);

}  // namespace velmora
