// Reading a sales ledger back, through a read-only connection of its own:
// the runs, units sold per SKU, the changes and watch spans of a time range,
// and any instance's sales log as the bytes of its 记录.ini.
//
// Every query returns its rows with an error text that is empty on success.
// Times are ms since 1970 (UTC); ranges include `fromUtcMs` and exclude
// `toUtcMs`. Texts come back as GBK, as the program holds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ledger/ledger_types.h"
#include "text/text.h"

namespace velmora::ledger {

template <typename T>
struct ReadResult {
  T rows{};
  std::string error;  // UTF-8; empty on success
  [[nodiscard]] bool ok() const { return error.empty(); }
};

struct TimeRange {
  std::int64_t fromUtcMs = 0;
  std::int64_t toUtcMs = 0;
};

struct InstanceEntry {
  std::int64_t id = 0;
  std::int64_t startedUtcMs = 0;
  std::string hostName;  // UTF-8
  std::int64_t processId = 0;
  std::filesystem::path recordFile;
};

struct RunEntry {
  std::int64_t id = 0;
  std::int64_t instanceId = 0;
  std::int64_t startedUtcMs = 0;
  Mode mode = Mode::kAutomatic;
  Text url;
  Text title;
};

struct SkuSales {
  Text sku;
  Text name;  // the name of the SKU's latest change in the range
  double unitsSold = 0.0;       // stock that went down
  double unitsRestocked = 0.0;  // stock that went up
  std::int64_t sales = 0;       // sale changes
  std::int64_t restocks = 0;    // restock changes
};

struct ChangeEntry {
  std::int64_t id = 0;
  std::int64_t runId = 0;
  std::int64_t utcMs = 0;
  std::optional<double> networkTime;
  Text sku;
  Text name;
  ChangeKind kind = ChangeKind::kSale;
  std::optional<double> before;
  std::optional<double> after;
};

struct SpanEntry {
  std::int64_t id = 0;
  std::int64_t runId = 0;
  std::int64_t firstUtcMs = 0;
  std::int64_t lastUtcMs = 0;
  std::int64_t polls = 0;
  bool complete = false;
  Text outcome;
};

// A row of the skus table: one identifier under one name.
struct SkuEntry {
  std::int64_t id = 0;
  Text sku;
  Text name;
};

// A change as numbers, its SKU by its skus row: what a view that holds a
// great many changes keeps (no texts per row).
struct ChangeFigures {
  std::int64_t id = 0;
  std::int64_t runId = 0;
  std::int64_t utcMs = 0;
  std::int64_t skuId = 0;
  ChangeKind kind = ChangeKind::kSale;
  std::optional<double> before;
  std::optional<double> after;
  std::optional<double> networkTime;
};

// Which changes or spans a query returns; every condition given must hold.
struct RowFilter {
  // Within this time range; none: at any time.
  std::optional<TimeRange> range;
  // Of this run.
  std::optional<std::int64_t> runId;
  // Of every run watching this address (GBK, in any mode): one item.
  std::optional<Text> url;
  // Only rows with a larger id: what was added since a view last read.
  std::int64_t afterId = 0;
};

struct StockEntry {
  Text sku;
  Text name;
  double stock = 0.0;
  std::int64_t utcMs = 0;  // when it last moved
};

// One connection: use a reader from one thread at a time.
class LedgerReader {
 public:
  // Opens `file` read-only. A missing file, a locked one past the busy
  // time-out, or one that is not a ledger leave the reader closed with
  // error() saying why; every query then fails with that text.
  explicit LedgerReader(const std::filesystem::path& file);
  ~LedgerReader();
  LedgerReader(const LedgerReader&) = delete;
  LedgerReader& operator=(const LedgerReader&) = delete;

  [[nodiscard]] bool open() const;
  [[nodiscard]] const std::string& error() const;

  ReadResult<std::vector<InstanceEntry>> Instances();
  // Newest first.
  ReadResult<std::vector<RunEntry>> Runs();

  // Per SKU identifier, the units that went down (sales) and up (restocks)
  // over `range`, optionally of one run; most units sold first.
  ReadResult<std::vector<SkuSales>> UnitsSoldPerSku(TimeRange range,
                                                    std::optional<std::int64_t> runId = {});

  // The changes of `range` in time order (then id), optionally of one run,
  // and only those with an id above `afterId`, with their SKUs' texts: what
  // ForEachChange reads, in one list.
  ReadResult<std::vector<ChangeEntry>> Changes(TimeRange range,
                                               std::optional<std::int64_t> runId = {},
                                               std::int64_t afterId = 0);

  // The spans that overlap `range`, optionally of one run, oldest first.
  ReadResult<std::vector<SpanEntry>> Spans(TimeRange range,
                                           std::optional<std::int64_t> runId = {});

  // The id of the newest change; 0 for none.
  ReadResult<std::int64_t> LastChangeId();

  // The skus rows with an id above `afterId`, in id order.
  ReadResult<std::vector<SkuEntry>> Skus(std::int64_t afterId = 0);

  // Hands every change that `filter` lets through to `visit`: in time order
  // (then id) when it names a range, else in id order. Returns the error
  // text, empty on success. A range is found through the time index; a run,
  // an address or `afterId` alone through the ids, so reading what a poll
  // just added costs a few rows, however big the ledger.
  std::string ForEachChange(const RowFilter& filter,
                            const std::function<void(const ChangeFigures&)>& visit);

  // The spans that `filter` lets through (a range: those overlapping it),
  // oldest first.
  ReadResult<std::vector<SpanEntry>> SpansOf(const RowFilter& filter);

  // Every SKU's stock after the run's latest change to it: the stock the run
  // last saw, a SKU gone from the page excluded.
  ReadResult<std::vector<StockEntry>> CurrentStock(std::int64_t runId);

  // The instance's 记录.ini as the program writes it: one line per sales
  // row in row order, '"' time '","' figure '"' CR LF, GBK.
  ReadResult<Text> SalesLogBytes(std::int64_t instanceId);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace velmora::ledger
