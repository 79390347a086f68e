/*
 * Turns what one poll fetched into its report fields. PollStatusCode reads the leading three-digit
 * code from the fetch status text, IsStockFigure decides whether a stock text counts as a number,
 * and PageTitle takes the title from the head of the page. ClassifyPoll tests the failure
 * conditions in a fixed order, writes the first one that holds into result and outcome, and
 * empties the SKU list unless the poll came out complete.
 */
#include "app/poll_report.h"

#include <algorithm>

#include "text/markers.h"

namespace velmora {
namespace {

// 页面中没有找到SKU
constexpr std::string_view kNoSkusText =
    "\xd2\xb3\xc3\xe6\xd6\xd0\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd" "SKU";
// 页面中没有库存区段(skuMap…salesProp)
constexpr std::string_view kNoStockSectionText =
    "\xd2\xb3\xc3\xe6\xd6\xd0\xc3\xbb\xd3\xd0\xbf\xe2\xb4\xe6\xc7\xf8\xb6\xce"
    "(skuMap\xa1\xad" "salesProp)";
// SKU <identifier> 没有库存数字
constexpr std::string_view kStockMissingText = "\xc3\xbb\xd3\xd0\xbf\xe2\xb4\xe6\xca\xfd\xd7\xd6";

// A page names its title near the top; the rest of a large page is not read.
constexpr std::size_t kTitleSearchBytes = 64 * 1024;

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int PollStatusCode(std::string_view fetchStatus) {
  // A fourth digit is rejected so that "2000" gives 0 rather than 200; "200" alone or "200 OK"
  // passes.
  if (fetchStatus.size() < 3 || !IsDigit(fetchStatus[0]) || !IsDigit(fetchStatus[1]) ||
      !IsDigit(fetchStatus[2]) || (fetchStatus.size() > 3 && IsDigit(fetchStatus[3]))) {
    return 0;
  }
  // "404 Not Found": 4*100 + 0*10 + 4 = 404.
  return (fetchStatus[0] - '0') * 100 + (fetchStatus[1] - '0') * 10 + (fetchStatus[2] - '0');
}

bool IsStockFigure(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  // For "12a" the scan stops at 'a' with i = 2 of 3, so the result is false.
  return digits > 0 && i == text.size();
}

Text PageTitle(std::string_view page) {
  // A page shorter than the limit is taken whole.
  const std::string_view head = page.substr(0, std::min(page.size(), kTitleSearchBytes));
  return Trim(TextBetween(head, "<title>", "</title>", 1, /*ignoreCase=*/true));
}

void ClassifyPoll(PollReport& report, int skuCount, bool stockSectionFound,
                  const Text* missingStockSku) {
  const int code = PollStatusCode(report.fetchStatus);
  // An unparsed status gives 0 and lands here, as does a numbered failure such as 711.
  if (code < 100 || code > 599) {
    report.result = PollResult::kFetchFailed;
    report.outcome = report.fetchStatus;
  } else if (code < 200 || code > 299) {
    report.result = PollResult::kHttpStatus;
    report.outcome = report.fetchStatus;
  } else if (skuCount == 0) {
    report.result = PollResult::kNoSkus;
    report.outcome = Text(kNoSkusText);
  } else if (!stockSectionFound) {
    report.result = PollResult::kNoStockSection;
    report.outcome = Text(kNoStockSectionText);
  } else if (missingStockSku != nullptr) {
    report.result = PollResult::kStockMissing;
    report.outcome = "SKU " + *missingStockSku + " " + Text(kStockMissingText);
  } else {
    report.result = PollResult::kComplete;
    report.outcome = report.fetchStatus;
  }
  // Only a complete report keeps its SKU list.
  if (!report.complete()) report.skus.clear();
}

}  // namespace velmora
