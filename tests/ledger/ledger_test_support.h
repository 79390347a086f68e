// Polls built from owned values, a clock the test moves, and scratch
// folders, for the ledger suites and the crash writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/ledger.h"
#include "tests/support/scratch_directory.h"
#include "text/gbk_codec.h"

namespace velmora::ledger::testing {

// GBK bytes of a UTF-8 literal, so expectations read as the window shows them.
inline std::string Gbk(std::string_view utf8) { return GbkFromUtf8(utf8); }

// One poll's report with the texts it refers to owned by the value.
struct TestPoll {
  struct Sku {
    std::string id;
    std::string name;
    double stock = 0.0;
  };
  struct Sale {
    int index = 0;
    std::string time;
    std::string figure;
    double networkTime = 0.0;
  };

  std::int64_t utcMs = 0;
  Mode mode = Mode::kAutomatic;
  std::string url = "http://127.0.0.1/item";
  bool complete = true;
  std::string outcome = "200 OK";
  std::vector<Sku> skus;
  std::string title;
  std::optional<Sale> sale;
  std::int64_t durationMs = 5;

  // The report; valid while this TestPoll lives and is not changed.
  PollRecord Record() const {
    views_.clear();
    for (const Sku& sku : skus) views_.push_back({sku.id, sku.name, sku.stock});
    PollRecord record;
    record.startedUtcMs = utcMs;
    record.durationMs = durationMs;
    record.mode = mode;
    record.url = url;
    record.complete = complete;
    record.outcome = outcome;
    record.skus = views_;
    record.pageTitle = title;
    if (sale) record.sale = SalesLogRow{sale->index, sale->time, sale->figure, sale->networkTime};
    return record;
  }

 private:
  mutable std::vector<SkuObservation> views_;
};

// Monotonic milliseconds the test moves by hand.
struct TestClock {
  std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1'000'000);

  void Advance(std::int64_t ms) const { *now += ms; }
  LedgerOptions Options() const {
    LedgerOptions options;
    options.clockMs = [now = now] { return *now; };
    return options;
  }
};

inline InstanceInfo TestInstance(std::int64_t processId = 4242) {
  return {1'558'483'385'000, "test-host", processId, "/tmp/\xe8\xae\xb0\xe5\xbd\x95.ini"};
}

// A scratch folder that names the ledger file inside it.
class ScratchDirectory : public velmora::testing::ScratchDirectory {
 public:
  ScratchDirectory() : velmora::testing::ScratchDirectory("velmora-ledger-test") {}
  std::filesystem::path LedgerFile() const { return path() / kLedgerFileName; }
};

using velmora::testing::ReadWholeFile;

inline void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::ledger::testing
