// The sales analysis of one watched item, read from the sales ledger: per-SKU
// figures over a time range, the cumulative and per-hour sales series a chart
// draws (a few points per pixel column, whatever the range), the stretches
// nobody watched, and the CSV exports. Qt-free: times are UTC milliseconds
// and local time enters through an offset function.
//
// An item is the address a run watched; "this run" shows one run, the other
// ranges every run of that address (both modes) in the time range.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ledger/ledger.h"
#include "ledger/ledger_reader.h"
#include "text/text.h"

namespace velmora::analysis {

enum class Range { kThisRun, kToday, kSevenDays, kAll };

// Seconds east of UTC of local time at the instant `utcMs`.
using UtcOffset = std::function<int(std::int64_t utcMs)>;

inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;

// The first instant of the local day / hour holding `utcMs`.
std::int64_t LocalDayStart(std::int64_t utcMs, const UtcOffset& offset);

// ISO 8601 local time with its offset, to the second:
// IsoTime(0, 8 * 3600) == "1970-01-01T08:00:00+08:00"; offset 0 ends in "Z".
std::string IsoTime(std::int64_t utcMs, int offsetSeconds);
// A ledger's network time (days since 1899-12-30, China time) the same way,
// "+08:00"; empty for a value outside the years 1-9999.
std::string IsoNetworkTime(double days);

// One field of a CSV row: quoted when it holds a comma, a quote, a line
// break or edge spaces (quotes doubled). A text a spreadsheet would run as a
// formula (starting with = + - @, a tab or a CR) gets a leading ' first;
// numbers are written with `number` false and never touched.
std::string CsvField(std::string_view utf8, bool text = true);

struct Point {
  std::int64_t utcMs = 0;
  double units = 0.0;
  bool operator==(const Point&) const = default;
};

// Units sold at instants, summed: a step line. Adding costs O(1) in time
// order (an earlier instant is inserted); every query a binary search.
class CumulativeSeries {
 public:
  void Add(std::int64_t utcMs, double units);

  [[nodiscard]] double Total() const { return prefix_.back(); }
  [[nodiscard]] std::size_t size() const { return times_.size(); }
  // Units sold at instants in [from, to).
  [[nodiscard]] double Between(std::int64_t from, std::int64_t to) const;

  // The line over [from, to] drawn `columns` wide: a start point at `from`,
  // then for each column holding sales the first sale's instant with the sum
  // before it and the last sale's instant with the sum after it, and an end
  // point at `to`. A column with one sale thus shows its exact step, one
  // with many a rise within the column: every sale stays visible, in at most
  // 2 * columns + 2 points.
  [[nodiscard]] std::vector<Point> Downsampled(std::int64_t from, std::int64_t to,
                                               int columns) const;

 private:
  std::size_t Index(std::int64_t utcMs) const;  // first sale at or after
  std::vector<std::int64_t> times_;
  std::vector<double> prefix_{0.0};  // prefix_[i]: units of the first i sales
};

// Per-bucket sums: `count` buckets of `bucketMs` from `origin`.
std::vector<double> Buckets(const CumulativeSeries& series, std::int64_t origin,
                            std::int64_t bucketMs, int count);

// The bucket width for a per-hour chart of [from, to): one hour while that
// gives at most `maxBars` bars, else 2, 3, 6, 12 or 24 hours.
std::int64_t HourBucketMs(std::int64_t from, std::int64_t to, int maxBars);

// A stretch without a complete observation: the polls there failed (their
// outcome, e.g. "711 发送请求失败!", and how many) or there were none.
struct Gap {
  std::int64_t fromUtcMs = 0;
  std::int64_t toUtcMs = 0;
  Text reason;  // GBK; empty: nothing polled
  std::int64_t polls = 0;
  bool operator==(const Gap&) const = default;
};

// The parts of [from, to] no complete observation covers, given spans of
// any runs sorted by first poll. A complete span covers its polls and the
// time up to the next poll of its run unless that came after a pause
// (ledger::IsPause); a run's latest complete span reaches `now` while no
// pause has passed since its last poll.
std::vector<Gap> NotWatched(const std::vector<ledger::SpanEntry>& spans, std::int64_t from,
                            std::int64_t to, std::int64_t now);

// One SKU of the item over the range.
struct SkuRow {
  Text sku;
  Text name;
  // The stock the selected run last saw; none when it did not list the SKU.
  std::optional<double> stock;
  double unitsSold = 0.0;
  double unitsRestocked = 0.0;
  std::int64_t restocks = 0;
  // The latest sale in the range that left the SKU at 0.
  std::optional<std::int64_t> soldOutUtcMs;
};

struct Restock {
  std::int64_t utcMs = 0;
  int row = 0;
  double units = 0.0;
};

// The selected run and how it goes.
struct Header {
  std::int64_t runId = 0;
  Text url;
  Text title;
  ledger::Mode mode = ledger::Mode::kAutomatic;
  std::int64_t startedUtcMs = 0;
  std::int64_t completePolls = 0;
  std::int64_t gapPolls = 0;
  std::optional<std::int64_t> lastPollUtcMs;
  Text lastOutcome;
  bool lastComplete = false;
};

class SalesAnalysis {
 public:
  explicit SalesAnalysis(UtcOffset offset);

