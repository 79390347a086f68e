// Starting the poll cycles' threads: each routine runs detached on a thread
// of its own, but a thread that has run its routine waits a while for the
// next one instead of ending, so a poll several times a second does not cost
// the window's thread a new system thread each time.
#pragma once

#include <functional>
#include <memory>

namespace velmora::platform {

class ThreadStarter {
 public:
  ThreadStarter();
  // Threads waiting for a routine end at once; a thread still in its routine
  // finishes it and then ends. Nothing waits for them.
  ~ThreadStarter();
  ThreadStarter(const ThreadStarter&) = delete;
  ThreadStarter& operator=(const ThreadStarter&) = delete;

  // Runs `routine` on another thread, detached: one of this starter's that
  // has run an earlier routine and waits for the next (for up to a minute
  // after it), else a new one. Never hands a routine to a thread still in
  // its own, so a routine that blocks holds no later one up. True when it
  // runs; false (and `routine` never runs) when the system refused a thread.
  bool Start(std::function<void()> routine);

 private:
  struct IdleThreads;
  // Shared with the threads: they may outlive the starter.
  std::shared_ptr<IdleThreads> idle_;
};

}  // namespace velmora::platform
