// Start-up and shut-down of the program around its one window.
#pragma once

#include <chrono>
#include <functional>

#include "app/main_window.h"
#include "app/poll_cycles.h"
#include "app/record_location.h"
#include "app/update_check.h"
#include "platform/message_box.h"

namespace velmora {

// The routines the program runs; tools and tests swap in their own.
struct ApplicationRoutines {
  CycleRoutine autoStockCycle = RunAutoStockCycle;
  CycleRoutine manualStockCycle = RunManualStockCycle;
  std::function<void(const UpdateEnvironment&)> checkForUpdate = CheckForUpdate;
  // Runs once the window is shown, before the event loop starts.
  std::function<void(MainWindow&, platform::MessageBoxService&)> afterShow;
};

// How long a confirmed close waits for a sale whose row the window shows but
// whose file write has not happened yet: such a sale waits for the network
// clock, which normally answers in well under a second. Three seconds cover a
// clock ten times slower than a sluggish 0.3 s and the write, while the window
// is already gone and the process still ends soon; a clock slower still (its
// own time-outs run to 15 s) is not waited for, and the row is written as it
// stands.
inline constexpr std::chrono::milliseconds kCloseWaitForSale{3000};

// Gives the program its name, "Velmora"; the per-user data folder
// (~/.local/share/Velmora, %APPDATA%\Velmora) is named after it. Needs the
// QCoreApplication.
void NameApplication();

// Where this instance records, as the program chooses it at start-up: its
// own folder, or the per-user data folder when its own cannot be written or
// is the folder it was installed to (ProgramRecordFolder).
// Needs the QCoreApplication and NameApplication.
RecordLocation ChooseProgramRecordLocation();

// Initialises the run-time services, chooses the record location, shows the
// window and runs the event loop; when the window has been destroyed, lets
// the sales under way reach the record file (at most kCloseWaitForSale),
// gives the record file up and ends the process with code 0. SIGTERM, SIGINT
// and SIGHUP destroy the window as OK on 是否退出 does, without asking, and
// end the same way.
//
// The process ends through quick_exit, not by returning: a cycle may still be
// blocked in a download on a detached thread, and returning from main would
// run static destructors (the lock, Qt's globals) under it. Nothing is lost by
// skipping them: every row shown is in the record file by then, and nothing
// writes it any more.
[[noreturn]] void RunApplicationAndExit(int argc, char** argv,
                                        ApplicationRoutines routines = {});

}  // namespace velmora
