// The least a poll of this program can cost: a window of the program's size
// whose 100 ms timer hands each tick's fetch to a worker thread (started as
// the cycles' threads are), which fetches the item page exactly as each
// cycle fetches it (HttpFetch: its own curl handle, connection and response
// decoding, all released before it returns) and hands the result back to
// the window's thread; nothing else. The whole-process benchmark runs it
// beside the program and the Python peer, so the share of a poll that no
// change to the rest of the program can remove (a Qt event loop woken by its
// timer, a worker woken and heard back from, and the fetch) is measured in
// the same window. Runs until killed.
//
//   bench_fetch_floor --url URL [--period-ms 100]
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/thread_starter.h"
#include "web/curl_transfer.h"
#include "web/http_fetch.h"

int main(int argc, char** argv) {
  std::string url;
  long periodMs = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--url") url = argv[i + 1];
    if (option == "--period-ms") periodMs = std::strtol(argv[i + 1], nullptr, 10);
  }
  if (url.empty() || periodMs <= 0) {
    std::fputs("usage: bench_fetch_floor --url URL [--period-ms 100]\n", stderr);
    return 2;
  }
  const velmora::CurlGlobal curl;
  if (!curl.ok()) return 1;
  QApplication application(argc, argv);
  QWidget window;
  window.resize(383, 407);
  window.show();
  std::size_t bytes = 0;
  QTimer timer;
  velmora::platform::ThreadStarter threads;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    threads.Start([&window, &bytes, url] {
      const std::size_t fetched = velmora::HttpFetch(url).size();
      QMetaObject::invokeMethod(&window, [&bytes, fetched] { bytes += fetched; },
                                Qt::QueuedConnection);
    });
  });
  timer.start(static_cast<int>(periodMs));
  return application.exec();
}
