// One page served at /item on a loopback port, for the benchmarks that
// measure a download as a cycle makes it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace velmora::bench {

class LoopbackPage {
 public:
  explicit LoopbackPage(std::string page) : page_(std::move(page)) {
    server_.Get("/item", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(page_, "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackPage() {
    server_.stop();
    serving_.join();
  }
  LoopbackPage(const LoopbackPage&) = delete;
  LoopbackPage& operator=(const LoopbackPage&) = delete;

  [[nodiscard]] std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/item";
  }

 private:
  const std::string page_;
  httplib::Server server_;
  int port_ = 0;
  std::thread serving_;
};

}  // namespace velmora::bench
