// Saves pictures of the window for the README (run under xvfb-run, with
// QT_SCALE_FACTOR for other scales):
//   velmora_window_screenshot docs/window.png            the window as it starts
//   velmora_window_screenshot --demo docs/demo.png       watching the demo shop
//   velmora_window_screenshot --manual docs/manual.png   manual mode, count prompt
//   velmora_window_screenshot --failing docs/failing.png polling a missing page
//   velmora_window_screenshot --analysis docs/analysis.png [SECONDS]
//       the sales analysis window after SECONDS (180) of polling the demo
//       shop every 500 ms, with the shop gone for a while in the middle
//   velmora_window_screenshot --analysis-hourly docs/analysis-hourly.png [SECONDS]
//       the same with the per-hour bars
// The update check is switched off. In --demo the demo shop runs in-process
// on loopback, its own HEAD / serves as the network clock (so nothing leaves
// this machine), the address is typed into the window and 开始 pressed as a
// person would, and the shop sells a few times before the picture is taken.
// --failing polls a page the shop does not have, until the window shows it.
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "app/monitor_controls.h"
#include "app/poll_cycles.h"
#include "app/poll_ledger.h"
#include "app/sales_analysis_window.h"
#include "app/sales_record.h"
#include "platform/critical_section.h"
#include "platform/message_box.h"
#include "tools/demo_shop/shop.h"
#include "web/curl_transfer.h"

namespace {

constexpr int kPatienceMs = 30000;

bool Save(QWidget& window, const char* path) {
  QTest::qWait(300);  // let the last paint settle
  if (!window.grab().save(QString::fromLocal8Bit(path))) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  return true;
}

void TypeInto(QWidget& window, const char* name, const std::string& text) {
  auto* edit = window.findChild<QLineEdit*>(QString::fromUtf8(name));
  QTest::mouseClick(edit, Qt::LeftButton);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(text));
}

