/*
 * Tests the main monitor window through its real Qt widgets, with the poll cycles, update check,
 * program end and folder opening replaced by counting lambdas held in a Harness. Tests that need a
 * window build their own Harness, which gives the window its own message-box service and lock and
 * queues OK answers so no unexpected box blocks. When the Harness is destroyed it stops both
 * timers and waits for cycles in flight, because the fake cycles write to the Harness. Widgets are
 * found by object name, and what they show is checked against the window's Controls() model
 * alongside them.
 */
#include "app/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/sales_analysis_window.h"
#include "platform/critical_section.h"
#include "platform/message_box.h"
#include "platform/qt_text.h"

namespace velmora {
namespace {

using platform::MessageBoxService;
using platform::ToQString;
using namespace std::chrono_literals;

// Upper bound for anything that must happen; never a speed expectation.
constexpr int kPatienceMs = 60000;
// Only the text matters: Start merely checks that an address is there, and the default fake cycles
// never request it.
constexpr char kUrl[] = "http://127.0.0.1:9/item.htm";

// Lock-free running maximum: a failed compare_exchange_weak reloads `seen`, so the loop retries
// until the stored value is already at least `value` or `value` is stored. With max 2 and two
// threads raising to 3 and 4, the one that loses reloads and stores only if it is still higher.
void RaiseMax(std::atomic<int>& max, int value) {
  int seen = max.load();
  while (value > seen && !max.compare_exchange_weak(seen, value)) {
  }
}

// One window with its own lock, message-box service and fake routines.
struct Harness {
  // The window shows every box through this service; tests queue its answers and read its shown
  // count, last text and last buttons.
  MessageBoxService messageBox;
  // Passed to the window as its list lock; the window makes it live on creation and deletes it on
  // destruction, as the close tests check.
  platform::CriticalSection lock;
  // Atomic because the fake cycles run on the starter's threads, not the GUI thread.
  std::atomic<int> autoCycles{0};
  std::atomic<int> manualCycles{0};
  int updateChecks = 0;
  int applicationEnds = 0;
  // Records each folder the window asks to open instead of opening it.
  std::vector<std::filesystem::path> openedFolders;
  // Optional hook so a test can act on the UpdateEnvironment, such as destroying the window from
  // inside the check.
  std::function<void(const UpdateEnvironment&)> onUpdateCheck;
  // A unique_ptr so a test can destroy the window early; the destructor then skips its wait.
  std::unique_ptr<MainWindow> window;

  // An empty routine argument is replaced by one that only counts its calls, so most tests can
  // ignore cycles.
  explicit Harness(CycleRoutine autoCycle = {}, CycleRoutine manualCycle = {}) {
    if (!autoCycle) autoCycle = [this](const CycleEnvironment&) { ++autoCycles; };
    if (!manualCycle) manualCycle = [this](const CycleEnvironment&) { ++manualCycles; };
    // Designated initializers must follow WindowDependencies' member order. runDirectory is the
    // temp directory, which the folder-menu test expects to see in openedFolders.
    window = std::make_unique<MainWindow>(WindowDependencies{
        .messageBox = messageBox,
        .listLock = lock,
        .autoStockCycle = std::move(autoCycle),
        .manualStockCycle = std::move(manualCycle),
        .checkForUpdate =
            [this](const UpdateEnvironment& environment) {
              ++updateChecks;
              if (onUpdateCheck) onUpdateCheck(environment);
            },
        .clockUrl = "http://127.0.0.1:9/",
        .runDirectory = std::filesystem::temp_directory_path(),
        .endApplication = [this] { ++applicationEnds; },
        .openFolder = [this](const std::filesystem::path& folder) {
          openedFolders.push_back(folder);
        },
    });
    // An unexpected box must never block a test: answer up to a few of them.
    for (int i = 0; i < 4; ++i) messageBox.QueueAnswer(MessageBoxService::kAnsweredOk);
  }

  // Period 0 is how these tests read a stopped timer. Both timers stop before the wait, so no tick
  // can start a cycle after the in-flight count has reached zero.
  ~Harness() {
    // Null when a test has already reset the window; there is then nothing to stop.
    if (window) {
      window->时钟1().SetPeriod(0);
      window->时钟2().SetPeriod(0);
      // Fake cycles use this harness: let every started one finish first.
      const bool finished =
          QTest::qWaitFor([this] { return window->CyclesInFlight() == 0; }, kPatienceMs);
      EXPECT_TRUE(finished) << "a cycle never finished";
    }
  }

