/*
 * Builds the sales view of one run or address from a ledger: runs, SKU texts, stock changes,
 * current stock and poll spans. Load clears everything and calls Read for a full pass. Refresh
 * then fetches only changes after lastChangeId_ and spans from lastSpanId_ - 1 on. Both end in
 * Summarize, which sets the header counts and the chart span from_..end_. Take is the one path by
 * which a change updates a SKU row, the cumulative sold and restocked series and the sorted
 * restock list. Those series feed the chart points, buckets and restock marks; the spans feed the
 * unwatched gaps; the rows feed the CSV exports.
 */
#include "app/sales_analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "text/date_time.h"
#include "text/gbk_codec.h"

namespace velmora::analysis {
namespace {

// kMin marks a time not yet set; kMin..kMax is the unbounded range of the run-wide views.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Rounds toward negative infinity, unlike C++ division: FloorTo(-1, 1000) gives quotient 0, sees
// the negative remainder, and returns -1000.
std::int64_t FloorTo(std::int64_t value, std::int64_t unit) {
  std::int64_t quotient = value / unit;
  if (value % unit != 0 && value < 0) --quotient;
  return quotient * unit;
}

// Local boundaries: the offset is taken again at the boundary, so a day that
// starts before a daylight-saving switch gets its own offset.
std::int64_t LocalStart(std::int64_t utcMs, std::int64_t unit, const UtcOffset& offset) {
  // offset returns seconds, hence the factor 1000.
  const std::int64_t localMs = utcMs + std::int64_t{offset(utcMs)} * 1000;
  const std::int64_t localStart = FloorTo(localMs, unit);
  // guess is the boundary turned back to UTC with the offset at utcMs. Asking the offset again at
  // guess corrects a boundary that falls on the other side of a switch. With a fixed +8 h, local
  // 10:00 floors to local midnight, which is 16:00 UTC the day before.
  const std::int64_t guess = localStart - std::int64_t{offset(utcMs)} * 1000;
  return localStart - std::int64_t{offset(guess)} * 1000;
}

// "1.5", "12", "-3": the program's number form, in ASCII.
std::string Number(double value) { return NumberText(value); }

// Fields are joined as given, with no quoting here; text fields go through CsvField first. Rows
// end in CRLF.
void AppendRow(std::string& csv, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) csv += ',';
    csv += field;
    first = false;
  }
  csv += "\r\n";
}

// The UTF-8 byte order mark that starts each export.
constexpr char kBom[] = "\xEF\xBB\xBF";

}  // namespace

std::int64_t LocalDayStart(std::int64_t utcMs, const UtcOffset& offset) {
  return LocalStart(utcMs, kDayMs, offset);
}

