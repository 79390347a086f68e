#include "app/application.h"

#include <QApplication>
#include <QDir>
#include <QSysInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "app/install_location.h"
#include "app/poll_ledger.h"
#include "app/sales_record.h"
#include "platform/critical_section.h"
#include "platform/file_system.h"
#include "platform/qt_translations.h"
#include "platform/services.h"
#include "platform/termination_requests.h"
#include "web/curl_transfer.h"

namespace velmora {

void NameApplication() { platform::SetApplicationName("Velmora"); }

RecordLocation ChooseProgramRecordLocation() {
  const std::filesystem::path dataFolder = platform::UserDataFolder();
  return ChooseRecordLocation(
      ProgramRecordFolder(platform::RunDirectoryPath(),
                          std::filesystem::path(kInstalledProgramFolder), dataFolder),
      dataFolder);
}

namespace {

// How long the last write to the ledger may wait at exit for another
// program's lock on it; the counts of unchanged polls are all it can hold.
constexpr std::chrono::milliseconds kLedgerExitWait{1000};

// The sales ledger beside the record file, under this instance's name.
std::shared_ptr<PollLedger> OpenProgramLedger(const RecordLocation& location) {
  ledger::InstanceInfo instance;
  instance.startedUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  instance.hostName = QSysInfo::machineHostName().toStdString();
  instance.processId = QCoreApplication::applicationPid();
  instance.recordFile = location.RecordFile();
  return std::make_shared<PollLedger>(location.Folder(), std::move(instance));
}

}  // namespace

void RunApplicationAndExit(int argc, char** argv, ApplicationRoutines routines) {
  // libcurl's global set-up is not thread-safe; it must precede every cycle.
  // Without it every download fails, which the polls then show; say why once.
  const CurlGlobal curl;
  if (!curl.ok()) {
    std::fputs("velmora: libcurl could not be initialised; every download will fail\n",
               stderr);
  }
  QApplication application(argc, argv);
  NameApplication();
  // SIGTERM (a session ending), SIGINT (Ctrl+C) and SIGHUP end the program
  // as OK on 是否退出 does, without the question: the window is destroyed and
  // the rows it shows reach the record file and the ledger below. Watched
  // from here on, so no such signal kills the program mid-way; it is
  // answered once the window exists and the event loop runs.
  std::function<void()> endOnRequest;
  const platform::TerminationRequests terminationRequests([&endOnRequest] {
    if (endOnRequest) endOnRequest();
  });
  // The installed menu entry's name: desktops find the window's icon and
  // entry through it (on Wayland it is the window's app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velmora.Velmora"));
  // Qt's own texts (OK, Cancel, context menus) in Chinese like the window's;
  // without the translation installed they stay in English.
  platform::InstallChineseQtTranslation();
  // Ownerless boxes and dialogs take the application's icon.
  QApplication::setWindowIcon(ProgramIcon());
  // Relative paths resolve beside the program, whatever started it.
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  // Chosen once: the record file stays where it started for the whole run.
  RecordLocation recordLocation = ChooseProgramRecordLocation();
  // Without a file of its own, an instance writes none rather than another's.
  const auto salesRecord = std::make_shared<SalesRecordFile>(
      recordLocation.Owned() ? recordLocation.RecordFile() : std::filesystem::path());
  // Every poll is recorded there too, after the window's own display of it.
  const std::shared_ptr<PollLedger> ledger = OpenProgramLedger(recordLocation);

  platform::MessageBoxService messageBox;
  MainWindow window(WindowDependencies{
      .messageBox = messageBox,
      .listLock = platform::g_listLock,
      .autoStockCycle = std::move(routines.autoStockCycle),
      .manualStockCycle = std::move(routines.manualStockCycle),
      .checkForUpdate = std::move(routines.checkForUpdate),
      .salesRecord = salesRecord,
      .pollReportSink = PollLedger::SinkOf(ledger),
      .pollLedger = ledger,
  });
  endOnRequest = [&window] { window.Destroy(); };
  window.show();
  if (routines.afterShow) routines.afterShow(window, messageBox);
  application.exec();

  // The window is gone; a sale whose row it showed still reaches the file.
  // Cycles blocked in a download are never joined (see the header).
  salesRecord->Close(window.Controls().超级列表框2, kCloseWaitForSale);
  ledger->Close(kLedgerExitWait);
  recordLocation.Release();
  std::fflush(nullptr);
  std::quick_exit(0);
}

}  // namespace velmora
