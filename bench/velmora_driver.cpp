// bench_velmora_driver: the real program, started as `velmora` starts, with a
// seam that fills the window in and presses 开始 as a user would, for the
// whole-process benchmark (bench/whole_process.py). Not part of the shipped
// program, which takes no command line.
//
//   bench_velmora_driver --url URL --log FILE [--period-ms 100]
//                        [--mode auto|manual] [--count 1000]
//                        [--preload-sales N]
//
// Once polling runs (after kWarmUpCycles cycles, so that what the first
// polls set up is in place), --preload-sales N appends N sales rows to
// 超级列表框2 the way the poll cycles append them (a row, its time, its
// figure), a few hundred per turn of the event loop as a long run would have
// added them; the next sale writes the record file with all of them.
//
// Log lines, flushed one by one:
//   started                              开始 has been pressed
//   ready rss_kib=R                      polling runs, no sales row yet
//   preloaded rows=N rss_kib=R           the rows are in, shown by the window
//   cycle wall_ns=W cpu_ns=C rows_before=B rows_after=A tid=T
//                                        one poll cycle on its worker thread
//                                        (T): wall and CPU time of the thread,
//                                        and the sales rows before and after
//   record_write wall_ns=W rows=N        after each cycle that recorded a sale
//                                        with the preloaded rows in place, the
//                                        record file's write of that sale done
//                                        once more, timed: the same call on
//                                        the same list, into a file of its own
//                                        beside the record file
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "app/application.h"
#include "app/main_window.h"
#include "app/sales_record.h"
#include "platform/list_view_model.h"
#include "text/date_time.h"
#include "text/text.h"

