// GoogleTest main for window suites that also talk HTTP: libcurl started once
// before any thread, as the program's main does, and a QApplication on the
// offscreen platform.
#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "web/curl_transfer.h"

int main(int argc, char** argv) {
  const velmora::CurlGlobal curl;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return curl.ok() ? RUN_ALL_TESTS() : 1;
}
