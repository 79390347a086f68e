// The update check as the window runs it, against loopback HTTPS hosts: how
// long a slow host can hold the window, and the updater download behind a
// busy dialog.
#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/update_check.h"
#include "platform/critical_section.h"
#include "platform/message_box.h"
#include "tests/support/test_servers.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Connection;
using testing::ScriptedServer;
using testing::TestCertificate;

// Two minutes of patience, far above the ten-second bound being measured, so a hang shows up as a
// failed wait rather than a test that never ends.
constexpr int kPatienceMs = 120000;
const std::string kVersionPath = "/%E6%9B%B4%E6%96%B0%E7%89%88%E6%9C%AC.txt";
const std::string kUpdaterPath = "/%E7%89%88%E6%9C%AC%E6%9B%B4%E6%96%B0.exe";
// GBK: 版本【V20190601】, a version other than the program's own.
const std::string kNewerVersionFile = "\xB0\xE6\xB1\xBE\xA1\xBEV20190601\xA1\xBF";

// Looks only at the request line, everything before the first CRLF, so an extension appearing in a
// header does not count; the scripted server uses this to tell the version-file request from the
// updater request.
bool AsksFor(const Connection& connection, std::string_view extension) {
  const std::string& request = connection.request();
  const std::string line = request.substr(0, request.find("\r\n"));
  return line.find(extension) != std::string::npos;
}

// A window whose update check reads from `site`; the updater start is a fake
// that succeeds.
struct UpdatingWindow {
  platform::MessageBoxService messageBox;
  platform::CriticalSection lock;
  // Stays empty until the window actually runs its update check, so a test can tell "never ran"
  // apart from any outcome.
  std::optional<UpdateOutcome> outcome;
  // The path the fake program start was handed; empty if no updater was started.
  std::filesystem::path started;
  // Made unique per construction from the steady clock's count, so cases run one after another
  // never share a downloaded file.
  std::filesystem::path runDirectory =
      std::filesystem::temp_directory_path() /
      ("velmora-window-update-" + std::to_string(Clock::now().time_since_epoch().count()));
  // Held by pointer so the destructor can destroy the window before removing the folder the window
  // was given as its run directory.
  std::unique_ptr<MainWindow> window;

  explicit UpdatingWindow(UpdateSite site) {
    std::filesystem::create_directories(runDirectory);
    window = std::make_unique<MainWindow>(WindowDependencies{
        .messageBox = messageBox,
        .listLock = lock,
        .autoStockCycle = {},
        .manualStockCycle = {},
        .checkForUpdate =
            [this, site](const UpdateEnvironment& fromWindow) {
              // Copies what the window supplies and overrides only the site and the program start,
              // so the rest of the window's environment is exercised as it is.
              UpdateEnvironment environment = fromWindow;
              environment.site = site;
              environment.startProgram = [this](const std::filesystem::path& path) {
                started = path;
                return true;
              };
              // Runs the real check on the window's own thread and waits for it, which is what
              // lets the slow-host test measure how long that thread is held.
              outcome = CheckForUpdate(environment);
            },
        .runDirectory = runDirectory,
        .endApplication = [] {},
    });
    // "检测到新版本,确定更新" is answered at once.
    messageBox.QueueAnswer(platform::MessageBoxService::kAnsweredOk);
  }
  // The window goes first, then the folder; the reverse order would delete files the window may
  // still hold.
  ~UpdatingWindow() {
    window.reset();
    std::filesystem::remove_all(runDirectory);
  }
};

// Named *Slow*: each case waits out the whole ten seconds.
TEST(WindowUpdateSlowTest, ASlowVersionHostHoldsTheWindowForAtMostTenSeconds) {
  struct Case {
    const char* name;
    testing::Script script;
  };
  const Case cases[] = {
      {"trickling one byte a second",
       [](Connection& connection) {
         // Promises 100 bytes and then sends one a second, so the body would take 100 s; the
         // version read has to give up long before that.
         if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")) return;
         for (int i = 0; i < 100; ++i) {
           // A failed pause or send means the client has hung up, so the script just ends.
           if (!connection.Pause(1s) || !connection.Send("x")) return;
         }
       }},
      {"silent after the handshake", [](Connection& connection) { connection.Idle(); }},
  };
  const TestCertificate certificate;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script, &certificate);
    UpdatingWindow w(UpdateSite{server.Url(kVersionPath), server.Url(kUpdaterPath),
                                "console.test", certificate.caFile()});
    // The first activation's check, then a call queued behind it: the window
    // answers that call as soon as the check lets go of its thread.
    const Clock::time_point begun = Clock::now();
    // Set by the second queued call, which can run only once OnFirstActivated and its check have
    // returned to the event loop.
    std::optional<Clock::time_point> answered;
    QMetaObject::invokeMethod(w.window.get(), [&w] { w.window->OnFirstActivated(); },
                              Qt::QueuedConnection);
    QMetaObject::invokeMethod(w.window.get(), [&answered] { answered = Clock::now(); },
                              Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered.has_value(); }, kPatienceMs));
    // Ten seconds for the read limit plus one second of slack for the TLS handshake and
    // scheduling.
    EXPECT_LT(*answered - begun, 11s);
    EXPECT_EQ(w.outcome, UpdateOutcome::kNoVersion) << "the read gave up: no version, no update";
    // Giving up on the version read leaves the window running; only a started update destroys it.
    EXPECT_FALSE(w.window->IsDestroyed());
  }
}