  // ASSERT_* cannot be used in a function that returns a value, so a missing widget is reported
  // with its name and null is returned; the table-driven tests check it with ASSERT_NE before use.
  template <typename T>
  T* Find(const char* name) const {
    T* widget = window->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // A real mouse click at the widget's centre, so the window's own click and focus handling runs
  // as it would for a user.
  void Click(const char* name) { QTest::mouseClick(Find<QWidget>(name), Qt::LeftButton); }
  // Sends one key event per character, so an input filter on the box sees each one separately.
  void Type(const char* name, const QString& text) {
    QTest::keyClicks(Find<QLineEdit>(name), text);
  }
  // keyClicks appends at the cursor, so without clearing first "10" typed into "500" would give
  // "50010".
  void SetPeriodText(const QString& text) {
    Find<QLineEdit>("编辑框3")->clear();
    Type("编辑框3", text);
  }
  QString WidgetText(const char* name) const { return Find<QLineEdit>(name)->text(); }
  // Converted so it compares directly with the QStringLiteral texts the tests expect.
  QString LastMessage() const { return ToQString(messageBox.LastText()); }
};

// Only buttons and line edits have text here; a table view yields an empty string, which matches
// the QString() in the rows below.
QString TextOf(const QWidget* widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  return {};
}

// The window is 383 wide, yet it is centred from the 487x435 design size. On a 1920-wide area at x
// 0 this gives (1920 - 487) / 2 = 716.
TEST(MainWindowTest, WindowIsFixedCentredAndNarrowedOnCreation) {
  Harness h;
  MainWindow& window = *h.window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora"));
  EXPECT_EQ(window.width(), 383);
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "must not be resizable";
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window.x(), area.x() + (area.width() - 487) / 2) << "centred from the design width";
  EXPECT_EQ(window.y(), area.y() + (area.height() - 435) / 2);
  EXPECT_TRUE(h.lock.IsLive()) << "OnWindowCreated creates the lock";
  EXPECT_EQ(window.时钟1().Period(), 0);
  EXPECT_EQ(window.时钟2().Period(), 0);
  EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

// 编辑框4 starts hidden because auto mode is selected, and it already holds the stock prompt.
TEST(MainWindowTest, ControlsStartAtTheirPlacesWithTheirTexts) {
  struct Row {
    const char* name;
    QRect geometry;
    QString text;
    bool shown;
  };
  const Row rows[] = {
      {"按钮1", {8, 8, 60, 32}, QStringLiteral("开始"), true},
      {"按钮2", {74, 8, 60, 32}, QStringLiteral("停止"), true},
      {"单选框1", {141, 8, 80, 20}, QStringLiteral("自动库存"), true},
      {"单选框2", {141, 24, 80, 20}, QStringLiteral("手动库存"), true},
      {"编辑框4", {215, 17, 96, 24}, QStringLiteral("输入单SKU库存数"), false},
      {"编辑框2", {312, 17, 56, 24}, QString(), true},
      {"编辑框3", {8, 45, 50, 24}, QStringLiteral("500"), true},
      {"编辑框1", {69, 45, 299, 24}, QString(), true},
      {"超级列表框1", {8, 73, 365, 120}, QString(), true},
      {"超级列表框2", {8, 200, 365, 200}, QString(), true},
  };
  Harness h;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QWidget* widget = h.Find<QWidget>(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), row.geometry);
    EXPECT_EQ(TextOf(widget), row.text);
    EXPECT_EQ(!widget->isHidden(), row.shown);
  }
  EXPECT_TRUE(h.Find<QRadioButton>("单选框1")->isChecked());
  EXPECT_FALSE(h.Find<QRadioButton>("单选框2")->isChecked());
  EXPECT_TRUE(h.Find<QLineEdit>("编辑框2")->isReadOnly());
  EXPECT_FALSE(h.Find<QLineEdit>("编辑框1")->isReadOnly());
  // The model and the widget must agree on the prompt, since later code compares the model's text
  // against kStockPrompt.
  EXPECT_EQ(h.window->Controls().编辑框4.GetText(), MonitorState::kStockPrompt);
}

TEST(MainWindowTest, ListViewsHaveTheirColumnsAndReportStyle) {
  struct Row {
    const char* name;
    QStringList headers;
    std::vector<int> widths;
  };
  const Row rows[] = {
      {"超级列表框1",
       {QStringLiteral("SKU名称"), QStringLiteral("SKU"), QStringLiteral("剩余库存"),
        QStringLiteral("销量")},
       {120, 80, 80, 70}},
      {"超级列表框2", {QStringLiteral("时间"), QStringLiteral("销量")}, {200, 100}},
  };
  Harness h;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QTableView* view = h.Find<QTableView>(row.name);
    ASSERT_NE(view, nullptr);
    const QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->columnCount(), row.headers.size());
    EXPECT_EQ(model->rowCount(), 0);
    for (int column = 0; column < row.headers.size(); ++column) {
      SCOPED_TRACE("column " + std::to_string(column));
      EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                row.headers[column]);
      EXPECT_EQ(view->horizontalHeader()->sectionSize(column),
                row.widths[static_cast<std::size_t>(column)]);
    }
    // Headers take clicks, but no sorting happens, so rows keep the order in which cycles append
    // them.
    EXPECT_TRUE(view->horizontalHeader()->sectionsClickable());
    EXPECT_FALSE(view->isSortingEnabled());
    EXPECT_TRUE(view->showGrid());
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(view->verticalHeader()->isHidden());
  }
}

