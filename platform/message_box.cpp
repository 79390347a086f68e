#include "platform/message_box.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "platform/qt_text.h"

namespace velmora::platform {

namespace {
// Room a title bar takes besides its caption: the window's icon and up to
// three buttons, at the sizes common window managers draw them.
constexpr int kTitleBarRoom = 150;

// A box is as wide as its text and buttons, and a short text ("输入网址")
// leaves a title bar too narrow for the caption beside the window manager's
// buttons. An empty row spanning the box keeps it wide enough for the
// caption, even in a bold title font.
void MakeRoomForCaption(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont titleFont = box.font();
  titleFont.setBold(true);
  const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}
}  // namespace

std::unique_ptr<QMessageBox> MessageBoxService::Create(const Text& text,
                                                       int buttons) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(ToQString(kBoxCaption));
  box->setText(ToQString(text));
  box->setTextFormat(Qt::PlainText);
  box->setIcon(QMessageBox::NoIcon);
  box->setWindowModality(Qt::ApplicationModal);
  if (buttons == kOkCancelButtons) {
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
  }
  box->setDefaultButton(QMessageBox::Ok);
  MakeRoomForCaption(*box);
  return box;
}

int MessageBoxService::AnswerOf(const QMessageBox& box) {
  const QAbstractButton* clicked = box.clickedButton();
  const QAbstractButton* cancel = box.button(QMessageBox::Cancel);
  if (cancel != nullptr && (clicked == nullptr || clicked == cancel)) {
    return kAnsweredCancel;
  }
  return kAnsweredOk;
}

int MessageBoxService::Show(const Text& text, int buttons) {
  ++shownCount_;
  lastText_ = text;
  lastButtons_ = buttons == kOkCancelButtons ? kOkCancelButtons : kOkButton;
  if (!queuedAnswers_.empty()) {
    const int answer = queuedAnswers_.front();
    queuedAnswers_.pop_front();
    return answer;
  }
  std::unique_ptr<QMessageBox> box = Create(text, buttons);
  box->exec();
  return AnswerOf(*box);
}

}  // namespace velmora::platform
