#include "platform/termination_requests.h"

#include <QObject>
#include <QSocketNotifier>
#include <QtGlobal>

#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <vector>
#endif

namespace velmora::platform {

#if defined(Q_OS_UNIX)

namespace {

constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's write end while an object watches, else -1. A signal handler
// may only do async-signal-safe work: it writes one byte there, and the
// event loop wakes on the read end (the self-pipe pattern).
std::atomic<int> g_wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteTerminationSignal(int /*signal*/) {
  const int savedErrno = errno;
  const int fd = g_wakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a request nobody has answered yet.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

// Owns one file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  void Release() { fd_ = -1; }

 private:
  int fd_;
};

// Not inherited by programs started later (the updater), never blocking.
bool PrepareWakeFd(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && flags != -1 &&
         fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

struct TerminationRequests::Watch {
  Watch(int readFd, int writeFd) : readEnd(readFd), writeEnd(writeFd) {}

  FileDescriptor readEnd;
  FileDescriptor writeEnd;
  // Declared after the pipe, so it goes before the pipe is closed.
  std::unique_ptr<QSocketNotifier> notifier;
  // The handlers replaced, to be put back.
  std::vector<std::pair<int, struct sigaction>> replaced;
};

TerminationRequests::TerminationRequests(std::function<void()> onRequest) {
  int fds[2];
  if (pipe(fds) != 0) return;
  auto watch = std::make_unique<Watch>(fds[0], fds[1]);
  if (!PrepareWakeFd(fds[0]) || !PrepareWakeFd(fds[1])) return;
  int none = -1;
  if (!g_wakeFd.compare_exchange_strong(none, fds[1])) return;  // another object watches

  const int readFd = fds[0];
  watch->notifier = std::make_unique<QSocketNotifier>(readFd, QSocketNotifier::Read);
  QObject::connect(watch->notifier.get(), &QSocketNotifier::activated,
                   [readFd, onRequest = std::move(onRequest)] {
                     char drained[64];
                     while (read(readFd, drained, sizeof drained) > 0) {
                     }
                     if (onRequest) onRequest();
                   });

  for (const int signal : kTerminationSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = NoteTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Calls interrupted on other threads (a cycle's download) go on.
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, nullptr) == 0) watch->replaced.emplace_back(signal, current);
  }
  watch_ = std::move(watch);
}

TerminationRequests::~TerminationRequests() {
  if (!watch_) return;
  for (const auto& [signal, previous] : watch_->replaced) sigaction(signal, &previous, nullptr);
  g_wakeFd.store(-1);
  // A handler already running on another thread may have read the write
  // end before it was withdrawn: it stays open (one descriptor), so that
  // handler never writes into a descriptor reused meanwhile for a file.
  watch_->writeEnd.Release();
}

#else  // no POSIX signals: nothing to watch

struct TerminationRequests::Watch {};

TerminationRequests::TerminationRequests(std::function<void()> /*onRequest*/) {}

TerminationRequests::~TerminationRequests() = default;

#endif

bool TerminationRequests::Watching() const { return watch_ != nullptr; }

}  // namespace velmora::platform