TEST(WindowUpdateTest, UpdaterDownloadsBehindABusyDialogWithoutCancel) {
  // A fixed four-byte start followed by 30000 bytes of i * 13 mod 256, so a truncated, padded or
  // reordered download fails the byte comparison at the end.
  std::string updater("MZ\x90\x00", 4);
  for (int i = 0; i < 30000; ++i) updater.push_back(static_cast<char>(i * 13 % 256));
  const TestCertificate certificate;
  ScriptedServer server(
      [&updater](Connection& connection) {
        if (AsksFor(connection, ".txt")) {
          connection.Send(testing::HttpResponse("200 OK", "", kNewerVersionFile));
          return;
        }
        // The updater in three parts, a pause before each.
        const std::string whole = testing::HttpResponse("200 OK", "", updater);
        // Rounds up so that three parts always cover the response: a 30100-byte response gives
        // parts of 10034 bytes at offsets 0, 10034 and 20068, the last 10032 long. With 400 ms
        // before each part, the download takes at least 1.2 s.
        const std::size_t part = whole.size() / 3 + 1;
        for (std::size_t at = 0; at < whole.size(); at += part) {
          if (!connection.Pause(400ms) || !connection.Send(whole.substr(at, part))) return;
        }
      },
      &certificate);
  UpdatingWindow w(UpdateSite{server.Url(kVersionPath), server.Url(kUpdaterPath), "console.test",
                              certificate.caFile()});

  // Watches from the window's own thread while the check runs.
  int ticks = 0;
  int ticksWithDialog = 0;
  bool dialogOffersAButton = false;
  bool escapeClosedIt = false;
  // Fires on the window's thread, so it ticks only while that thread is pumping events; ticks
  // during OnFirstActivated prove the busy dialog keeps the loop running.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    ++ticks;
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Only a modal dialog holding a progress bar counts; the confirmation message box, answered at
    // once by the queued answer, never matches.
    if (dialog == nullptr || dialog->findChild<QProgressBar*>() == nullptr) return;
    ++ticksWithDialog;
    // Any push button, or a close button in the title bar, counts as a way to decline.
    if (!dialog->findChildren<QPushButton*>().isEmpty()) dialogOffersAButton = true;
    if (dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint)) dialogOffersAButton = true;
    // Escape is tried once, on the third tick with the dialog; a QDialog normally closes on
    // Escape, so still being visible shows the key was refused.
    if (ticksWithDialog == 3) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      if (!dialog->isVisible()) escapeClosedIt = true;
    }
  });
  // At 20 ms the download of at least 1.2 s gives about 60 ticks, well over the ten the check
  // below requires.
  watch.start(20);
  w.window->OnFirstActivated();
  watch.stop();

  ASSERT_EQ(w.outcome, UpdateOutcome::kStarted);
  // Exactly one message box: the question about the new version, answered OK.
  EXPECT_EQ(w.messageBox.ShownCount(), 1);
  EXPECT_GE(ticksWithDialog, 10) << "the window's thread ran on behind the dialog; ticks " << ticks;
  EXPECT_FALSE(dialogOffersAButton) << "there is no way to decline the update";
  EXPECT_FALSE(escapeClosedIt);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog is gone";
  // A started updater ends the program, so the window must report itself destroyed.
  EXPECT_TRUE(w.window->IsDestroyed());
  ASSERT_EQ(w.started, w.runDirectory / std::filesystem::path(u8"\u7248\u672C\u66F4\u65B0.exe"));
  std::ifstream in(w.started, std::ios::binary);
  // The file the fake start received must hold every byte the server sent, in order.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), updater);
}

}  // namespace
}  // namespace velmora