enum class Mode { kAuto, kManual };
// kClickedEmpty is a click on the box while it shows the prompt, which empties it; kTyped100 types
// "100" after that click.
enum class StockBox { kPrompt, kClickedEmpty, kTyped100 };

TEST(MainWindowTest, StartValidatesInputsThenSetsTheModesTimer) {
  struct Case {
    const char* name;
    Mode mode;
    bool url;
    StockBox stock;
    const char* period;
    QString message;  // empty: no box
    int timer1;
    int timer2;
  };
  const QString enterUrl = QStringLiteral("输入网址");
  const QString enterCount = QStringLiteral("输入库存数量");
  // Address is checked before count: manual with 100 typed but no address still asks for the
  // address. Auto ignores the count, so the prompt left in place still starts. A bad period such
  // as abc, 0 or -5 starts nothing and shows no box, and "750ms" yields its leading 750.
  const Case cases[] = {
      {"auto, no address", Mode::kAuto, false, StockBox::kPrompt, "500", enterUrl, 0, 0},
      {"manual, no address", Mode::kManual, false, StockBox::kTyped100, "500", enterUrl, 0, 0},
      {"manual, prompt left", Mode::kManual, true, StockBox::kPrompt, "500", enterCount, 0, 0},
      {"manual, box emptied by a click", Mode::kManual, true, StockBox::kClickedEmpty, "500",
       enterCount, 0, 0},
      {"auto, ready", Mode::kAuto, true, StockBox::kPrompt, "500", {}, 500, 0},
      {"manual, ready", Mode::kManual, true, StockBox::kTyped100, "500", {}, 0, 500},
      {"auto, period abc", Mode::kAuto, true, StockBox::kPrompt, "abc", {}, 0, 0},
      {"auto, period 0", Mode::kAuto, true, StockBox::kPrompt, "0", {}, 0, 0},
      {"auto, period -5", Mode::kAuto, true, StockBox::kPrompt, "-5", {}, 0, 0},
      {"manual, period -5", Mode::kManual, true, StockBox::kTyped100, "-5", {}, 0, 0},
      {"auto, leading integer", Mode::kAuto, true, StockBox::kPrompt, "750ms", {}, 750, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window per case, so no mode, text or timer carries over from the case before.
    Harness h;
    if (c.mode == Mode::kManual) h.Click("单选框2");
    if (c.url) h.Type("编辑框1", QString::fromLatin1(kUrl));
    if (c.stock != StockBox::kPrompt) h.Click("编辑框4");
    if (c.stock == StockBox::kTyped100) h.Type("编辑框4", QStringLiteral("100"));
    h.SetPeriodText(QString::fromUtf8(c.period));
    h.Click("按钮1");
    // An empty expected message means no box at all; the shown text is streamed so a surprise box
    // names itself.
    if (c.message.isEmpty()) {
      EXPECT_EQ(h.messageBox.ShownCount(), 0) << h.LastMessage().toStdString();
    } else {
      EXPECT_EQ(h.messageBox.ShownCount(), 1);
      EXPECT_EQ(h.LastMessage(), c.message);
      EXPECT_EQ(h.messageBox.LastButtons(), MessageBoxService::kOkButton);
    }
    EXPECT_EQ(h.window->时钟1().Period(), c.timer1);
    EXPECT_EQ(h.window->时钟2().Period(), c.timer2);
  }
}

// Clicking Start again with the same period must not restart the timer's interval, which
// StartCount exposes; a different period restarts it.
TEST(MainWindowTest, SamePeriodDoesNotRestartTheTimerAndANewOneDoes) {
  Harness h;
  h.Type("编辑框1", QString::fromLatin1(kUrl));
  h.Click("按钮1");
  ASSERT_EQ(h.window->时钟1().Period(), 500);
  EXPECT_EQ(h.window->时钟1().StartCount(), 1);
  h.Click("按钮1");
  EXPECT_EQ(h.window->时钟1().StartCount(), 1) << "same period restarted the interval";
  h.SetPeriodText(QStringLiteral("1000"));
  h.Click("按钮1");
  EXPECT_EQ(h.window->时钟1().StartCount(), 2);
  EXPECT_EQ(h.window->时钟1().Period(), 1000);
  EXPECT_EQ(h.window->时钟2().Period(), 0) << "starting leaves the other timer alone";
}

TEST(MainWindowTest, StopModeAndBoxClicksStopPollingAndEmptyWhatTheyShould) {
  struct Case {
    const char* name;
    Mode running;
    const char* action;
    bool stops;
    QString url;            // 编辑框1 afterwards
    const char* lastTotal;  // 编辑框2 afterwards
    bool stockShown;
    QString stock;          // 编辑框4 afterwards
  };
  const QString url = QString::fromLatin1(kUrl);
  const QString prompt = QStringLiteral("输入单SKU库存数");
  // Every stopping action empties 编辑框2. Pressing in the address box also empties the address, and
  // going to manual shows 编辑框4 with the prompt unless 100 was already typed there. Only pressing
  // in the count box while running manual keeps polling, keeps "15" and empties the count.
  const Case cases[] = {
      {"stop button", Mode::kAuto, "按钮2", true, url, "", false, prompt},
      {"auto mode again", Mode::kAuto, "单选框1", true, url, "", false, prompt},
      {"to manual", Mode::kAuto, "单选框2", true, url, "", true, prompt},
      {"press in address", Mode::kAuto, "编辑框1", true, {}, "", false, prompt},
      {"manual to auto", Mode::kManual, "单选框1", true, url, "", false, prompt},
      {"manual mode again", Mode::kManual, "单选框2", true, url, "", true, QStringLiteral("100")},
      {"manual, press in address", Mode::kManual, "编辑框1", true, {}, "", true,
       QStringLiteral("100")},
      {"manual, press in count", Mode::kManual, "编辑框4", false, url, "15", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Type("编辑框1", url);
    if (c.running == Mode::kManual) {
      h.Click("单选框2");
      h.Click("编辑框4");
      h.Type("编辑框4", QStringLiteral("100"));
    }
    h.Click("按钮1");
    // Written through the model, from outside any cycle, so the test can see which actions empty
    // it.
    h.window->Controls().编辑框2.SetText("15");  // as a cycle would
    platform::Timer& running =
        c.running == Mode::kAuto ? h.window->时钟1() : h.window->时钟2();
    ASSERT_EQ(running.Period(), 500);

    h.Click(c.action);

    // When the action stops polling both timers read 0; otherwise the running mode's timer keeps
    // 500 and the other stays at 0.
    EXPECT_EQ(h.window->时钟1().Period(), c.stops || c.running != Mode::kAuto ? 0 : 500);
    EXPECT_EQ(h.window->时钟2().Period(), c.stops || c.running != Mode::kManual ? 0 : 500);
    // Each box is checked both as shown and through the model, since cycles read the model's side.
    EXPECT_EQ(h.WidgetText("编辑框1"), c.url);
    EXPECT_EQ(ToQString(h.window->Controls().编辑框1.GetText()), c.url);
    EXPECT_EQ(h.WidgetText("编辑框2"), QString::fromUtf8(c.lastTotal));
    EXPECT_EQ(ToQString(h.window->Controls().编辑框2.GetText()), QString::fromUtf8(c.lastTotal));
    EXPECT_EQ(!h.Find<QLineEdit>("编辑框4")->isHidden(), c.stockShown);
    EXPECT_EQ(h.WidgetText("编辑框4"), c.stock);
    EXPECT_EQ(ToQString(h.window->Controls().编辑框4.GetText()), c.stock);
    EXPECT_EQ(h.messageBox.ShownCount(), 0);
  }
}

TEST(MainWindowTest, StockBoxDropsTypedCharactersOtherThanDigitsAndMinus) {
  Harness h;
  h.Click("单选框2");
  h.Click("编辑框4");
  QLineEdit* box = h.Find<QLineEdit>("编辑框4");
  // Of "12a-3b .", only digits and minus are kept, in any position, giving "12-3".
  h.Type("编辑框4", QStringLiteral("12a-3b ."));
  // A full-width digit is not one of 0 to 9.
  QKeyEvent fullWidthFive(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                          QStringLiteral("５"));
  QApplication::sendEvent(box, &fullWidthFive);
  EXPECT_EQ(box->text(), QStringLiteral("12-3"));
  // Editing keys still work after the filter; only inserted characters are screened.
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(box->text(), QStringLiteral("12-"));
  EXPECT_EQ(h.window->Controls().编辑框4.GetText(), "12-");

  // Text committed by an input method goes through the same filter: of "五6" only the 6 is kept.
  QInputMethodEvent composed;
  composed.setCommitString(QStringLiteral("五6"));
  QApplication::sendEvent(box, &composed);
  EXPECT_EQ(box->text(), QStringLiteral("12-6"));

  // The filter acts on typed input only; text the program writes reaches the box unchanged.
  h.window->Controls().编辑框4.SetText("abc");
  EXPECT_EQ(box->text(), QStringLiteral("abc")) << "text set by the program is not filtered";
}

TEST(MainWindowTest, CloseWithCancelKeepsEverythingRunning) {
  Harness h;
  h.Type("编辑框1", QString::fromLatin1(kUrl));
  h.Click("按钮1");
  h.window->show();
  // Drops the harness's OK answers so the exit question gets Cancel.
  h.messageBox.ClearQueuedAnswers();
  h.messageBox.QueueAnswer(MessageBoxService::kAnsweredCancel);
  const int shown = h.messageBox.ShownCount();
  // Cancel ignores the close event, so close() reports that the window stayed.
  EXPECT_FALSE(h.window->close()) << "the default close must be refused";
  EXPECT_EQ(h.messageBox.ShownCount(), shown + 1);
  EXPECT_EQ(h.LastMessage(), QStringLiteral("是否退出"));
  EXPECT_EQ(h.messageBox.LastButtons(), MessageBoxService::kOkCancelButtons);
  EXPECT_FALSE(h.window->IsDestroyed());
  EXPECT_TRUE(h.window->isVisible());
  EXPECT_EQ(h.window->时钟1().Period(), 500);
  EXPECT_TRUE(h.lock.IsLive());
  EXPECT_EQ(h.applicationEnds, 0);
}

TEST(MainWindowTest, CloseWithOkDestroysTheWindowAndDeletesTheLock) {
  Harness h;
  h.Type("编辑框1", QString::fromLatin1(kUrl));
  h.Click("按钮1");
  h.window->show();
  h.window->close();  // the harness answers OK
  EXPECT_EQ(h.LastMessage(), QStringLiteral("是否退出"));
  EXPECT_TRUE(h.window->IsDestroyed());
  EXPECT_FALSE(h.window->isVisible());
  EXPECT_FALSE(h.lock.IsLive()) << "OnWindowDestroyed deletes the lock";
  EXPECT_EQ(h.applicationEnds, 1) << "the event loop is told to end";
  EXPECT_EQ(h.window->时钟1().Period(), 0);
  // A second Destroy must not end the application again.
  h.window->Destroy();
  EXPECT_EQ(h.applicationEnds, 1) << "destroying twice ends nothing more";
  const int cycles = h.autoCycles;
  // Calling the tick handler directly, as a late tick would, must start nothing once the window is
  // destroyed.
  h.window->OnTimer1Tick();
  QTest::qWait(50);
  EXPECT_EQ(h.window->CyclesInFlight(), 0);
  EXPECT_EQ(h.autoCycles, cycles) << "a destroyed window starts no cycles";
}

TEST(MainWindowTest, FirstActivationRunsTheUpdateCheckOnce) {
  Harness h;
  h.window->show();
  h.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get(), kPatienceMs));
  EXPECT_EQ(h.updateChecks, 1);
  // Another window takes the activation away, so the second activation of the main window is a
  // real new one that must not check again.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kPatienceMs));
  h.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get(), kPatienceMs));
  EXPECT_EQ(h.updateChecks, 1);
}

