// The values the sales ledger takes in and gives back. Texts are GBK bytes,
// as everywhere in the program; the database itself holds them as UTF-8 so
// the `sqlite3` command shows them readable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "text/text.h"

namespace velmora::ledger {

// The file the ledger lives in, beside 记录.ini. ASCII, so it reads the same
// in every shell, file manager and code page.
inline constexpr char kLedgerFileName[] = "velmora-ledger.sqlite3";

// A poll further from the one before than a minute, and than three times
// the usual interval between polls (0 when none is known yet), comes after
// a pause: nobody watched in between. The ledger ends its spans there, and
// the analysis shows the time as not watched.
inline constexpr std::int64_t kPauseMs = 60'000;
constexpr bool IsPause(std::int64_t gapMs, std::int64_t usualIntervalMs) {
  return gapMs > kPauseMs && gapMs > 3 * usualIntervalMs;
}
// The usual interval between the polls of a span; 0 for a single poll.
constexpr std::int64_t UsualInterval(std::int64_t firstUtcMs, std::int64_t lastUtcMs,
                                     std::int64_t polls) {
  return polls < 2 ? 0 : (lastUtcMs - firstUtcMs) / (polls - 1);
}

enum class Mode { kAutomatic, kManual };

// Stored as these numbers in changes.kind; the table change_kinds names them.
enum class ChangeKind : int {
  kSale = 0,      // stock went down (reaching 0 included)
  kRestock = 1,   // stock went up
  kAppeared = 2,  // a SKU identifier not listed before (stock before: none)
  kGone = 3,      // a SKU identifier no longer listed (stock after: none)
};

// One SKU as a complete poll listed it. The views must outlive the call
// they are passed to, nothing longer.
struct SkuObservation {
  std::string_view id;
  std::string_view name;  // empty in manual mode, which knows no names
  double stock = 0.0;
};

// The row a poll appended to the sales log (超级列表框2), as it stands there.
struct SalesLogRow {
  // The row's index in the log; the log lives as long as the program, across
  // runs, so indexes count on from 0 over the whole instance.
  int index = -1;
  std::string_view time;    // e.g. 2019年5月22日8时3分5秒
  std::string_view figure;  // e.g. "2", "-7"
  // The network time the row was stamped with: days since 1899-12-30,
  // China time.
  double networkTime = 0.0;
};

// What one poll saw, handed to Ledger::Record at the poll's end.
struct PollRecord {
  // The computer's clock when the poll began, ms since 1970 (UTC).
  std::int64_t startedUtcMs = 0;
  std::int64_t durationMs = 0;
  Mode mode = Mode::kAutomatic;
  std::string_view url;
  // A 2xx page that gave at least one SKU, each with a numeric stock.
  bool complete = false;
  // The fetch's status text ("200 OK", "711 发送请求失败!") or what the page
  // lacked.
  std::string_view outcome;
  // Every SKU the poll listed, in list order; read only when complete.
  std::span<const SkuObservation> skus;
  std::string_view pageTitle;
  std::optional<SalesLogRow> sale;
};

}  // namespace velmora::ledger