std::string IsoTime(std::int64_t utcMs, int offsetSeconds) {
  using namespace std::chrono;
  // Milliseconds are floored to seconds before the offset is added, so -1 ms becomes second -1,
  // not 0. Example: utcMs 0 with offset 28800 gives 1970-01-01T08:00:00+08:00.
  const std::int64_t localSeconds = FloorTo(utcMs, 1000) / 1000 + offsetSeconds;
  const std::int64_t daySeconds = FloorTo(localSeconds, 86'400);
  const year_month_day date{sys_days{days{daySeconds / 86'400}}};
  // The seconds into the local day, 0 to 86399, split into hours, minutes and seconds below.
  const std::int64_t second = localSeconds - daySeconds;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60));
  std::string result = text;
  if (offsetSeconds == 0) return result + "Z";
  // Offset in whole minutes: -19800 s is 330 minutes, written "-05:30".
  const int magnitude = std::abs(offsetSeconds) / 60;
  std::snprintf(text, sizeof text, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return result + text;
}

std::string IsoNetworkTime(double days) {
  // Days 1 January 1 and 31 December 9999 since 30 December 1899.
  if (!(days >= -693'593.0 && days < 2'958'466.0)) return {};
  // The day count is read as a wall-clock time at UTC+8. It is turned into milliseconds, moved
  // back eight hours to UTC, and printed with a +08:00 suffix. A NaN fails the range test above
  // and yields an empty string.
  constexpr std::int64_t kChinaSeconds = 8 * 3600;
  const auto chinaMs =
      static_cast<std::int64_t>(std::llround((days - kUnixEpochDay) * 86'400'000.0));
  return IsoTime(chinaMs - kChinaSeconds * 1000, kChinaSeconds);
}

// A text field starting with =, +, -, @, tab or CR gets a leading apostrophe, so a spreadsheet
// shows it as text rather than a formula; with `text` false a number such as "-3" stays as it is.
// A field holding a comma, quote or line break, or with a space at either end, is wrapped in
// quotes with inner quotes doubled: a"b becomes "a""b".
std::string CsvField(std::string_view utf8, bool text) {
  std::string field;
  if (text && !utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos) {
    field += '\'';
  }
  field += utf8;
  const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// ---- CumulativeSeries ---------------------------------------------------------

void CumulativeSeries::Add(std::int64_t utcMs, double units) {
  // prefix_[i] is the total units of the first i entries, so prefix_ is one longer than times_. An
  // entry at the same time as the last one is appended, keeping the order stable.
  if (times_.empty() || utcMs >= times_.back()) {
    times_.push_back(utcMs);
    prefix_.push_back(prefix_.back() + units);
    return;
  }
  // Earlier than the last (two programs' rows, a clock set back): rare.
  const auto at = std::upper_bound(times_.begin(), times_.end(), utcMs);
  const auto index = at - times_.begin();
  times_.insert(at, utcMs);
  prefix_.insert(prefix_.begin() + index + 1, prefix_[static_cast<std::size_t>(index)] + units);
  // Example: times {10,20,30}, prefix {0,a,a+b,a+b+c}; adding (15,u) gives times {10,15,20,30} and
  // prefix {0,a,a+u,a+u+b,a+u+b+c}.
  for (auto i = static_cast<std::size_t>(index) + 2; i < prefix_.size(); ++i) prefix_[i] += units;
}

// Counts the entries strictly before utcMs, so prefix_[Index(t)] is the total before t.
std::size_t CumulativeSeries::Index(std::int64_t utcMs) const {
  return static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), utcMs) -
                                  times_.begin());
}

double CumulativeSeries::Between(std::int64_t from, std::int64_t to) const {
  if (to <= from) return 0.0;
  // Half-open: an entry at `from` counts and one at `to` does not.
  return prefix_[Index(to)] - prefix_[Index(from)];
}

// Each column's entries shrink to at most two points: the first entry's time with the total before
// it, and the last entry's time with the total including it. A step chart then keeps every rise
// with a bounded point count.
std::vector<Point> CumulativeSeries::Downsampled(std::int64_t from, std::int64_t to,
                                                 int columns) const {
  columns = std::max(columns, 1);
  to = std::max(to, from);
  std::vector<Point> points;
  std::size_t start = Index(from);
  points.push_back({from, prefix_[start]});
  const auto add = [&points](Point point) {
    // Consecutive equal points are kept only once.
    if (!(points.back() == point)) points.push_back(point);
  };
  // long double keeps span * (c + 1) from overflowing on very long spans.
  const auto span = static_cast<long double>(to - from);
  for (int c = 0; c < columns; ++c) {
    // The last column holds `to` itself.
    const std::size_t end =
        c == columns - 1
            ? static_cast<std::size_t>(std::upper_bound(times_.begin(), times_.end(), to) -
                                       times_.begin())
            : Index(from + static_cast<std::int64_t>(span * (c + 1) / columns));
    if (end > start) {
      add({times_[start], prefix_[start]});
      add({times_[end - 1], prefix_[end]});
      start = end;
    }
  }
  // The closing point carries the total up to and including `to`.
  add({to, prefix_[start]});
  return points;
}

std::vector<double> Buckets(const CumulativeSeries& series, std::int64_t origin,
                            std::int64_t bucketMs, int count) {
  std::vector<double> sums;
  // A negative count reserves nothing and gives an empty result.
  sums.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    sums.push_back(series.Between(origin + bucketMs * i, origin + bucketMs * (i + 1)));
  }
  return sums;
}

// Picks the smallest of 1, 2, 3, 6, 12 or 24 hours giving at most maxBars bars. A 72 h span with
// 24 bars gives 72 and 36 bars for 1 h and 2 h, then 24 for 3 h, so 3 h wins.
std::int64_t HourBucketMs(std::int64_t from, std::int64_t to, int maxBars) {
  const std::int64_t span = std::max<std::int64_t>(to - from, 1);
  for (const std::int64_t hours : {1, 2, 3, 6, 12, 24}) {
    const std::int64_t bucket = hours * kHourMs;
    if ((span + bucket - 1) / bucket <= maxBars) return bucket;
  }
  // Beyond that, whole days rounded up: 25 days over 10 bars gives 3-day buckets.
  const std::int64_t days = (span + kDayMs * maxBars - 1) / (kDayMs * maxBars);
  return days * kDayMs;
}

// ---- Gaps ---------------------------------------------------------------------

std::vector<Gap> NotWatched(const std::vector<ledger::SpanEntry>& spans, std::int64_t from,
                            std::int64_t to, std::int64_t now) {
  // Each run's spans in order, to find the poll after a span.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> byRun;
  // byRun keeps each run's spans in input order, which this relies on to be time order.
  for (std::size_t i = 0; i < spans.size(); ++i) byRun[spans[i].runId].push_back(i);
  struct Interval {
    std::int64_t from;
    std::int64_t to;
  };
  std::vector<Interval> watched;
  for (const auto& [run, indexes] : byRun) {
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      const ledger::SpanEntry& span = spans[indexes[k]];
      if (!span.complete) continue;
      std::int64_t until = span.lastUtcMs;
      const std::int64_t usual =
          ledger::UsualInterval(span.firstUtcMs, span.lastUtcMs, span.polls);
      if (k + 1 < indexes.size()) {
        const std::int64_t next = spans[indexes[k + 1]].firstUtcMs;
        // A complete span also covers the stretch to the run's next span, or to now for its last
        // span, unless that stretch counts as a pause against the span's usual poll interval.
        if (!ledger::IsPause(next - span.lastUtcMs, usual)) until = std::max(until, next);
      } else if (!ledger::IsPause(now - span.lastUtcMs, usual)) {
        until = std::max(until, now);
      }
      watched.push_back({span.firstUtcMs, until});
    }
  }
  std::sort(watched.begin(), watched.end(),
            [](const Interval& a, const Interval& b) { return a.from < b.from; });

  std::vector<Gap> gaps;
  std::int64_t cursor = from;
  for (const Interval& interval : watched) {
    // Sweeps a cursor across [from, to) over intervals sorted by start; every stretch no interval
    // covers becomes a gap.
    if (cursor >= to) break;
    if (interval.to <= cursor) continue;
    if (interval.from > cursor) gaps.push_back({cursor, std::min(interval.from, to), {}, 0});
    cursor = std::max(cursor, interval.to);
  }
  if (cursor < to) gaps.push_back({cursor, to, {}, 0});

  // Why: the failed polls inside each gap.
  std::vector<const ledger::SpanEntry*> failed;
  for (const ledger::SpanEntry& span : spans) {
    if (!span.complete) failed.push_back(&span);
  }
  std::size_t next = 0;
  for (Gap& gap : gaps) {
    while (next < failed.size() && failed[next]->lastUtcMs < gap.fromUtcMs) ++next;
    for (std::size_t k = next; k < failed.size() && failed[k]->firstUtcMs <= gap.toUtcMs; ++k) {
      if (failed[k]->lastUtcMs < gap.fromUtcMs) continue;
      // The reason is the first overlapping failed span's outcome; polls sums all overlapping
      // failed spans.
      if (gap.reason.empty()) gap.reason = failed[k]->outcome;
      gap.polls += failed[k]->polls;
    }
  }
  return gaps;
}

// ---- SalesAnalysis --------------------------------------------------------------

SalesAnalysis::SalesAnalysis(UtcOffset offset) : offset_(std::move(offset)) {}

// Rows are keyed by SKU text, so ledger SKU ids that share a text share one row; -1 when there is
// none.
int SalesAnalysis::RowOf(std::string_view sku) const {
  const auto found = rowOfSku_.find(Text(sku));
  return found == rowOfSku_.end() ? -1 : found->second;
}

ledger::RowFilter SalesAnalysis::Filter() const {
  ledger::RowFilter filter;
  // Today and seven days also bound the time; every range except this-run selects by address, so
  // those ranges span all runs watching the same URL.
  if (range_ == Range::kToday || range_ == Range::kSevenDays) {
    filter.range = ledger::TimeRange{rangeFrom_, rangeTo_};
  }
  if (range_ == Range::kThisRun) {
    filter.runId = header_.runId;
  } else {
    filter.url = header_.url;
  }
  return filter;
}

bool SalesAnalysis::InRange(std::int64_t utcMs) const {
  return utcMs >= rangeFrom_ && utcMs < rangeTo_;
}

// Reads only SKUs with ids after lastSkuId_ and merges them in; returns the reader's error text,
// empty on success.
std::string SalesAnalysis::ReadSkus(ledger::LedgerReader& reader) {
  auto skus = reader.Skus(lastSkuId_);
  if (!skus.ok()) return skus.error;
  for (ledger::SkuEntry& entry : skus.rows) {
    lastSkuId_ = std::max(lastSkuId_, entry.id);
    skus_[entry.id] = {std::move(entry.sku), std::move(entry.name)};
  }
  return {};
}

int SalesAnalysis::RowForSku(std::int64_t skuId) {
  const auto known = rowOfSkuId_.find(skuId);
  if (known != rowOfSkuId_.end()) return known->second;
  const SkuText& text = skus_[skuId];
  int row = RowOf(text.sku);
  if (row < 0) {
    // A new row starts with its last-change time at kMin, so the first change sets its name.
    row = static_cast<int>(rows_.size());
    rows_.push_back({text.sku, text.name, std::nullopt, 0.0, 0.0, 0, std::nullopt});
    rowSold_.emplace_back();
    rowLastChangeMs_.push_back(kMin);
    rowOfSku_.emplace(text.sku, row);
  }
  rowOfSkuId_.emplace(skuId, row);
  return row;
}

void SalesAnalysis::Take(const ledger::ChangeFigures& change, bool live, Update* update) {
  // Changes outside the half-open range are dropped, even when Refresh fetched them without a time
  // bound.
  if (!InRange(change.utcMs)) return;
  const int row = RowForSku(change.skuId);
  SkuRow& sku = rows_[static_cast<std::size_t>(row)];
  const auto index = static_cast<std::size_t>(row);
  // The name comes from the newest change, even when changes arrive out of time order.
  if (change.utcMs >= rowLastChangeMs_[index]) {
    rowLastChangeMs_[index] = change.utcMs;
    sku.name = skus_[change.skuId].name;
  }
  if (!lastChangeMs_ || *lastChangeMs_ < change.utcMs) lastChangeMs_ = change.utcMs;
  const double before = change.before.value_or(0.0);
  const double after = change.after.value_or(0.0);
  switch (change.kind) {
    case ledger::ChangeKind::kSale:
      // A missing side counts as 0: before 10, after 7 adds 3 units sold.
      sku.unitsSold += before - after;
      sold_.Add(change.utcMs, before - after);
      rowSold_[index].Add(change.utcMs, before - after);
      // The sold-out time is the latest change that left the stock at 0.
      if (after == 0.0 && (!sku.soldOutUtcMs || *sku.soldOutUtcMs < change.utcMs)) {
        sku.soldOutUtcMs = change.utcMs;
      }
      break;
    case ledger::ChangeKind::kRestock: {
      sku.unitsRestocked += after - before;
      ++sku.restocks;
      const Restock restock{change.utcMs, row, after - before};
      // Keeps restocks_ sorted by time, placing ties after existing ones, which RestockMarks'
      // binary search relies on.
      const auto at = std::upper_bound(
          restocks_.begin(), restocks_.end(), change.utcMs,
          [](std::int64_t utcMs, const Restock& r) { return utcMs < r.utcMs; });
      restocks_.insert(at, restock);
      restocked_.Add(change.utcMs, after - before);
      break;
    }
    case ledger::ChangeKind::kAppeared:
    case ledger::ChangeKind::kGone:
      break;
  }
  // The table's stock is the selected run's; a load reads it whole.
  if (live && change.runId == header_.runId) sku.stock = change.after;
  // A row may be listed more than once here; Refresh sorts the list and removes repeats.
  if (update != nullptr) update->rowsChanged.push_back(index);
}

void SalesAnalysis::TakeSpans(std::vector<ledger::SpanEntry> spans) {
  // A whole read comes in the order kept here, each span once.
  if (spans_.empty()) {
    for (const ledger::SpanEntry& span : spans) lastSpanId_ = std::max(lastSpanId_, span.id);
    spans_ = std::move(spans);
    return;
  }
  for (ledger::SpanEntry& span : spans) {
    lastSpanId_ = std::max(lastSpanId_, span.id);
    // A span read again (its count moved on) is among the last few.
    auto known = std::find_if(spans_.rbegin(), spans_.rend(),
                              [&span](const ledger::SpanEntry& s) { return s.id == span.id; });
    if (known != spans_.rend()) {
      known->polls = std::max(known->polls, span.polls);
      known->lastUtcMs = std::max(known->lastUtcMs, span.lastUtcMs);
      continue;
    }
    // New spans go in by start time, so spans_ stays sorted by firstUtcMs for NotWatched.
    const auto at = std::upper_bound(spans_.begin(), spans_.end(), span.firstUtcMs,
                                     [](std::int64_t first, const ledger::SpanEntry& s) {
                                       return first < s.firstUtcMs;
                                     });
    spans_.insert(at, std::move(span));
  }
}

void SalesAnalysis::TakeLive(const std::optional<ledger::LiveSpan>& live) {
  // A live span with id 0 is ignored, as is one with no matching span held.
  if (!live || live->spanId == 0) return;
  for (auto span = spans_.rbegin(); span != spans_.rend(); ++span) {
    if (span->id != live->spanId) continue;
    span->polls = std::max(span->polls, live->polls);
    span->lastUtcMs = std::max(span->lastUtcMs, live->lastUtcMs);
    return;
  }
}

void SalesAnalysis::Summarize(std::int64_t nowUtcMs) {
  nowUtcMs_ = nowUtcMs;
  header_.completePolls = 0;
  header_.gapPolls = 0;
  header_.lastPollUtcMs.reset();
  std::int64_t lastKnown = kMin;
  for (const ledger::SpanEntry& span : spans_) {
    // lastKnown looks at every span the filter brought, of any run.
    lastKnown = std::max(lastKnown, span.lastUtcMs);
    if (span.runId != header_.runId) continue;
    (span.complete ? header_.completePolls : header_.gapPolls) += span.polls;
    if (!header_.lastPollUtcMs || span.lastUtcMs >= *header_.lastPollUtcMs) {
      header_.lastPollUtcMs = span.lastUtcMs;
      header_.lastOutcome = span.outcome;
      header_.lastComplete = span.complete;
    }
  }

  switch (range_) {
    case Range::kToday:
    case Range::kSevenDays:
      from_ = rangeFrom_;
      end_ = nowUtcMs;
      break;
    case Range::kThisRun:
    case Range::kAll: {
      from_ = header_.startedUtcMs;
      if (range_ == Range::kAll) {
        for (const ledger::RunEntry& run : runs_) {
          if (run.url == header_.url) from_ = std::min(from_, run.startedUtcMs);
        }
      }
      // Changes count too: a ledger may lack the spans around them (a
      // file written by an older program, or by hand).
      if (lastChangeMs_) lastKnown = std::max(lastKnown, *lastChangeMs_);
      // The chart runs to now while the last activity is within kPauseMs of now; otherwise it ends
      // at that activity.
      end_ = lastKnown == kMin || nowUtcMs - lastKnown <= ledger::kPauseMs ? nowUtcMs : lastKnown;
      break;
    }
  }
  // An empty or reversed span is widened to kPauseMs so the chart always has width.
  if (end_ <= from_) end_ = from_ + ledger::kPauseMs;
}

std::string SalesAnalysis::Load(ledger::LedgerReader& reader, std::int64_t runId, Range range,
                                std::int64_t nowUtcMs,
                                const std::optional<ledger::LiveSpan>& live) {
  // Everything but following_ and the offset is replaced by a fresh object.
  const auto reset = [this, nowUtcMs] {
    const bool following = following_;
    *this = SalesAnalysis(std::move(offset_));
    following_ = following;
    nowUtcMs_ = from_ = end_ = nowUtcMs;
  };
  reset();
  range_ = range;
  std::string error = Read(reader, runId, nowUtcMs, live);
  if (!error.empty()) {
    // A failed read leaves an empty analysis with only the range kept, never a half-loaded one.
    reset();
    range_ = range;
  }
  return error;
}

std::string SalesAnalysis::Read(ledger::LedgerReader& reader, std::int64_t runId,
                                std::int64_t nowUtcMs,
                                const std::optional<ledger::LiveSpan>& live) {
  auto runs = reader.Runs();
  if (!runs.ok()) return runs.error;
  runs_ = std::move(runs.rows);
  // With no runs, nothing loads and header_.runId stays 0, which Refresh, Gaps and ChangesCsv then
  // test.
  if (runs_.empty()) return {};
  auto run = std::find_if(runs_.begin(), runs_.end(),
                          [runId](const ledger::RunEntry& r) { return r.id == runId; });
  // An unknown run id falls back to the first run the reader returned.
  if (run == runs_.end()) run = runs_.begin();
  header_.runId = run->id;
  header_.url = run->url;
  header_.title = run->title;
  header_.mode = run->mode;
  header_.startedUtcMs = run->startedUtcMs;

  const std::int64_t today = LocalDayStart(nowUtcMs, offset_);
  // Three hours past a day's length lands in the next day whatever a
  // daylight-saving switch did to this one.
  const std::int64_t tomorrow = LocalDayStart(today + kDayMs + 3 * kHourMs, offset_);
  switch (range_) {
    case Range::kToday:
      rangeFrom_ = today;
      rangeTo_ = tomorrow;
      break;
    case Range::kSevenDays:
      // Six days back plus three hours, floored, is the start of the local day six days before
      // today, so the range holds seven local days.
      rangeFrom_ = LocalDayStart(today - 6 * kDayMs + 3 * kHourMs, offset_);
      rangeTo_ = tomorrow;
      break;
    case Range::kThisRun:
    case Range::kAll:
      rangeFrom_ = kMin;
      rangeTo_ = kMax;
      break;
  }

  // Read before the changes: a change written during the load then has a higher id and a later
  // Refresh picks it up.
  const auto lastId = reader.LastChangeId();
  if (!lastId.ok()) return lastId.error;
  std::string error = ReadSkus(reader);
  if (!error.empty()) return error;
  std::int64_t maxSeen = 0;
  // Changes of SKUs written after the skus were read wait for a second read.
  std::vector<ledger::ChangeFigures> later;
  error = reader.ForEachChange(Filter(), [&](const ledger::ChangeFigures& change) {
    maxSeen = std::max(maxSeen, change.id);
    // A change whose SKU is not yet known waits for a second SKU read.
    if (skus_.find(change.skuId) == skus_.end()) {
      later.push_back(change);
    } else {
      Take(change, /*live=*/false, nullptr);
    }
  });
  if (!error.empty()) return error;
  if (!later.empty() && !(error = ReadSkus(reader)).empty()) return error;
  for (const ledger::ChangeFigures& change : later) Take(change, /*live=*/false, nullptr);
  lastChangeId_ = std::max(lastId.rows, maxSeen);
  // After the changes: a change written in between is then in the stock,
  // and a later Refresh only sets the same stock again.
  auto stock = reader.CurrentStock(header_.runId);
  if (!stock.ok()) return stock.error;
  for (const ledger::StockEntry& entry : stock.rows) {
    int row = RowOf(entry.sku);
    // A SKU with stock but no change in range still gets a row, dated by its stock entry.
    if (row < 0) {
      row = static_cast<int>(rows_.size());
      rows_.push_back({entry.sku, entry.name, std::nullopt, 0.0, 0.0, 0, std::nullopt});
      rowSold_.emplace_back();
      rowLastChangeMs_.push_back(entry.utcMs);
      rowOfSku_.emplace(entry.sku, row);
    }
    SkuRow& sku = rows_[static_cast<std::size_t>(row)];
    sku.stock = entry.stock;
    // The stock entry's name wins only when it is not older than the row's newest change.
    if (entry.utcMs >= rowLastChangeMs_[static_cast<std::size_t>(row)]) sku.name = entry.name;
  }
  ledger::RowFilter spanFilter = Filter();
  spanFilter.range.reset();  // the header counts the whole run
  auto spans = reader.SpansOf(spanFilter);
  if (!spans.ok()) return spans.error;
  TakeSpans(std::move(spans.rows));
  TakeLive(live);
  Summarize(nowUtcMs);
  return {};
}

bool SalesAnalysis::NeedsReload(std::int64_t nowUtcMs,
                                const std::optional<ledger::LiveSpan>& live) const {
  // Today's and seven-day ranges expire at the end of the local day; run-wide ranges end at kMax.
  if (nowUtcMs >= rangeTo_) return true;
  return following_ && live && live->runId != 0 && live->runId != header_.runId;
}

SalesAnalysis::Update SalesAnalysis::Refresh(ledger::LedgerReader& reader, std::int64_t nowUtcMs,
                                             const std::optional<ledger::LiveSpan>& live) {
  Update update;
  update.rowsBefore = rows_.size();
  // Nothing loaded: only rowsBefore is filled.
  if (header_.runId == 0) return update;
  ledger::RowFilter filter = Filter();
  filter.range.reset();  // by id: what was added, whatever its time
  filter.afterId = lastChangeId_;
  std::vector<ledger::ChangeFigures> added;
  update.error = reader.ForEachChange(
      filter, [&added](const ledger::ChangeFigures& change) { added.push_back(change); });
  if (!update.error.empty()) return update;
  const bool unknownSku = std::any_of(added.begin(), added.end(), [this](const auto& change) {
    return skus_.find(change.skuId) == skus_.end();
  });
  // SKU texts are read again at most once per refresh, and only when a change names an unknown
  // SKU.
  if (unknownSku && !(update.error = ReadSkus(reader)).empty()) return update;
  for (const ledger::ChangeFigures& change : added) {
    lastChangeId_ = std::max(lastChangeId_, change.id);
    Take(change, /*live=*/true, &update);
  }

  ledger::RowFilter spanFilter = Filter();
  spanFilter.range.reset();
  // Starting one id back reads the last known span again, since its poll count and last time may
  // have grown; TakeSpans merges it.
  spanFilter.afterId = std::max<std::int64_t>(lastSpanId_ - 1, 0);
  auto spans = reader.SpansOf(spanFilter);
  if (!spans.ok()) {
    update.error = spans.error;
    return update;
  }
  TakeSpans(std::move(spans.rows));
  TakeLive(live);
  Summarize(nowUtcMs);

  std::sort(update.rowsChanged.begin(), update.rowsChanged.end());
  update.rowsChanged.erase(std::unique(update.rowsChanged.begin(), update.rowsChanged.end()),
                           update.rowsChanged.end());
  return update;
}

std::vector<Restock> SalesAnalysis::RestockMarks(std::int64_t from, std::int64_t to,
                                                 int columns) const {
  columns = std::max(columns, 1);
  const auto first = [this](std::int64_t utcMs) {
    return static_cast<std::size_t>(
        std::lower_bound(restocks_.begin(), restocks_.end(), utcMs,
                         [](const Restock& r, std::int64_t t) { return r.utcMs < t; }) -
        restocks_.begin());
  };
  std::vector<Restock> marks;
  const auto span = static_cast<long double>(std::max<std::int64_t>(to - from, 0));
  std::int64_t columnStart = from;
  for (int c = 0; c < columns; ++c) {
    const std::int64_t columnEnd =
        c == columns - 1 ? to + 1 : from + static_cast<std::int64_t>(span * (c + 1) / columns);
    // first gives the index of the first restock at or after a time.
    const std::size_t lo = first(columnStart);
    const std::size_t hi = first(columnEnd);
    if (hi > lo) {
      Restock mark = restocks_[lo];
      // A mark takes the time and row of its column's first restock and the column's summed units;
      // the row becomes -1 once restocks from different rows share the column.
      mark.units = restocked_.Between(columnStart, columnEnd);
      for (std::size_t i = lo + 1; i < hi && mark.row >= 0; ++i) {
        if (restocks_[i].row != mark.row) mark.row = -1;
      }
      marks.push_back(mark);
    }
    columnStart = columnEnd;
  }
  return marks;
}

std::vector<Gap> SalesAnalysis::Gaps() const {
  if (header_.runId == 0) return {};
  return NotWatched(spans_, from_, end_, nowUtcMs_);
}

std::string SalesAnalysis::TableCsv(const std::vector<std::size_t>& order) const {
  std::string csv = kBom;
  AppendRow(csv, {"SKU名称", "SKU", "当前库存", "销量", "补货次数", "补货数量", "售罄时间"});
  for (const std::size_t index : order) {
    // Rows are written in the caller's order; an index past the rows is skipped.
    if (index >= rows_.size()) continue;
    const SkuRow& row = rows_[index];
    // A missing stock leaves its cell empty; the sold-out time uses the offset in effect at that
    // moment.
    AppendRow(csv, {CsvField(Utf8FromGbk(row.name)), CsvField(Utf8FromGbk(row.sku)),
                    row.stock ? Number(*row.stock) : std::string(), Number(row.unitsSold),
                    std::to_string(row.restocks), Number(row.unitsRestocked),
                    row.soldOutUtcMs ? IsoTime(*row.soldOutUtcMs, offset_(*row.soldOutUtcMs))
                                     : std::string()});
  }
  return csv;
}

std::string SalesAnalysis::ChangesCsv(ledger::LedgerReader& reader, std::string& error) {
  static const char* const kKinds[] = {"销售", "补货", "出现", "消失"};
  std::string csv = kBom;
  AppendRow(csv, {"时间", "网络时间", "SKU", "SKU名称", "类型", "变化前库存", "变化后库存",
                  "变化", "运行"});
  error.clear();
  // The error is cleared first; on any failure only the CSV built so far, starting with the header
  // row, comes back, with error set.
  if (header_.runId == 0) return csv;
  if (!(error = ReadSkus(reader)).empty()) return csv;
  ledger::RowFilter filter = Filter();
  // afterId 0 reads every change the table's filter selects.
  filter.afterId = 0;
  std::vector<ledger::ChangeFigures> changes;
  bool unknownSku = false;
  error = reader.ForEachChange(filter, [&](const ledger::ChangeFigures& change) {
    unknownSku = unknownSku || skus_.find(change.skuId) == skus_.end();
    changes.push_back(change);
  });
  if (!error.empty()) return csv;
  // A SKU first written after the texts were read is read now.
  if (unknownSku && !(error = ReadSkus(reader)).empty()) return csv;
  // Each SKU row's texts converted once.
  std::unordered_map<std::int64_t, std::pair<std::string, std::string>> utf8;
  for (const ledger::ChangeFigures& change : changes) {
    auto texts = utf8.find(change.skuId);
    if (texts == utf8.end()) {
      const auto sku = skus_.find(change.skuId);
      const SkuText none;
      // A change whose SKU is still unknown after the second read gets empty texts.
      const SkuText& known = sku == skus_.end() ? none : sku->second;
      texts = utf8.emplace(change.skuId, std::pair{CsvField(Utf8FromGbk(known.sku)),
                                                   CsvField(Utf8FromGbk(known.name))})
                  .first;
    }
    const auto side = [](const std::optional<double>& stock) {
      return stock ? Number(*stock) : std::string();
    };
    AppendRow(csv, {IsoTime(change.utcMs, offset_(change.utcMs)),
                    change.networkTime ? IsoNetworkTime(*change.networkTime) : std::string(),
                    texts->second.first, texts->second.second,
                    kKinds[static_cast<int>(change.kind) & 3], side(change.before),
                    side(change.after),
                    change.before && change.after ? Number(*change.after - *change.before)
                                                  : std::string(),
                    std::to_string(change.runId)});
  }
  return csv;
}

}  // namespace velmora::analysis