TEST(MainWindowTest, UpdateCheckCanDestroyTheWindowThroughItsEnvironment) {
  Harness h;
  const MessageBoxService* seenBox = nullptr;
  // Destroying from inside the update check takes the same path as an OK exit, except that no exit
  // question is asked.
  h.onUpdateCheck = [&seenBox](const UpdateEnvironment& environment) {
    seenBox = &environment.messageBox;
    environment.destroyWindow();
  };
  h.window->show();
  h.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&h] { return h.updateChecks == 1; }, kPatienceMs));
  EXPECT_EQ(seenBox, &h.messageBox);
  EXPECT_TRUE(h.window->IsDestroyed());
  EXPECT_FALSE(h.lock.IsLive());
  EXPECT_EQ(h.applicationEnds, 1);
  EXPECT_EQ(h.messageBox.ShownCount(), 0) << "no exit question on this path";
}

TEST(MainWindowTest, CyclesRunOneAtATimeWithAtMostTwoThreads) {
  std::atomic<int> alive{0};
  std::atomic<int> maxAlive{0};
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  std::atomic<int> completed{0};
  // `alive` counts cycles anywhere in the routine and `inside` counts those holding the list lock;
  // the maxima record the worst overlap seen.
  Harness h([&](const CycleEnvironment& environment) {
    RaiseMax(maxAlive, ++alive);
    {
      platform::CriticalSectionGuard guard(environment.listLock);
      RaiseMax(maxInside, ++inside);
      // Far longer than the period: ticks pile up unless bounded.
      std::this_thread::sleep_for(150ms);
      --inside;
    }
    ++completed;
    --alive;
  });
  h.Type("编辑框1", QString::fromLatin1(kUrl));
  // A 10 ms period against a 150 ms cycle gives about fifteen ticks per cycle, so without a bound
  // threads would pile up.
  h.SetPeriodText(QStringLiteral("10"));
  h.Click("按钮1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return completed >= 4; }, kPatienceMs));
  h.Click("按钮2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->CyclesInFlight() == 0; }, kPatienceMs));
  EXPECT_EQ(maxInside, 1) << "two cycles worked at once";
  // Ticks beyond the window's in-flight bound start no thread, so live cycles never exceed it.
  EXPECT_LE(maxAlive, MainWindow::kMaxCyclesInFlight);
  EXPECT_EQ(alive, 0);
}

// The handlers never take the lock: a stop during a slow cycle does not wait
// for it, and the cycle may then refill the emptied last-total box.
TEST(MainWindowTest, HandlersRunWhileACycleHoldsTheLock) {
  std::promise<void> holding;
  std::promise<void> release;
  // The cycle blocks on this until the test has clicked; `holding` tells the test the lock is
  // taken.
  std::shared_future<void> released = release.get_future().share();
  Harness h([&](const CycleEnvironment& environment) {
    platform::CriticalSectionGuard guard(environment.listLock);
    holding.set_value();
    released.wait();
    environment.controls.超级列表框1.DeleteAllRows();
    const int row = environment.controls.超级列表框1.AppendRow();
    environment.controls.超级列表框1.SetCell(row, 0, "\xba\xec\xc9\xab");  // 红色
    environment.controls.超级列表框1.SetCell(row, 2, "12");
    environment.controls.编辑框2.SetText("20");
  });
  h.Type("编辑框1", QString::fromLatin1(kUrl));
  h.window->Controls().编辑框2.SetText("15");
  // Calls the tick handler directly, so the timer need not run and Stop has no tick to race with.
  h.window->OnTimer1Tick();
  holding.get_future().wait();
  // Each click runs while the cycle holds the lock; a handler that took it would hang the test
  // here.
  h.Click("按钮2");
  h.Click("单选框2");
  h.Click("编辑框1");
  EXPECT_EQ(h.WidgetText("编辑框2"), QString());
  release.set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->CyclesInFlight() == 0; }, kPatienceMs));
  // The cycle wrote from its worker thread; the window receives those writes as posted events,
  // delivered here so the widgets show them.
  QCoreApplication::sendPostedEvents();
  // The stop emptied the box, yet the cycle that was already running refills it afterwards.
  EXPECT_EQ(h.WidgetText("编辑框2"), QStringLiteral("20"));
  const QAbstractItemModel* list = h.Find<QTableView>("超级列表框1")->model();
  ASSERT_EQ(list->rowCount(), 1);
  EXPECT_EQ(list->index(0, 0).data().toString(), QStringLiteral("红色"));
  EXPECT_EQ(list->index(0, 2).data().toString(), QStringLiteral("12"));
}

