/*
 * Checks that RunWithBusyDialog runs its job on another thread while a modal progress dialog keeps
 * the GUI event loop turning, and that an exception from the job reaches the caller. A 10 ms timer
 * on the GUI thread inspects the active modal dialog and presses Escape on the first tick. It lets
 * the job finish only on the fifth tick, so counting ticks proves the loop kept running during the
 * job.
 */
#include "platform/busy_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace velmora::platform {
namespace {

TEST(BusyDialogTest, JobRunsOffTheGuiThreadWhileTheDialogKeepsTheLoopGoing) {
  const std::thread::id guiThread = std::this_thread::get_id();
  std::thread::id jobThread;
  std::atomic<bool> release{false};
  std::atomic<bool> jobEnded{false};
  int ticksWhileBusy = 0;
  bool dialogSeenWithoutButtons = false;
  bool escapeClosedIt = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    ++ticksWhileBusy;
    if (ticksWhileBusy == 1) {
      dialogSeenWithoutButtons = dialog->findChild<QProgressBar*>() != nullptr &&
                                 dialog->findChildren<QPushButton*>().isEmpty() &&
                                 dialog->windowTitle() == QStringLiteral("信息：");
      // Escape would close an ordinary QDialog; this one must stay visible until the job ends.
      QTest::keyClick(dialog, Qt::Key_Escape);
      escapeClosedIt = !dialog->isVisible();
    }
    // The job ends only once the GUI thread has shown it is still running.
    if (ticksWhileBusy == 5) release = true;
  });
  watch.start(10);
  // 正在下载
  RunWithBusyDialog("\xd5\xfd\xd4\xda\xcf\xc2\xd4\xd8", [&] {
    jobThread = std::this_thread::get_id();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    jobEnded = true;
  });
  watch.stop();
  EXPECT_TRUE(jobEnded) << "returns only after the job";
  EXPECT_NE(jobThread, guiThread);
  EXPECT_GE(ticksWhileBusy, 5);
  EXPECT_TRUE(dialogSeenWithoutButtons);
  EXPECT_FALSE(escapeClosedIt);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(BusyDialogTest, WhatTheJobThrowsReachesTheCaller) {
  // The job's runtime_error must come out of the call itself, and no modal dialog may be left
  // open.
  EXPECT_THROW(RunWithBusyDialog("x", [] { throw std::runtime_error("job failed"); }),
               std::runtime_error);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace velmora::platform
