#include "platform/busy_dialog.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QVBoxLayout>

#include <exception>
#include <system_error>
#include <thread>

#include "platform/message_box.h"
#include "platform/qt_text.h"

namespace velmora::platform {
namespace {

// Closes only when told the job has ended.
class BusyDialog : public QDialog {
 public:
  explicit BusyDialog(const Text& label)
      : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(ToQString(kBoxCaption));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(ToQString(label), this);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // busy: the size to come is not known
    bar->setTextVisible(false);
    bar->setMinimumWidth(240);
    layout->addWidget(bar);
  }

  void Finish() {
    finished_ = true;
    done(QDialog::Accepted);
  }

  // Escape and the window manager's close must not end the wait early.
  void reject() override {
    if (finished_) QDialog::reject();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (finished_) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  bool finished_ = false;
};

}  // namespace

void RunWithBusyDialog(const Text& label, const std::function<void()>& job) {
  BusyDialog dialog(label);
  std::thread worker;
  std::exception_ptr failure;
  try {
    worker = std::thread([&job, &dialog, &failure] {
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
      // Queued: it runs in the dialog's event loop, however soon the job ends.
      QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.Finish(); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    job();
    return;
  }
  dialog.exec();
  worker.join();
  // What the job threw reaches the caller, as if it had run here.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace velmora::platform