// The real exit question: while it is open the timer goes on starting cycles.
TEST(MainWindowTest, PollingGoesOnBehindTheOpenExitQuestion) {
  Harness h;
  h.window->show();
  h.Type("编辑框1", QString::fromLatin1(kUrl));
  h.SetPeriodText(QStringLiteral("10"));
  h.Click("按钮1");
  h.messageBox.ClearQueuedAnswers();  // the exit question must really show

  int cyclesWhenSeen = -1;
  int cyclesWhenAnswered = -1;
  int checks = 0;
  // Runs every millisecond inside the modal loop that close() enters for the exit question, the
  // only place the test can act while it is open.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || cyclesWhenAnswered >= 0) return;
    // Cycles are counted from the moment the box is first seen; Cancel is clicked after three
    // more, which proves the timer kept ticking behind it.
    if (cyclesWhenSeen < 0) cyclesWhenSeen = h.autoCycles;
    // Give up after a long while so a failure cannot hang the suite.
    if (h.autoCycles >= cyclesWhenSeen + 3 || ++checks > 20000) {
      cyclesWhenAnswered = h.autoCycles;
      box->button(QMessageBox::Cancel)->click();
    }
  });
  watcher.start(1);
  // Blocks until the watcher clicks Cancel.
  h.window->close();
  watcher.stop();
  EXPECT_EQ(h.LastMessage(), QStringLiteral("是否退出"));
  EXPECT_GE(cyclesWhenAnswered, cyclesWhenSeen + 3) << "no cycles ran behind the box";
  EXPECT_FALSE(h.window->IsDestroyed());
}

