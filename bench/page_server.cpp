// bench_page_server: the item page for the whole-process benchmark, served on
// loopback, with one log line per request so the benchmark can count polls.
//
//   bench_page_server --log FILE [--page demo|generated] [--skus N]
//                     [--bytes N] [--sell-every N] [--sell-after N] [--seed N]
//
// --page demo (the default) serves the demo shop's 4-SKU page; --page
// generated a synthetic page of --skus SKUs padded to --bytes bytes (2,000
// and 1,000,000 by default). --sell-every N moves the demo stock after every
// Nth page request, so that every Nth poll records a sale (0, the default,
// never moves it); --sell-after N keeps the stock still for the first N page
// requests; POST /sell?every=N changes N while the server runs. HEAD /
// answers with a Date header, so the server can also stand in for the
// network clock. The first line on stdout is the page's
// address; the server runs until it is killed.
//
// Log lines: "<CLOCK_MONOTONIC ns> <method> <path> <status> <body bytes>".
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "bench/page_generator.h"
#include "tools/demo_shop/shop.h"

namespace {

struct Options {
  std::string log;
  bool demo = true;
  int skus = 2000;
  long bytes = 1000 * 1000;
  long sellEvery = 0;
  long sellAfter = 0;
  long seed = 20190522;
};

bool ReadNumber(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_page_server --log FILE [--page demo|generated] [--skus N] "
               "[--bytes N] [--sell-every N] [--sell-after N] [--seed N]\n");
  return 2;
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* name = argv[i];
    const char* text = argv[i + 1];
    long value = 0;
    if (std::strcmp(name, "--log") == 0) {
      options.log = text;
    } else if (std::strcmp(name, "--page") == 0) {
      if (std::strcmp(text, "demo") != 0 && std::strcmp(text, "generated") != 0) return false;
      options.demo = std::strcmp(text, "demo") == 0;
    } else if (!ReadNumber(text, value)) {
      return false;
    } else if (std::strcmp(name, "--skus") == 0 && value <= 100000) {
      options.skus = static_cast<int>(value);
    } else if (std::strcmp(name, "--bytes") == 0) {
      options.bytes = value;
    } else if (std::strcmp(name, "--sell-every") == 0) {
      options.sellEvery = value;
    } else if (std::strcmp(name, "--sell-after") == 0) {
      options.sellAfter = value;
    } else if (std::strcmp(name, "--seed") == 0) {
      options.seed = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.log.empty();
}

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return Usage();
  std::FILE* log = std::fopen(options.log.c_str(), "w");
  if (log == nullptr) {
    std::fprintf(stderr, "bench_page_server: cannot write %s\n", options.log.c_str());
    return 1;
  }

  velmora::demo::ShopStock stock(static_cast<std::uint32_t>(options.seed));
  const std::string generated =
      options.demo ? std::string()
                   : velmora::bench::MakeItemPage(velmora::bench::MakeSkus(options.skus),
                                                  static_cast<std::size_t>(options.bytes));
  std::atomic<long> pageRequests{0};
  std::atomic<long> sellEvery{options.sellEvery};
  std::mutex logMutex;

  httplib::Server server;
  server.Get("/item", [&](const httplib::Request&, httplib::Response& response) {
    const long served = pageRequests.fetch_add(1) + 1;
    response.set_content(options.demo ? stock.PageGbk() : generated, "text/html");
    // The move comes after this answer, so the next poll sees it.
    const long every = sellEvery.load();
    if (every > 0 && served > options.sellAfter && served % every == 0) stock.Step();
  });
  server.Post("/sell", [&sellEvery](const httplib::Request& request, httplib::Response& response) {
    long every = 0;
    if (!ReadNumber(request.get_param_value("every").c_str(), every)) {
      response.status = 400;
      return;
    }
    sellEvery = every;
    response.set_content("ok", "text/plain");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("clock", "text/plain");
  });
  // httplib answers HEAD through the GET handler without the body; every
  // response carries a Date header for the clock.
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Date", velmora::demo::HttpDateNow());
  });
  server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
    std::lock_guard lock(logMutex);
    std::fprintf(log, "%lld %s %s %d %zu\n", MonotonicNs(), request.method.c_str(),
                 request.path.c_str(), response.status, response.body.size());
    std::fflush(log);
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "bench_page_server: cannot listen on loopback\n");
    return 1;
  }
  std::printf("http://127.0.0.1:%d/item\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