// Polls the demo shop as the program does, into a ledger, with the analysis
// window open and following; takes the picture after `seconds`.
int AnalysisPicture(const char* output, int seconds, bool hourly) {
  using namespace std::chrono_literals;
  velmora::CurlGlobal curl;
  velmora::demo::DemoShopOptions options{.seed = 20190522, .stepInterval = 2500ms};
  auto shop = std::make_unique<velmora::demo::DemoShop>(options);
  if (!shop->Start()) {
    std::fprintf(stderr, "the demo shop did not start\n");
    return 1;
  }
  const QTemporaryDir folder;
  const std::filesystem::path directory = folder.path().toStdString();
  velmora::MonitorState state;
  velmora::platform::CriticalSection lock;
  lock.Create();
  state.编辑框1.SetText(shop->ItemUrl());
  const std::string clockUrl = shop->ClockUrl();
  auto pollLedger = std::make_shared<velmora::PollLedger>(
      directory, velmora::ledger::InstanceInfo{0, "demo", 1, directory / "record.ini"});
  const auto salesRecord =
      std::make_shared<velmora::SalesRecordFile>(velmora::SalesRecordPath(directory));
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop) {
      velmora::RunAutoStockCycle(velmora::CycleEnvironment{
          state.Controls(), lock, clockUrl, velmora::PollLedger::SinkOf(pollLedger), salesRecord});
      std::this_thread::sleep_for(500ms);
    }
  });

  velmora::SalesAnalysisWindow window(
      velmora::AnalysisDependencies{pollLedger->File(), pollLedger, {}});
  window.resize(1000, 720);
  window.show();
  const int total = seconds * 1000;
  QTest::qWait(total * 45 / 100);
  // The shop goes away for a while and comes back on the same port with the
  // stock it had: the polls in between are gaps.
  const int port = shop->Port();
  const std::vector<velmora::demo::ShopSku> skus = shop->Stock().Skus();
  shop.reset();
  QTest::qWait(total * 15 / 100);
  options.port = port;
  shop = std::make_unique<velmora::demo::DemoShop>(options);
  for (const auto& sku : skus) shop->Stock().SetStock(sku.id, sku.stock);
  if (!shop->Start()) {
    std::fprintf(stderr, "the demo shop did not start again on port %d\n", port);
    stop = true;
    poller.join();
    return 1;
  }
  QTest::qWait(total * 40 / 100);
  // Two SKUs ticked, as a person comparing them would.
  window.SetTicked(skus[0].id, true);
  window.SetTicked(skus[1].id, true);
  window.ShowHourly(hourly);
  const bool saved = Save(window, output);
  stop = true;
  poller.join();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc >= 3 && (std::strcmp(argv[1], "--analysis") == 0 ||
                    std::strcmp(argv[1], "--analysis-hourly") == 0)) {
    return AnalysisPicture(argv[2], argc >= 4 ? std::atoi(argv[3]) : 180,
                           std::strcmp(argv[1], "--analysis-hourly") == 0);
  }
  const char* mode = argc == 3 ? argv[1] : "";
  const bool demo = std::strcmp(mode, "--demo") == 0;
  const bool manual = std::strcmp(mode, "--manual") == 0;
  const bool failing = std::strcmp(mode, "--failing") == 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !demo && !manual && !failing)) {
    std::fprintf(stderr, "usage: %s [--demo | --manual | --failing] OUTPUT.png\n"
                 "       %s --analysis | --analysis-hourly OUTPUT.png [SECONDS]\n",
                 argv[0], argv[0]);
    return 2;
  }
  const bool polls = demo || failing;
  const char* output = argv[argc - 1];
  velmora::CurlGlobal curl;
  velmora::demo::DemoShop shop({.seed = 20190522, .stepInterval = std::chrono::milliseconds(0)});
  if (polls && !shop.Start()) {
    std::fprintf(stderr, "the demo shop did not start\n");
    return 1;
  }
  const QTemporaryDir runDirectory;
  velmora::platform::MessageBoxService messageBox;
  velmora::platform::CriticalSection lock;
  velmora::WindowDependencies dependencies{
      .messageBox = messageBox,
      .listLock = lock,
      .checkForUpdate = [](const velmora::UpdateEnvironment&) {},
      .clockUrl = shop.ClockUrl(),
      .runDirectory = runDirectory.path().toStdString(),
  };
  if (!polls) {
    dependencies.autoStockCycle = {};
    dependencies.manualStockCycle = {};
  }
  velmora::MainWindow window(std::move(dependencies));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, kPatienceMs)) {
    std::fprintf(stderr, "the window was never shown\n");
    return 1;
  }
  if (manual) {
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("单选框2")), Qt::LeftButton);
  }
  if (!polls) return Save(window, output) ? 0 : 1;

  if (failing) {
    std::string missing = shop.ItemUrl();
    missing.replace(missing.rfind("/item"), 5, "/gone");
    TypeInto(window, "编辑框1", missing);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&] { return window.Health().State() == velmora::PollHealthState::kFailing; },
            kPatienceMs)) {
      std::fprintf(stderr, "no poll failed\n");
      return 1;
    }
    QTest::qWait(300);  // the next poll reports the same
    const bool saved = Save(window, output);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window.CyclesInFlight() == 0; }, kPatienceMs)) return 1;
    shop.Stop();
    return saved ? 0 : 1;
  }

  TypeInto(window, "编辑框1", shop.ItemUrl());
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
  velmora::MonitorControls controls = window.Controls();
  if (!QTest::qWaitFor([&] { return !controls.编辑框2.GetText().empty(); }, kPatienceMs)) {
    std::fprintf(stderr, "no poll took the starting total\n");
    return 1;
  }
  for (int sale = 1; sale <= 6; ++sale) {
    shop.Stock().Step();
    if (!QTest::qWaitFor([&] { return controls.超级列表框2.RowCount() >= sale; }, kPatienceMs)) {
      std::fprintf(stderr, "no sales row for move %d\n", sale);
      return 1;
    }
  }
  // The picture shows polling still running, with the last total in its box.
  const bool saved = Save(window, output);
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return window.CyclesInFlight() == 0; }, kPatienceMs)) {
    std::fprintf(stderr, "a poll never finished\n");
    return 1;
  }
  shop.Stop();
  return saved ? 0 : 1;
}