TEST(MainWindowTest, SalesListFollowsNewRowsOnlyWhenItShowedTheEnd) {
  Harness h;
  h.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
  platform::ListViewModel& sales = h.window->Controls().超级列表框2;
  QTableView* view = h.Find<QTableView>("超级列表框2");
  QScrollBar* bar = view->verticalScrollBar();
  // The view can catch up with the model later, so this waits for the row counts to match and then
  // lets the view scroll.
  const auto appendRows = [&sales, view](int count) {
    for (int i = 0; i < count; ++i) {
      const int row = sales.AppendRow();
      sales.SetCell(row, 0, "2019\xc4\xea" "5\xd4\xc2" "22\xc8\xd5");  // 2019年5月22日
      sales.SetCell(row, 1, std::to_string(row));
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&sales, view] { return view->model()->rowCount() == sales.RowCount(); }, kPatienceMs));
    QCoreApplication::processEvents();
  };
  // True when the last row's whole rectangle lies inside the viewport.
  const auto lastRowShown = [view] {
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    return view->viewport()->rect().contains(view->visualRect(last));
  };

  // Far more rows than the list shows, one at a time as polls append them.
  appendRows(30);
  ASSERT_GT(bar->maximum(), 0) << "the list must overflow for this test";
  EXPECT_TRUE(lastRowShown()) << "the newest row scrolled into view";
  EXPECT_EQ(bar->value(), bar->maximum());

  // A user who scrolled up to read is left there.
  bar->setValue(3);
  appendRows(5);
  EXPECT_EQ(bar->value(), 3);
  EXPECT_FALSE(lastRowShown());

  // Back at the end, the list follows again.
  bar->setValue(bar->maximum());
  appendRows(1);
  EXPECT_TRUE(lastRowShown());
  // 30 + 5 + 1 rows appended in all.
  EXPECT_EQ(view->model()->rowCount(), 36);
}

