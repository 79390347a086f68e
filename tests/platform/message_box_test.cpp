/*
 * Tests for MessageBoxService. Create builds a parentless, application-modal box with a fixed
 * caption, no icon and GBK text decoded for display. AnswerOf turns the button that closed a box
 * into an answer. Show hands out queued answers first-in first-out without opening a box, and
 * otherwise blocks in the box's nested event loop while timers keep ticking. The tests also cover
 * Qt's Chinese translation of its own texts and a minimum width that keeps the caption readable.
 */
#include "platform/message_box.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/qt_translations.h"

namespace velmora::platform {
namespace {

// "是否退出" in GBK.
constexpr char kQuestionGbk[] = "\xca\xc7\xb7\xf1\xcd\xcb\xb3\xf6";

// The third case passes a buttons value that is neither constant and expects only the OK button.
TEST(MessageBoxTest, BoxHasTheFixedCaptionNoIconAndTheAskedButtons) {
  struct Case {
    int buttons;
    QMessageBox::StandardButtons expected;
  };
  const Case cases[] = {
      {MessageBoxService::kOkButton, QMessageBox::Ok},
      {MessageBoxService::kOkCancelButtons, QMessageBox::Ok | QMessageBox::Cancel},
      {7, QMessageBox::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("buttons " + std::to_string(c.buttons));
    // The same GBK question is used in every case, so only the buttons should differ between
    // cases.
    auto box = MessageBoxService::Create(kQuestionGbk, c.buttons);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("信息："));
    EXPECT_EQ(box->text(), QStringLiteral("是否退出"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    // With no parent the box is its own top-level window, and application modality blocks every
    // other window.
    EXPECT_EQ(box->parent(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->standardButtons(), c.expected);
  }
}

TEST(MessageBoxTest, AnswerFollowsTheButtonThatClosedTheBox) {
  struct Case {
    const char* name;
    int buttons;
    QMessageBox::StandardButton clicked;  // NoButton: closed without a button
    int expected;
  };
  // Raw 1 and 0 stand for OK/Cancel and OK alone. Escape answers Cancel when Cancel exists and OK
  // otherwise.
  const Case cases[] = {
      {"OK of OK/Cancel", 1, QMessageBox::Ok, MessageBoxService::kAnsweredOk},
      {"Cancel of OK/Cancel", 1, QMessageBox::Cancel, MessageBoxService::kAnsweredCancel},
      {"Escape on OK/Cancel", 1, QMessageBox::NoButton, MessageBoxService::kAnsweredCancel},
      {"OK of OK", 0, QMessageBox::Ok, MessageBoxService::kAnsweredOk},
      {"Escape on OK", 0, QMessageBox::NoButton, MessageBoxService::kAnsweredOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = MessageBoxService::Create("x", c.buttons);
    // The click is queued as a zero-delay timer so it runs inside exec's nested loop once the box
    // is up. Clicking before exec would hit a box that is not yet running.
    QTimer::singleShot(0, box.get(), [&box, &c] {
      if (c.clicked == QMessageBox::NoButton) {
        QTest::keyClick(box.get(), Qt::Key_Escape);
      } else {
        box->button(c.clicked)->click();
      }
    });
    box->exec();
    // The answer is read from the closed box, not from exec's return value.
    EXPECT_EQ(MessageBoxService::AnswerOf(*box), c.expected);
  }
}

TEST(MessageBoxTest, QueuedAnswersAreGivenInOrderWithoutShowingABox) {
  MessageBoxService service;
  service.QueueAnswer(MessageBoxService::kAnsweredCancel);
  service.QueueAnswer(MessageBoxService::kAnsweredOk);
  // The first queued answer comes out first, and Show still records the text and buttons it was
  // given.
  EXPECT_EQ(service.Show(kQuestionGbk, 1), MessageBoxService::kAnsweredCancel);
  EXPECT_EQ(service.LastText(), kQuestionGbk);
  EXPECT_EQ(service.LastButtons(), 1);
  EXPECT_EQ(service.Show("second", 0), MessageBoxService::kAnsweredOk);
  EXPECT_EQ(service.ShownCount(), 2);
  EXPECT_EQ(service.LastText(), "second");
  EXPECT_EQ(service.LastButtons(), 0);
  // No active modal widget shows that neither Show call opened a box.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Polling goes on behind an open box: a modal box runs a nested event loop
// that still dispatches timer ticks.
TEST(MessageBoxTest, TimersKeepTickingWhileABoxIsOpen) {
  MessageBoxService service;
  int ticks = 0;
  int ticksWhenAnswered = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ++ticks;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The guard on ticksWhenAnswered makes the handler click only once, and only after at least
    // five ticks have gone by.
    if (box != nullptr && ticks >= 5 && ticksWhenAnswered < 0) {
      ticksWhenAnswered = ticks;
      box->button(QMessageBox::Cancel)->click();
    }
  });
  // A 1 ms period makes ticks pile up quickly while the box's loop runs.
  poll.start(1);
  // Show blocks here until a timer tick clicks Cancel.
  const int answer = service.Show(kQuestionGbk, MessageBoxService::kOkCancelButtons);
  poll.stop();
  EXPECT_EQ(answer, MessageBoxService::kAnsweredCancel);
  EXPECT_GE(ticksWhenAnswered, 5) << "the box was answered by a timer tick";
}

// The program's texts are Chinese whatever the system's language, so Qt's
// own texts are too; here under a zh_CN locale, as a Chinese desktop sets it.
TEST(MessageBoxTest, QtsOwnTextsReadInChinese) {
  // The default locale is saved so it can be put back for later tests.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  ASSERT_TRUE(InstallChineseQtTranslation())
      << "Qt's zh_CN translation is missing (Debian: qt6-translations-l10n)";
  auto box = MessageBoxService::Create(kQuestionGbk, MessageBoxService::kOkCancelButtons);
  EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

  // An edit box's context menu too.
  QLineEdit edit(QStringLiteral("500"));
  // The menu returned by createStandardContextMenu belongs to the caller, so it is held by
  // unique_ptr.
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList actions;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) actions.append(action->text());
  }
  // filter matches substrings, so an entry with a shortcut suffix still counts, and exactly one
  // entry must match.
  EXPECT_TRUE(actions.filter(QStringLiteral("复制")).size() == 1) << actions.join(u' ').toStdString();
  EXPECT_TRUE(actions.filter(QStringLiteral("粘贴")).size() == 1) << actions.join(u' ').toStdString();
  EXPECT_TRUE(InstallChineseQtTranslation()) << "a second call keeps the first";
  QLocale::setDefault(before);
}

TEST(MessageBoxTest, BoxIsWideEnoughForItsCaptionBesideTheTitleBarsButtons) {
  for (const int buttons : {MessageBoxService::kOkButton, MessageBoxService::kOkCancelButtons}) {
    SCOPED_TRACE("buttons " + std::to_string(buttons));
    // 输入网址: the shortest text the program shows.
    auto box = MessageBoxService::Create("\xca\xe4\xc8\xeb\xcd\xf8\xd6\xb7", buttons);
    box->show();
    // The width is checked only after exposure, because the box sets its final size when it is
    // shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QFont title = box->font();
    title.setBold(true);
    // A window icon and three title-bar buttons of up to 32 pixels each.
    const int needed = QFontMetrics(title).horizontalAdvance(QStringLiteral("信息：")) + 24 + 3 * 32;
    EXPECT_GE(box->width(), needed);
    box->hide();
  }
}

}  // namespace
}  // namespace velmora::platform
