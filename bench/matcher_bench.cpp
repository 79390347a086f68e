// How fast a fetched item page is read: response decoding, then the SKU
// pattern (or, for the stock pages, the stock pattern of manual mode) with
// every capture read, over ordinary pages of several sizes and hostile ones,
// also all on one line as minified pages come. The split benchmarks show
// where the time goes:
//   read/     DecodeResponseText + Search + MatchCount + SubmatchText (the
//             poll cycle's path)
//   decode/   DecodeResponseText alone (a GBK page: copy and charset search)
//   convert/  one GBK to UTF-8 conversion pass (Utf8FromGbk)
//   search/   RegexMatcher::Search alone (its own decoding, RE2, offset map)
//   engine/   RE2 alone over the UTF-8 text, the matcher's match loop
// Every figure is MB/s of page bytes (1 MB = 10^6 bytes). After the table the
// program prints how the stock pattern on the hostile one-line pages compares
// with the SKU pattern on theirs (goal: at most 3 times as long).
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/page_generator.h"
#include "bench/run_times.h"
#include "text/gbk_codec.h"
#include "text/regex_matcher.h"
#include "web/response_decoding.h"

namespace velmora::bench {
namespace {

constexpr std::string_view kSkuPattern = R"re(names":"(.*?)"[\s\S]*?skuId":"(.*?)"})re";
constexpr std::string_view kStockPattern = R"re(stock":(.*?),"skuId":"(.*?)"})re";
constexpr std::size_t kMB = 1000 * 1000;

struct Page {
  std::string name;
  Bytes bytes;
  int expectedMatches;
  std::string_view pattern = kSkuPattern;
};

std::vector<Page> MakePages() {
  std::vector<Page> pages;
  auto add = [&pages](std::string name, const std::string& page, int matches,
                      std::string_view pattern = kSkuPattern) {
    pages.push_back({std::move(name), Bytes(page.begin(), page.end()), matches, pattern});
  };
  // The demo shop's size: the charset look-up is most of such a page's work.
  add("1KB_4sku", MakeItemPage(MakeSkus(4), 0), 4);
  add("100KB_20sku", MakeItemPage(MakeSkus(20), 100 * 1000), 20);
  add("1MB_200sku", MakeItemPage(MakeSkus(200), kMB), 200);
  add("1MB_2000sku", MakeItemPage(MakeSkus(2000), kMB), 2000);
  add("4MB_5000sku", MakeItemPage(MakeSkus(5000), 4 * kMB), 5000);
  add("1MB_5000names_no_skuId", MakeNamesWithoutSkuIdPage(kMB, 5000), 0);
  add("1MB_5000names_1KB_before_skuId", MakeNamesFarFromSkuIdPage(kMB, 5000, 1024), 1000);
  add("1MB_5000names_no_skuId_one_line", OnOneLine(MakeNamesWithoutSkuIdPage(kMB, 5000)), 0);
  add("1MB_5000names_1KB_before_skuId_one_line",
      OnOneLine(MakeNamesFarFromSkuIdPage(kMB, 5000, 1024)), 1000);
  // The stock pattern of manual mode on its own ordinary and hostile pages.
  add("stock/1MB_2000sku", MakeItemPage(MakeSkus(2000), kMB), 2000, kStockPattern);
  add("stock/1MB_5000stocks_unclosed", MakeStocksWithoutClosingPage(kMB, 5000), 0,
      kStockPattern);
  add("stock/1MB_5000stocks_1KB_before_skuId", MakeStocksFarFromSkuIdPage(kMB, 5000, 1024), 0,
      kStockPattern);
  add("stock/1MB_5000stocks_unclosed_one_line",
      OnOneLine(MakeStocksWithoutClosingPage(kMB, 5000)), 0, kStockPattern);
  // Four times the page, four times the time: linear.
  add("stock/4MB_20000stocks_unclosed_one_line",
      OnOneLine(MakeStocksWithoutClosingPage(4 * kMB, 20000)), 0, kStockPattern);
  add("stock/1MB_5000stocks_1KB_before_skuId_one_line",
      OnOneLine(MakeStocksFarFromSkuIdPage(kMB, 5000, 1024)), 1000, kStockPattern);
  // The same ordinary page written in UTF-8: the converting path.
  std::string utf8 = Utf8FromGbk(MakeItemPage(MakeSkus(200), kMB));
  utf8.replace(utf8.find("charset=gbk"), 11, "charset=utf-8");
  add("1MB_200sku_utf8", utf8, 200);
  return pages;
}