// Runs `choose` on the context menu `list` opens at its first row, once the
// menu is up; the menu is closed afterwards if `choose` left it open.
QStringList UseListMenu(Harness& h, const char* list, const std::function<void(QMenu&)>& choose) {
  QTableView* view = h.Find<QTableView>(list);
  QStringList texts;
  // Queued before the request because the menu exists only once the request has opened it.
  // Disabled actions are listed with an "(off) " prefix.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; },
                                kPatienceMs));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (const QAction* action : menu->actions()) {
      texts << (action->isEnabled() ? QString() : QStringLiteral("(off) ")) + action->text();
    }
    choose(*menu);
    if (menu->isVisible()) menu->close();
  });
  const QPoint firstRow = view->visualRect(view->model()->index(0, 0)).center();
  // An empty list has no first row, and the rectangle it gives has no positive y, so a point just
  // inside the view is used instead.
  emit view->customContextMenuRequested(firstRow.y() > 0 ? firstRow : QPoint(5, 5));
  return texts;
}

TEST(MainWindowTest, ListsRightButtonMenuOpensAnalysisShowsTheFolderAndCopies) {
  Harness h;
  h.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
  platform::ListViewModel& sales = h.window->Controls().超级列表框2;
  const int row = sales.AppendRow();
  sales.SetCell(row, 0, "2019\xc4\xea" "5\xd4\xc2" "22\xc8\xd5");  // 2019年5月22日
  sales.SetCell(row, 1, "3");
  ASSERT_TRUE(QTest::qWaitFor(
      [&h] { return h.Find<QTableView>("超级列表框2")->model()->rowCount() == 1; }, kPatienceMs));

  // The empty SKU list: nothing to copy there.
  EXPECT_EQ(UseListMenu(h, "超级列表框1", [](QMenu&) {}),
            (QStringList{QStringLiteral("销售分析…"), QStringLiteral("打开记录所在文件夹"),
                         QStringLiteral("(off) 复制")}));
  // Menu order is analysis, open folder, copy, so 2 copies, 1 opens the folder and 0 opens
  // analysis.
  const auto trigger = [](int index) {
    return [index](QMenu& menu) { menu.actions()[index]->trigger(); };
  };
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(UseListMenu(h, "超级列表框2", trigger(2)),
            (QStringList{QStringLiteral("销售分析…"), QStringLiteral("打开记录所在文件夹"),
                         QStringLiteral("复制")}));
  // Copy joins the chosen row's cells with a tab.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("2019年5月22日\t3"));
  UseListMenu(h, "超级列表框2", trigger(1));
  // The folder asked for is the window's run directory, here the temp directory.
  EXPECT_EQ(h.openedFolders, std::vector<std::filesystem::path>{std::filesystem::temp_directory_path()});
  // No analysis window exists until one is asked for.
  EXPECT_EQ(h.window->SalesAnalysis(), nullptr);
  UseListMenu(h, "超级列表框1", trigger(0));
  ASSERT_NE(h.window->SalesAnalysis(), nullptr);
  EXPECT_TRUE(h.window->SalesAnalysis()->isVisible());
  EXPECT_EQ(h.window->SalesAnalysis()->windowTitle(), QStringLiteral("销售分析"));
}

