// What one poll cycle saw, told to whoever follows the polls (the window's
// health display, the sales ledger). A cycle hands its report over at its
// very end, still holding the list lock, so a follower sees exactly what the
// cycle saw and reports arrive one at a time, in the order the polls ran.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "text/date_time.h"
#include "text/text.h"

namespace velmora {

enum class StockMode { kAutomatic, kManual };

// How far a poll got. Only kComplete is an observation of the whole item;
// every other result is a gap in the watch, whatever the poll listed.
enum class PollResult {
  kComplete,         // a 2xx page, at least one SKU, every stock a number
  kFetchFailed,      // no answer: the fetch's numbered status says why
  kHttpStatus,       // an answer whose status is not 2xx
  kNoSkus,           // the mode's pattern found no SKU on the page
  kNoStockSection,   // automatic: SKUs named, but no skuMap...salesProp
  kStockMissing,     // a SKU whose stock is not a number
};

// One SKU as a complete poll found it. Manual polls know no names.
struct SkuStock {
  Text id;
  Text name;
  double stock = 0.0;
};

// The sales row a poll appended to 超级列表框2, as it stands there.
struct RecordedSale {
  int row = -1;
  Text time;
  Text figure;
  DateTime networkTime = 0.0;
};

struct PollReport {
  StockMode mode = StockMode::kAutomatic;
  // The address the poll fetched (GBK, as 编辑框1 held it).
  Text url;
  // The computer's clock when the poll began, in ms since 1970 (UTC), and
  // how long the poll took up to its report.
  std::int64_t startedUtcMs = 0;
  std::int64_t durationMs = 0;
  // The fetch's status text: "200 OK", or a numbered failure such as
  // "711 发送请求失败!" (GBK).
  Text fetchStatus;
  PollResult result = PollResult::kFetchFailed;
  // The result in words for a person (GBK): the fetch's status text for
  // kComplete, kFetchFailed and kHttpStatus, else what the page lacked.
  Text outcome;
  // Every SKU, in list order, when the result is kComplete; else empty.
  std::vector<SkuStock> skus;
  // The page's <title>, trimmed; empty when it has none.
  Text pageTitle;
  std::optional<RecordedSale> sale;

  [[nodiscard]] bool complete() const { return result == PollResult::kComplete; }
};

// Receives every report; runs on the cycle's thread, under the list lock, so
// it must be quick and must never wait for the GUI thread.
using PollReportSink = std::function<void(const PollReport&)>;

// The three-digit code at the start of a status text, 0 when there is none.
// PollStatusCode("200 OK") == 200; PollStatusCode("711 ...") == 711.
int PollStatusCode(std::string_view fetchStatus);

// True for a stock figure a poll can count: after optional ASCII white
// space, an optional sign, digits with an optional fraction ("12", " -3",
// "12.5"), and nothing after them but white space. "" and "12a" are not.
bool IsStockFigure(std::string_view text);

// The text of the page's first <title> element (tag names in any case),
// trimmed; looked for in the first 64 KiB only, where a head stands.
Text PageTitle(std::string_view page);

// Fills result and outcome from the fetch status and what the page yielded,
// in this order: no answer, a status outside 2xx, no SKUs, no stock section,
// a SKU without a number (its identifier named in the outcome), complete.
// `missingStockSku` is the first SKU without a number, or null.
void ClassifyPoll(PollReport& report, int skuCount, bool stockSectionFound,
                  const Text* missingStockSku);

}  // namespace velmora