const std::vector<Page>& Pages() {
  static const std::vector<Page> pages = MakePages();
  return pages;
}

void CountBytes(benchmark::State& state, std::size_t pageSize) {
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(pageSize) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["pageKB"] = static_cast<double>(pageSize) / 1000.0;
}

void ReadPage(benchmark::State& state, const Page& page) {
  int matches = 0;
  for (auto _ : state) {
    const Text text = DecodeResponseText(page.bytes);
    RegexMatcher matcher;
    matcher.Search(page.pattern, text);
    matches = matcher.MatchCount();
    for (int m = 1; m <= matches; ++m) {
      benchmark::DoNotOptimize(matcher.SubmatchText(m, 1));
      benchmark::DoNotOptimize(matcher.SubmatchText(m, 2));
    }
  }
  if (matches != page.expectedMatches) {
    state.SkipWithError(("found " + std::to_string(matches) + " SKUs").c_str());
  }
  state.counters["skus"] = matches;
  CountBytes(state, page.bytes.size());
}

void DecodeOnly(benchmark::State& state, const Page& page) {
  for (auto _ : state) benchmark::DoNotOptimize(DecodeResponseText(page.bytes));
  CountBytes(state, page.bytes.size());
}

void ConvertOnly(benchmark::State& state, const Page& page) {
  const Text text = DecodeResponseText(page.bytes);
  for (auto _ : state) benchmark::DoNotOptimize(Utf8FromGbk(text));
  CountBytes(state, page.bytes.size());
}

void SearchOnly(benchmark::State& state, const Page& page) {
  const Text text = DecodeResponseText(page.bytes);
  RegexMatcher matcher;
  for (auto _ : state) benchmark::DoNotOptimize(matcher.Search(page.pattern, text));
  CountBytes(state, page.bytes.size());
}

// The matcher's loop without its decoding and offset mapping.
void EngineOnly(benchmark::State& state, const Page& page) {
  const std::string utf8 = Utf8FromGbk(DecodeResponseText(page.bytes));
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  options.set_max_mem(64 << 20);
  const RE2 engine("(?m)" + Utf8FromGbk(page.pattern), options);
  const re2::StringPiece text(utf8);
  re2::StringPiece groups[3];
  int matches = 0;
  for (auto _ : state) {
    matches = 0;
    std::size_t from = 0;
    while (engine.Match(text, from, text.size(), RE2::UNANCHORED, groups, 3)) {
      ++matches;
      from = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
      if (groups[0].empty()) ++from;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["skus"] = matches;
  CountBytes(state, page.bytes.size());
}

void Register() {
  const std::pair<const char*, void (*)(benchmark::State&, const Page&)> kinds[] = {
      {"read/", ReadPage},     {"decode/", DecodeOnly}, {"convert/", ConvertOnly},
      {"search/", SearchOnly}, {"engine/", EngineOnly},
  };
  for (const auto& [prefix, run] : kinds) {
    for (const Page& page : Pages()) {
      benchmark::RegisterBenchmark((prefix + page.name).c_str(), run, std::cref(page))
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace velmora::bench

namespace velmora::bench {
namespace {

class RatioReporter : public RunTimes {
 public:
  void PrintRatio(const std::string& stock, const std::string& sku, double limit) const {
    const double top = Ms(stock);
    const double bottom = Ms(sku);
    if (top <= 0.0 || bottom <= 0.0) {
      std::printf("%-70s (not measured)\n", stock.c_str());
      return;
    }
    const double ratio = top / bottom;
    std::printf("%-70s %6.2f  (goal <= %.0f: %s)\n", (stock + " / " + sku).c_str(), ratio,
                limit, ratio <= limit ? "met" : "MISSED");
  }
};

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velmora::bench::Register();
  velmora::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nStock pattern (manual mode) on hostile one-line pages against the SKU pattern on "
              "its own:\n");
  for (const char* kind : {"read/", "search/"}) {
    const std::string prefix = kind;
    reporter.PrintRatio(prefix + "stock/1MB_5000stocks_unclosed_one_line",
                        prefix + "1MB_5000names_no_skuId_one_line", 3);
    reporter.PrintRatio(prefix + "stock/1MB_5000stocks_1KB_before_skuId_one_line",
                        prefix + "1MB_5000names_1KB_before_skuId_one_line", 3);
  }
  return 0;
}