TEST(MainWindowTest, CtrlDOpensTheOneAnalysisWindowAndRaisesItAgain) {
  Harness h;
  h.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
  // Typing in the address box keeps its own keys; Ctrl+D still reaches the
  // window.
  h.window->activateWindow();
  // Focus is in a line edit, which would take a plain D for itself; the Ctrl+D shortcut must still
  // reach the window.
  h.Find<QLineEdit>("编辑框1")->setFocus();
  QTest::keyClick(h.Find<QLineEdit>("编辑框1"), Qt::Key_D, Qt::ControlModifier);
  SalesAnalysisWindow* analysis = h.window->SalesAnalysis();
  ASSERT_NE(analysis, nullptr);
  EXPECT_TRUE(analysis->isVisible());
  analysis->close();
  // A second Ctrl+D shows the same analysis window again instead of making a new one.
  QTest::keyClick(h.window.get(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(h.window->SalesAnalysis(), analysis);
  EXPECT_TRUE(analysis->isVisible());
  // Every control of the window is where it was, and no more of them.
  EXPECT_EQ(h.window->size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
  EXPECT_EQ(h.Find<QTableView>("超级列表框1")->geometry(), QRect(8, 73, 365, 120));
  EXPECT_EQ(h.Find<QTableView>("超级列表框2")->geometry(), QRect(8, 200, 365, 200));
  // The program's end takes the analysis window with it.
  h.window->Destroy();
  EXPECT_EQ(h.window->SalesAnalysis(), nullptr);
}

TEST(MainWindowTest, StartPositionIsCentredButKeepsTheTopLeftOnScreen) {
  struct Case {
    const char* name;
    QRect area;
    QSize window;
    QPoint expected;
  };
  const QSize design(487, 435);
  // Centred where the design size fits, with the top-left clamped to the area where it doesn't.
  // Beside a panel: 64 + (1216 - 487) / 2 = 428 and 27 + (773 - 435) / 2 = 196. Too tall: x 76,
  // and y 20 + (380 - 435) / 2 would fall above the area, so it is 20.
  const Case cases[] = {
      {"fits: centred", {0, 0, 1920, 1080}, design, {716, 322}},
      {"fits, area beside a panel", {64, 27, 1216, 773}, design, {428, 196}},
      {"fits exactly", {0, 0, 487, 435}, design, {0, 0}},
      // 1280x800 at scale 2 leaves 640x400 logical pixels, less a top panel.
      {"too tall", {0, 20, 640, 380}, design, {76, 20}},
      {"too wide and too tall", {10, 20, 300, 200}, design, {10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartPosition(c.area, c.window), c.expected);
  }
}

TEST(MainWindowTest, WindowCarriesTheProgramIcon) {
  Harness h;
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull()) << "the SVG is in the program's resources";
  // Drawing it needs Qt's SVG icon engine (libqt6svg6).
  const QImage drawn = icon.pixmap(32, 32).toImage();
  ASSERT_FALSE(drawn.isNull());
  // A transparent middle pixel would mean the icon loaded but drew nothing.
  EXPECT_NE(drawn.pixelColor(16, 16).alpha(), 0) << "the middle of the icon is drawn";
  EXPECT_FALSE(h.window->windowIcon().isNull());
}

// Run at QT_SCALE_FACTOR 1, 1.5 and 2 (tests/app/CMakeLists.txt).
TEST(MainWindowTest, StockPromptShowsWhole) {
  Harness h;
  h.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
  h.Click("单选框2");
  QLineEdit* box = h.Find<QLineEdit>("编辑框4");
  ASSERT_FALSE(box->isHidden());
  ASSERT_EQ(box->text(), QStringLiteral("输入单SKU库存数"));
  ASSERT_FALSE(box->hasFocus()) << "no caret in the pictures";
  // A box too narrow for its text scrolls it so that the caret shows: the
  // prompt set by the program has the caret at its end, and the start is
  // cut off. Drawn with the caret at the end and at the start, a box that
  // holds the whole text looks the same.
  box->end(false);
  // Grabs the box as drawn with the caret at the end and then at the start; the two pictures
  // differ only if the text had to scroll.
  const QImage atEnd = box->grab().toImage();
  box->home(false);
  const QImage atStart = box->grab().toImage();
  EXPECT_EQ(atEnd, atStart) << "the prompt scrolls inside 编辑框4 at scale "
                            << qgetenv("QT_SCALE_FACTOR").toStdString();
  EXPECT_EQ(box->geometry(), QRect(215, 17, 96, 24));
}

// A bound line edit deleted before its window: the window must not free the
// binding a second time, and writes to the boxes' state, from the GUI thread
// or a worker, must reach nothing that is gone. ASan shows any freed memory
// touched.
TEST(MainWindowTest, ALineEditDeletedBeforeItsWindowIsNeitherFreedAgainNorWritten) {
  Harness h;
  // A copy of the window's control bindings that is held across the deletions below.
  const MonitorControls controls = h.window->Controls();
  for (const char* name : {"编辑框1", "编辑框2", "编辑框4"}) delete h.Find<QLineEdit>(name);
  controls.编辑框1.SetText("gui");
  // A write from another thread, like a cycle's, delivered to no widget once posted events run.
  std::thread([&controls] { controls.编辑框2.SetText("worker"); }).join();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(controls.编辑框1.GetText(), "gui");
  EXPECT_EQ(controls.编辑框2.GetText(), "worker");
  // Started and stopped, the health display has a new colour to show and
  // no box to show it in.
  h.Find<QLineEdit>("编辑框3")->setText(QStringLiteral("500"));
  // Start then Stop changes the health state, which would be shown in a box that is gone.
  h.window->OnStartClicked();
  h.window->OnStopClicked();
  EXPECT_EQ(h.window->Health().State(), PollHealthState::kStopped);
  // Destroys the window while the copied controls still exist, so destruction itself must not free
  // or write to the deleted edits; the Harness then skips its own wait.
  h.window.reset();
}

}  // namespace
}  // namespace velmora
