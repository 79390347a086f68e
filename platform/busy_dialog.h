// A blocking job run off the GUI thread behind a modal dialog with a busy bar,
// so the windows keep painting and timers keep ticking while it runs.
#pragma once

#include <functional>

#include "text/text.h"

namespace velmora::platform {

// Runs `job` on a new thread and waits for it, showing `label` (GBK) in a
// dialog captioned "信息：" with a busy bar, no owner and no way to close it:
// no cancel button, no close button, Escape ignored. The calling (GUI)
// thread runs a nested event loop meanwhile. Returns once `job` has ended.
// When no thread can be started, runs `job` on the calling thread instead.
void RunWithBusyDialog(const Text& label, const std::function<void()>& job);

}  // namespace velmora::platform
