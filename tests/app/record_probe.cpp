// A stand-in for the program in the record file tests, run as a child process
// (in a private mount namespace where a test needs a small or read-only file
// system). Each mode uses the program's own start-up choice of folder and its
// own record file writer:
//
//   sales COUNT FIGURE  chooses the record file as the program does, prints
//                       "owns <file>", waits for a line on stdin, writes
//                       COUNT sales rows one at a time (the file rewritten
//                       after each), prints "wrote", then holds its file until
//                       stdin closes.
//   hold                chooses and prints "owns <file>", then holds it until
//                       stdin closes (or the test kills it).
//   full-disk DIR OUT HOW
//                       writes a record file in DIR, takes the space away
//                       (HOW: "fill" the file system, or "limit" the file
//                       size), writes more rows, gives the space back and
//                       writes once more; copies 记录.ini to OUT after each
//                       step and prints each write's result.
//   close PAGE CLOCK    the real program polling PAGE in automatic mode with
//                       CLOCK as its network clock; as soon as a sales row
//                       shows, it closes the window and answers OK.
//   watch PAGE CLOCK    the same, but when the row shows it prints "row
//                       shown" and leaves the ending to a signal.
//   ask PAGE CLOCK      the same, but when the row shows it prints "asking"
//                       and closes the window, whose real 是否退出 box then
//                       waits for an answer that never comes.
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtGlobal>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/record_location.h"
#include "app/sales_record.h"
#include "platform/list_view_model.h"
#include "tests/app/record_probe_rows.h"

namespace {

namespace fs = std::filesystem;
using velmora::SalesRecordFile;
using velmora::platform::ListViewModel;

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

void AppendRows(ListViewModel& list, int from, int to, const std::string& figure) {
  for (int index = from; index <= to; ++index) {
    const int row = list.AppendRow();
    list.SetCell(row, 0, velmora::record_probe::RowTime(index));
    list.SetCell(row, 1, figure);
  }
}

void WaitForStdinToClose() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

int Sales(int argc, char** argv) {
  if (argc < 4) return 2;
  const int count = std::stoi(argv[2]);
  const std::string figure = argv[3];
  QCoreApplication application(argc, argv);
  velmora::NameApplication();
  velmora::RecordLocation location = velmora::ChooseProgramRecordLocation();
  Say("owns " + location.RecordFile().filename().string());
  std::string go;
  std::getline(std::cin, go);
  SalesRecordFile record(location.RecordFile());
  ListViewModel list(2);
  int written = 0;
  for (int index = 1; index <= count; ++index) {
    AppendRows(list, index, index, figure);
    written += record.Write(list) ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Say("wrote " + std::to_string(written));
  WaitForStdinToClose();
  location.Release();
  return 0;
}

int Hold(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  velmora::NameApplication();
  velmora::RecordLocation location = velmora::ChooseProgramRecordLocation();
  Say("owns " + location.RecordFile().filename().string());
  WaitForStdinToClose();
  return 0;
}

bool CopyFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::remove(to, error);
  if (!fs::exists(from)) return true;  // nothing to show: no copy
  return fs::copy_file(from, to, error);
}

// Fills the file system holding `folder` up, then frees `bytesLeft` of it.
bool FillAllBut(const fs::path& folder, std::uintmax_t bytesLeft) {
  const fs::path filler = folder / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::vector<char> block(4096, '\0');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(filler, error);
  if (error || size < bytesLeft) return false;
  fs::resize_file(filler, size - bytesLeft, error);
  return !error;
}

int FullDisk(int argc, char** argv) {
  if (argc < 5) return 2;
  const fs::path folder = argv[2];
  const fs::path out = argv[3];
  const std::string how = argv[4];
  QCoreApplication application(argc, argv);
  const fs::path file = velmora::SalesRecordPath(folder);
  SalesRecordFile record(file);
  ListViewModel list(2);

  // About 7.9 KB, under the two pages left free below.
  AppendRows(list, 1, 240, "2");
  Say("first " + std::to_string(record.Write(list)));
  CopyFile(file, out / "first.ini");

  constexpr std::uintmax_t kBytesLeft = 8192;
  rlimit original{};
  getrlimit(RLIMIT_FSIZE, &original);
  if (how == "fill") {
    if (!FillAllBut(folder, kBytesLeft)) return 3;
  } else {
    // A write past the limit then fails with EFBIG instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    limited.rlim_cur = kBytesLeft;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) return 3;
  }
  // About 11.9 KB: more than the space left.
  AppendRows(list, 241, 360, "2");
  Say("full " + std::to_string(record.Write(list)));
  std::string entries = "entries";
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    entries += " " + entry.path().filename().string();
  }
  Say(entries);
  if (how == "fill") {
    fs::remove(folder / "filler");
  } else {
    setrlimit(RLIMIT_FSIZE, &original);
  }
  CopyFile(file, out / "after-full.ini");

  AppendRows(list, 361, 361, "2");
  Say("space " + std::to_string(record.Write(list)));
  CopyFile(file, out / "after-space.ini");
  return 0;
}

// What the program does once the first sales row shows.
enum class OnRowShown { kCloseWithOk, kNothing, kAskToClose };

[[noreturn]] void RunProgram(int argc, char** argv, OnRowShown onRowShown) {
  using velmora::platform::MessageBoxService;
  if (argc < 4) std::exit(2);
  const std::string pageUrl = argv[2];
  const std::string clockUrl = argv[3];
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  velmora::ApplicationRoutines routines;
  routines.autoStockCycle = [clockUrl](const velmora::CycleEnvironment& environment) {
    velmora::CycleEnvironment withClock = environment;
    withClock.clockUrl = clockUrl;
    velmora::RunAutoStockCycle(withClock);
  };
  routines.checkForUpdate = [](const velmora::UpdateEnvironment&) {};
  routines.afterShow = [pageUrl, onRowShown](velmora::MainWindow& window,
                                             MessageBoxService& messageBox) {
    window.Controls().编辑框1.SetText(pageUrl);
    window.findChild<QLineEdit*>(QStringLiteral("编辑框3"))->setText(QStringLiteral("20"));
    window.OnStartClicked();
    if (onRowShown == OnRowShown::kCloseWithOk) {
      messageBox.QueueAnswer(MessageBoxService::kAnsweredOk);
    }
    auto* watcher = new QTimer(&window);
    QObject::connect(watcher, &QTimer::timeout, &window, [watcher, &window, onRowShown] {
      if (window.Controls().超级列表框2.RowCount() == 0) return;
      watcher->stop();
      switch (onRowShown) {
        case OnRowShown::kCloseWithOk:
          Say("row shown");
          window.close();
          break;
        case OnRowShown::kNothing:
          Say("row shown");
          break;
        case OnRowShown::kAskToClose:
          Say("asking");
          window.close();
          break;
      }
    });
    watcher->start(2);
  };
  velmora::RunApplicationAndExit(argc, argv, std::move(routines));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sales") return Sales(argc, argv);
  if (mode == "hold") return Hold(argc, argv);
  if (mode == "full-disk") return FullDisk(argc, argv);
  if (mode == "close") RunProgram(argc, argv, OnRowShown::kCloseWithOk);
  if (mode == "watch") RunProgram(argc, argv, OnRowShown::kNothing);
  if (mode == "ask") RunProgram(argc, argv, OnRowShown::kAskToClose);
  std::cerr << "usage: velmora_record_probe sales|hold|full-disk|close|watch|ask ...\n";
  return 2;
}