namespace {

using namespace velmora;

struct Options {
  std::string url;
  std::string log;
  std::string period = "100";
  bool manual = false;
  std::string count = "1000";
  long preloadSales = 0;
};

// Rows appended per turn of the event loop while preloading.
constexpr int kPreloadBatch = 500;
// Cycles before the memory baseline is taken.
constexpr int kWarmUpCycles = 10;

std::atomic<int> g_cyclesDone{0};

int Usage() {
  std::fprintf(stderr,
               "usage: bench_velmora_driver --url URL --log FILE [--period-ms N] "
               "[--mode auto|manual] [--count N] [--preload-sales N]\n");
  return 2;
}

bool Parse(int argc, char** argv, Options& options) {
  if (argc % 2 != 1) return false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--url") {
      options.url = value;
    } else if (name == "--log") {
      options.log = value;
    } else if (name == "--period-ms") {
      options.period = value;
    } else if (name == "--mode" && (value == "auto" || value == "manual")) {
      options.manual = value == "manual";
    } else if (name == "--count") {
      options.count = value;
    } else if (name == "--preload-sales") {
      options.preloadSales = std::strtol(value.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  return !options.url.empty() && !options.log.empty();
}

// Appends whole lines to the log from any thread.
class Log {
 public:
  explicit Log(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}
  ~Log() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  [[nodiscard]] bool ok() const { return file_ != nullptr; }

  template <typename... Args>
  void Line(const char* format, Args... args) {
    std::lock_guard lock(mutex_);
    std::fprintf(file_, format, args...);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long long ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The sales log's writes, timed apart from the rest of a sale (its network
// clock, the ledger): made by a record file object of the driver's own.
struct RecordWriteProbe {
  long fromRows = 0;
  std::unique_ptr<SalesRecordFile> file;
};

// A cycle routine that runs `cycle` and logs what it cost.
CycleRoutine Timed(CycleRoutine cycle, Log& log, RecordWriteProbe& probe) {
  return [cycle = std::move(cycle), &log, &probe](const CycleEnvironment& environment) {
    const int rowsBefore = environment.controls.超级列表框2.RowCount();
    const auto wallStart = std::chrono::steady_clock::now();
    const long long cpuStart = ThreadCpuNs();
    cycle(environment);
    const long long cpu = ThreadCpuNs() - cpuStart;
    const long long wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - wallStart)
                               .count();
    const int rowsAfter = environment.controls.超级列表框2.RowCount();
    log.Line("cycle wall_ns=%lld cpu_ns=%lld rows_before=%d rows_after=%d tid=%ld", wall, cpu,
             rowsBefore, rowsAfter, static_cast<long>(syscall(SYS_gettid)));
    ++g_cyclesDone;
    if (probe.file && rowsAfter > rowsBefore && rowsBefore >= probe.fromRows) {
      const auto writeStart = std::chrono::steady_clock::now();
      probe.file->Write(environment.controls.超级列表框2);
      log.Line("record_write wall_ns=%lld rows=%d",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - writeStart)
                                          .count()),
               rowsAfter);
    }
  };
}

// Sales rows like a long run's: the time moving on a few seconds per row,
// small figures, positive and now and then negative.
void AppendPreloadRows(platform::ListViewModel& sales, long first, long count) {
  const DateTime start = MakeDateTime(2019, 5, 22, 8, 0, 0);
  for (long i = first; i < first + count; ++i) {
    const int row = sales.AppendRow();
    sales.SetCell(row, 0, DateTimeText(start + static_cast<double>(i) * 7.0 / 86400.0));
    sales.SetCell(row, 1, NumberText(static_cast<double>(i % 7 - 2)));
  }
}

// Fills the window in and presses 开始, as the user would.
void StartPolling(MainWindow& window, const Options& options, Log& log) {
  MonitorControls controls = window.Controls();
  if (options.manual) {
    window.findChild<QRadioButton*>(QStringLiteral("单选框2"))->click();
    controls.编辑框4.SetText(options.count);
  }
  controls.编辑框1.SetText(options.url);
  window.findChild<QLineEdit*>(QStringLiteral("编辑框3"))
      ->setText(QString::fromStdString(options.period));
  window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
  log.Line("started");
}

// Preloads in batches, one per turn of the event loop.
void Preload(MainWindow& window, const Options& options, Log& log, long done) {
  platform::ListViewModel& sales = window.Controls().超级列表框2;
  if (done < options.preloadSales) {
    const long batch = std::min<long>(kPreloadBatch, options.preloadSales - done);
    AppendPreloadRows(sales, done, batch);
    QTimer::singleShot(0, &window, [&window, &options, &log, next = done + batch] {
      Preload(window, options, log, next);
    });
    return;
  }
  log.Line("preloaded rows=%d rss_kib=%ld", sales.RowCount(), ResidentKib());
}

// Waits for the first cycles, takes the memory baseline, then preloads.
void AfterWarmUp(MainWindow& window, const Options& options, Log& log) {
  if (g_cyclesDone < kWarmUpCycles) {
    QTimer::singleShot(50, &window, [&window, &options, &log] { AfterWarmUp(window, options, log); });
    return;
  }
  log.Line("ready rss_kib=%ld", ResidentKib());
  if (options.preloadSales > 0) Preload(window, options, log, 0);
}

}  // namespace

int main(int argc, char** argv) {
  static Options options;
  if (!Parse(argc, argv, options)) return Usage();
  static Log log(options.log);
  if (!log.ok()) {
    std::fprintf(stderr, "bench_velmora_driver: cannot write %s\n", options.log.c_str());
    return 1;
  }

  static RecordWriteProbe probe;
  if (options.preloadSales > 0) {
    probe.fromRows = options.preloadSales;
    probe.file = std::make_unique<SalesRecordFile>(
        std::filesystem::path(options.log).parent_path() / "record-write-probe.ini");
  }
  ApplicationRoutines routines;
  routines.autoStockCycle = Timed(RunAutoStockCycle, log, probe);
  routines.manualStockCycle = Timed(RunManualStockCycle, log, probe);
  routines.checkForUpdate = [](const UpdateEnvironment&) {};
  routines.afterShow = [](MainWindow& window, platform::MessageBoxService&) {
    // Once the first paint is through, as a user would find the window.
    QTimer::singleShot(1000, &window, [&window] {
      StartPolling(window, options, log);
      AfterWarmUp(window, options, log);
    });
  };
  // Qt takes no arguments of ours.
  int qtArgc = 1;
  RunApplicationAndExit(qtArgc, argv, std::move(routines));
}