  // Reads the run `runId` (0: the newest) and its item for `range` as it
  // stands at `nowUtcMs`. `live` is the span the program's own ledger counts
  // now, ahead of the file. The error text, empty on success; on failure the
  // analysis is left empty.
  std::string Load(ledger::LedgerReader& reader, std::int64_t runId, Range range,
                   std::int64_t nowUtcMs, const std::optional<ledger::LiveSpan>& live = {});

  struct Update {
    std::vector<std::size_t> rowsChanged;
    std::size_t rowsBefore = 0;  // rows from here on are new
    std::string error;
  };
  // Reads only what was added to the ledger since the last read (changes
  // and spans by id, so a few rows however big the ledger) and folds it in.
  // A range that has run out (today ended) or a new run of the followed
  // item ask for a Load instead: see NeedsReload.
  Update Refresh(ledger::LedgerReader& reader, std::int64_t nowUtcMs,
                 const std::optional<ledger::LiveSpan>& live);
  // Whether `live` or the clock call for a whole new Load: the range's end
  // has passed, or, when following, the program's run is not the one shown.
  [[nodiscard]] bool NeedsReload(std::int64_t nowUtcMs,
                                 const std::optional<ledger::LiveSpan>& live) const;

  // Whether the newest run is shown and a newer one replaces it.
  void SetFollowing(bool following) { following_ = following; }
  [[nodiscard]] bool following() const { return following_; }

  [[nodiscard]] const std::vector<ledger::RunEntry>& runs() const { return runs_; }
  [[nodiscard]] const Header& header() const { return header_; }
  [[nodiscard]] const std::vector<SkuRow>& rows() const { return rows_; }
  // The row of an identifier; -1 when the item has none.
  [[nodiscard]] int RowOf(std::string_view sku) const;

  // What the chart spans: the range's start (the selection's first poll for
  // this run and all) to now, or to the last poll of a selection no longer
  // watched.
  [[nodiscard]] std::int64_t from() const { return from_; }
  [[nodiscard]] std::int64_t end() const { return end_; }

  // Units sold over time: the whole item, or one row's SKU.
  [[nodiscard]] const CumulativeSeries& Sold() const { return sold_; }
  [[nodiscard]] const CumulativeSeries& Sold(std::size_t row) const { return rowSold_[row]; }
  // At most one mark per column of [from, to] drawn `columns` wide: the
  // column's first restock, with the units of all its restocks and row -1
  // when they were of several SKUs. Found by binary search, so the cost
  // does not grow with the restocks in the range.
  [[nodiscard]] std::vector<Restock> RestockMarks(std::int64_t from, std::int64_t to,
                                                  int columns) const;
  [[nodiscard]] std::vector<Gap> Gaps() const;

  // The per-SKU table as CSV bytes (UTF-8 with a byte-order mark, a header
  // row, ISO 8601 times), rows in `order` (indexes into rows()).
  [[nodiscard]] std::string TableCsv(const std::vector<std::size_t>& order) const;
  // Every change of the range, in time order, the same way. The error text
  // of the read comes back in `error`.
  std::string ChangesCsv(ledger::LedgerReader& reader, std::string& error);

 private:
  std::string Read(ledger::LedgerReader& reader, std::int64_t runId, std::int64_t nowUtcMs,
                   const std::optional<ledger::LiveSpan>& live);
  ledger::RowFilter Filter() const;
  std::string ReadSkus(ledger::LedgerReader& reader);
  void Take(const ledger::ChangeFigures& change, bool live, Update* update);
  int RowForSku(std::int64_t skuId);
  void TakeSpans(std::vector<ledger::SpanEntry> spans);
  void TakeLive(const std::optional<ledger::LiveSpan>& live);
  void Summarize(std::int64_t nowUtcMs);
  bool InRange(std::int64_t utcMs) const;

  UtcOffset offset_;
  bool following_ = true;
  Range range_ = Range::kThisRun;
  std::vector<ledger::RunEntry> runs_;
  Header header_;
  // The range read: [rangeFrom_, rangeTo_).
  std::int64_t rangeFrom_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t rangeTo_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t from_ = 0;
  std::int64_t end_ = 0;
  std::int64_t nowUtcMs_ = 0;

  struct SkuText {
    Text sku;
    Text name;
  };
  std::unordered_map<std::int64_t, SkuText> skus_;
  std::int64_t lastSkuId_ = 0;
  std::unordered_map<std::int64_t, int> rowOfSkuId_;
  std::unordered_map<Text, int> rowOfSku_;
  std::vector<SkuRow> rows_;
  std::vector<std::int64_t> rowLastChangeMs_;

  CumulativeSeries sold_;
  std::vector<CumulativeSeries> rowSold_;
  std::vector<Restock> restocks_;
  CumulativeSeries restocked_;
  // The latest change taken, of any kind.
  std::optional<std::int64_t> lastChangeMs_;
  // Every span of the selection (the run, or every run of the item), by
  // first poll.
  std::vector<ledger::SpanEntry> spans_;
  std::int64_t lastChangeId_ = 0;
  std::int64_t lastSpanId_ = 0;
};

}  // namespace velmora::analysis
