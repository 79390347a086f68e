// Requests from outside to end the program: SIGTERM (a desktop session
// logging out, `kill`, a service manager), SIGINT (Ctrl+C in the terminal
// that started it) and SIGHUP (that terminal closed; a logind session scope
// sends it right after SIGTERM). Their default action kills the process on
// the spot, before the last sales rows reach the record file; here each
// becomes a call on the GUI thread, from its event loop, where the program
// can end as it does when its window is closed.
#pragma once

#include <functional>
#include <memory>

namespace velmora::platform {

class TerminationRequests {
 public:
  // Installs the signal handlers. `onRequest` runs on the creating thread,
  // from its event loop (a nested one too, such as an open message box's),
  // after one or more of the signals arrived; signals close together may be
  // answered by one call. A signal that was ignored when the program started
  // (SIGINT and SIGHUP under `nohup` or in a background job) stays ignored.
  // Needs the QCoreApplication. Only one object may watch at a time: a
  // second one watches nothing. Without POSIX signals (Windows) it watches
  // nothing either.
  explicit TerminationRequests(std::function<void()> onRequest);
  // Puts the handlers that were there before back.
  ~TerminationRequests();
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

  // True when the signals are being turned into calls of `onRequest`.
  [[nodiscard]] bool Watching() const;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace velmora::platform
