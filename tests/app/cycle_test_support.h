// Loopback stand-ins for the item page and the network clock, and a scratch
// run directory, for tests that drive whole poll cycles.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "tests/support/scratch_directory.h"
#include "tests/support/test_servers.h"
#include "text/gbk_codec.h"

namespace velmora::cycle_test {

// GBK bytes of a UTF-8 literal, so expectations read as the window shows them.
inline std::string Gbk(std::string_view utf8) { return GbkFromUtf8(utf8); }

// An item page whose bytes the test sets between cycles. Unavailable, it
// closes every connection without an answer.
class PageSite {
 public:
  PageSite() : server_([this](velmora::testing::Connection& c) { Answer(c); }) {}

  // Serves `page` with `status` ("404 Not Found", say) from now on.
  void SetPage(std::string page, std::string status = "200 OK") {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
    status_ = std::move(status);
    available_ = true;
  }
  void SetUnavailable() {
    std::lock_guard lock(mutex_);
    available_ = false;
  }
  // Holds every answer until Release; the request is already recorded.
  void Hold() { held_ = true; }
  void Release() { held_ = false; }
  int RequestCount() const { return static_cast<int>(server_.Requests().size()); }
  std::string Url() const { return server_.Url("/item"); }

 private:
  void Answer(velmora::testing::Connection& connection) {
    while (held_) {
      if (!connection.Pause(std::chrono::milliseconds(5))) return;
    }
    std::string page;
    std::string status;
    {
      std::lock_guard lock(mutex_);
      if (!available_) return;
      page = page_;
      status = status_;
    }
    connection.Send(velmora::testing::HttpResponse(status,
                                                   "Content-Type: text/html\r\n", page));
  }

  std::mutex mutex_;
  std::string page_;
  std::string status_ = "200 OK";
  bool available_ = true;
  std::atomic<bool> held_{false};
  velmora::testing::ScriptedServer server_;
};

// A web server whose HEAD answer carries the header lines the test sets.
class ClockSite {
 public:
  explicit ClockSite(std::string headerLines = "Date: Tue, 15 Nov 1994 08:12:31 GMT\r\n")
      : headerLines_(std::move(headerLines)),
        server_([this](velmora::testing::Connection& c) { Answer(c); }) {}

  void SetHeaderLines(std::string headerLines) {
    std::lock_guard lock(mutex_);
    headerLines_ = std::move(headerLines);
  }
  // Answers each request only after `delay`, as a distant server would.
  void SetAnswerDelay(std::chrono::milliseconds delay) { delay_ = delay; }
  // Never answers: every connection stays open and silent until the site
  // goes.
  void SetSilent() { silent_ = true; }
  int RequestCount() const { return static_cast<int>(server_.Requests().size()); }
  std::string Url() const { return server_.Url("/"); }

 private:
  void Answer(velmora::testing::Connection& connection) {
    if (silent_) {
      connection.Idle();
      return;
    }
    if (delay_.load() > std::chrono::milliseconds::zero() && !connection.Pause(delay_.load())) {
      return;
    }
    std::string lines;
    {
      std::lock_guard lock(mutex_);
      lines = headerLines_;
    }
    // A HEAD answer: the headers only, no body after them.
    connection.Send("HTTP/1.1 200 OK\r\n" + lines + "Connection: close\r\n\r\n");
  }

  std::mutex mutex_;
  std::string headerLines_;
  std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds::zero()};
  std::atomic<bool> silent_{false};
  velmora::testing::ScriptedServer server_;
};

using velmora::testing::ReadWholeFile;
using velmora::testing::ScratchDirectory;

}  // namespace velmora::cycle_test
