// The analysis window's pure parts: local day and hour boundaries, ISO and
// CSV text, the cumulative series and its downsampling, per-hour buckets,
// and the stretches nobody watched.
#include "app/sales_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace velmora::analysis {
namespace {

// Sixty thousand milliseconds; kHourMs and kDayMs come from the header.
constexpr std::int64_t kMinuteMs = 60'000;

// A UtcOffset that gives the same offset in seconds for any instant, so each case pins its zone
// whatever the machine's own time zone is.
UtcOffset Fixed(int seconds) {
  return [seconds](std::int64_t) { return seconds; };
}

TEST(LocalBoundariesTest, DaysStartAtLocalMidnight) {
  // 2026-03-10T04:30Z is 12:30 in China, 23:30 the day before in New York
  // (UTC-5), 10:00 in India (UTC+5:30).
  const std::int64_t at = 1'773'115'200'000 + 30 * kMinuteMs;
  struct Case {
    int offset;
    std::int64_t day;
  };
  const Case cases[] = {
      {8 * 3600, 1'773'072'000'000},
      {-5 * 3600, 1'773'032'400'000},
      {19'800, 1'773'081'000'000},
      {0, 1'773'100'800'000},
  };
  // A negative offset puts the local day on the calendar day before: New York's midnight is
  // 1'773'100'800'000 minus 19 hours, 1'773'032'400'000.
  for (const Case& c : cases) EXPECT_EQ(LocalDayStart(at, Fixed(c.offset)), c.day) << c.offset;
  // A day that began before a switch to summer time starts at its own
  // midnight, under the offset then in force.
  const std::int64_t switchAt = 1'773'100'800'000 + 2 * kHourMs;  // 02:00Z
  const UtcOffset summer = [switchAt](std::int64_t utcMs) { return utcMs < switchAt ? 0 : 3600; };
  // The query falls at 07:00Z, when the offset is 3600; the day's start is 00:00Z, when the offset
  // was still 0, not 23:00Z the day before.
  EXPECT_EQ(LocalDayStart(switchAt + 5 * kHourMs, summer), 1'773'100'800'000);
}

// Offset 0 is written as Z; -1 ms rounds down into the previous second, not toward zero; and the
// .999 of the -05:30 case is dropped, leaving 04:00:00Z minus 5½ hours.
TEST(IsoTimeTest, WritesLocalTimeWithItsOffset) {
  struct Case {
    std::int64_t utcMs;
    int offset;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {0, 8 * 3600, "1970-01-01T08:00:00+08:00"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {1'773'115'200'999, -19'800, "2026-03-09T22:30:00-05:30"},
      {951'782'400'000, 0, "2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoTime(c.utcMs, c.offset), c.text) << c.utcMs;
  // The .5 of 43'607.5 comes out as 12:00 at +08:00; NaN and a value as large as 1e12 give empty
  // text instead of a time.
  EXPECT_EQ(IsoNetworkTime(43'607.5), "2019-05-22T12:00:00+08:00");
  EXPECT_EQ(IsoNetworkTime(std::nan("")), "");
  EXPECT_EQ(IsoNetworkTime(1e12), "");
}

// Text fields starting with =, +, - or @ get a leading apostrophe; a comma, quote, line break or
// leading space makes the field quoted, with inner quotes doubled; a field marked not text, like
// the number -3, is left alone.
TEST(CsvFieldTest, QuotesWhatNeedsItAndDisarmsFormulas) {
  struct Case {
    const char* field;
    bool text;
    const char* csv;
  };
  const Case cases[] = {
      {"红色", true, "红色"},
      {"", true, ""},
      {"a,b", true, "\"a,b\""},
      {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
      {"two\nlines", true, "\"two\nlines\""},
      {" padded", true, "\" padded\""},
      {"=HYPERLINK(\"x\")", true, "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", true, "'+1"},
      {"-3", true, "'-3"},
      {"@SUM(A1)", true, "'@SUM(A1)"},
      {"-3", false, "-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.field, c.text), c.csv) << c.field;
}

TEST(CumulativeSeriesTest, SumsAndDownsamplesToSteps) {
  CumulativeSeries series;
  series.Add(100, 2);
  series.Add(400, 1);
  series.Add(200, 3);  // earlier than the last: inserted in its place
  series.Add(410, 4);
  EXPECT_EQ(series.Total(), 10);
  // Between counts the half-open range [from, to): the sale at 200 falls in the second range,
  // giving 2, then 3+1, then only the 4 at 410.
  EXPECT_EQ(series.Between(0, 200), 2);
  EXPECT_EQ(series.Between(200, 401), 4);
  EXPECT_EQ(series.Between(401, 1000), 4);

  // Ten columns of 100 ms over [0, 1000]: single sales are exact steps, the
  // two sales of one column a rise within it.
  const std::vector<Point> expected = {{0, 0},   {100, 0}, {100, 2},  {200, 2},
                                       {200, 5}, {400, 5}, {410, 10}, {1000, 10}};
  EXPECT_EQ(series.Downsampled(0, 1000, 10), expected);
  // A window after some sales starts at their sum.
  EXPECT_EQ(series.Downsampled(300, 500, 1),
            (std::vector<Point>{{300, 5}, {400, 5}, {410, 10}, {500, 10}}));
  // An empty series still yields the two end points, both at zero.
  EXPECT_EQ(CumulativeSeries().Downsampled(0, 10, 5), (std::vector<Point>{{0, 0}, {10, 0}}));
}

TEST(CumulativeSeriesTest, EverySaleStaysVisibleWithinTwoPointsPerColumn) {
  std::mt19937 random(7);
  CumulativeSeries series;
  std::vector<std::int64_t> times;
  std::int64_t t = 0;
  // A fixed seed makes the 100'000 sales, spaced up to 49'999 ms apart, the same on each run.
  for (int i = 0; i < 100'000; ++i) {
    t += static_cast<std::int64_t>(random() % 50'000);
    times.push_back(t);
    series.Add(t, 1 + random() % 3);
  }
  // Half the first sale's time, so the window opens with a stretch before any sale.
  const std::int64_t from = times.front() / 2;
  const std::int64_t to = times.back();
  for (const int columns : {1, 7, 300, 1999}) {
    const std::vector<Point> points = series.Downsampled(from, to, columns);
    // Two points per column, plus one at each end of the window.
    EXPECT_LE(points.size(), 2u * columns + 2) << columns;
    // The line is exact at every column edge and rises inside each column
    // that holds a sale by exactly the units sold there.
    const double width = static_cast<double>(to - from) / columns;
    for (int c = 0; c < columns; ++c) {
      const auto lo = from + static_cast<std::int64_t>(width * c);
      // The last column reaches past `to`, so a sale exactly at `to`, which a half-open range
      // would drop, is counted.
      const auto hi = c == columns - 1 ? to + 1 : from + static_cast<std::int64_t>(width * (c + 1));
      double rise = 0;
      for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].utcMs >= lo && points[i].utcMs < hi) {
          rise += points[i].units - points[i - 1].units;
        }
      }
      ASSERT_EQ(rise, series.Between(lo, hi)) << columns << " columns, column " << c;
    }
    // The last point holds every unit sold up to and including `to`, those before the window too.
    EXPECT_EQ(points.back().units, series.Between(from, to + 1) + series.Between(0, from));
  }
}

TEST(BucketsTest, SumsPerBucketAndWidensBucketsForLongRanges) {
  CumulativeSeries series;
  series.Add(10, 1);
  series.Add(kHourMs + 5, 2);
  series.Add(kHourMs + 6, 3);
  series.Add(3 * kHourMs, 4);
  // Four one-hour buckets from 0: the sale at 10 ms, the two just past an hour (2+3), an empty
  // bucket, then the sale at three hours.
  EXPECT_EQ(Buckets(series, 0, kHourMs, 4), (std::vector<double>{1, 5, 0, 4}));
  struct Case {
    std::int64_t span;
    std::int64_t bucket;
  };
  const Case cases[] = {
      {kHourMs / 2, kHourMs},   {kDayMs, kHourMs},           {7 * kDayMs, kHourMs},
      {20 * kDayMs, 2 * kHourMs}, {90 * kDayMs, 6 * kHourMs}, {400 * kDayMs, kDayMs},
      {1000 * kDayMs, 3 * kDayMs},
  };
  // In every case span divided by bucket is at most 400: 20 days is 480 hours, so 2 h; 90 days is
  // 2160 hours, so 6 h gives 360 buckets; 1000 days gives 333 buckets of three days.
  for (const Case& c : cases) EXPECT_EQ(HourBucketMs(0, c.span, 400), c.bucket) << c.span;
}

TEST(NotWatchedTest, FailedPollsAndPausesAreGapsAndCompletePollsAreNot) {
  const auto span = [](std::int64_t run, std::int64_t first, std::int64_t last, std::int64_t polls,
                       bool complete, const char* outcome) {
    // Arguments follow SpanEntry's fields after its first, which every case sets to 0.
    return ledger::SpanEntry{0, run, first, last, polls, complete, outcome};
  };
  const std::int64_t m = kMinuteMs;
  struct Case {
    const char* name;
    std::vector<ledger::SpanEntry> spans;
    std::int64_t from, to, now;
    // Each Gap holds its start, its end, the outcome of the failed polls inside it, or empty, and
    // their count.
    std::vector<Gap> gaps;
  };
  const Case cases[] = {
      {"watched throughout, up to now",
       {span(1, 10 * m, 20 * m, 21, true, "200 OK")}, 10 * m, 20 * m + 30'000, 20 * m + 30'000,
       {}},
      {"before the first poll, and failed polls between complete ones",
       {span(1, 10 * m, 12 * m, 3, true, "200 OK"), span(1, 13 * m, 14 * m, 2, false, "711"),
        span(1, 15 * m, 16 * m, 2, true, "200 OK")},
       0, 16 * m, 16 * m,
       {{0, 10 * m, "", 0}, {13 * m, 15 * m, "711", 2}}},
      {"a pause without polls, and the end after the last poll",
       {span(1, 10 * m, 11 * m, 2, true, "200 OK"), span(1, 30 * m, 31 * m, 2, true, "200 OK")},
       10 * m, 40 * m, 40 * m,
       {{11 * m, 30 * m, "", 0}, {31 * m, 40 * m, "", 0}}},
      {"another run watching meanwhile covers the pause",
       {span(1, 10 * m, 11 * m, 2, true, "200 OK"), span(2, 11 * m, 30 * m, 20, true, "200 OK"),
        span(1, 30 * m, 31 * m, 2, true, "200 OK")},
       10 * m, 31 * m, 31 * m, {}},
      {"a slow period: the minutes between its polls are watched",
       {span(1, 0, 9 * m, 4, true, "200 OK"), span(1, 12 * m, 12 * m, 1, false, "711"),
        span(1, 15 * m, 18 * m, 2, true, "200 OK")},
       0, 20 * m, 20 * m, {{12 * m, 15 * m, "711", 1}}},
  };
  // The tail up to `now` is not a gap when it is 30 s long, as in the first case, but is one when
  // it is nine minutes long, as in the third.
  for (const Case& c : cases) EXPECT_EQ(NotWatched(c.spans, c.from, c.to, c.now), c.gaps) << c.name;
}

}  // namespace
}  // namespace velmora::analysis
