// The rules a poll's report is built from: status codes, stock figures, the
// page title and the order in which a poll's shortfalls are named.
#include "app/poll_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/app/cycle_test_support.h"

namespace velmora {
namespace {

using cycle_test::Gbk;

// Only exactly three digits at the very start, followed by the end or a space, give a code. "2000
// OK", " 200 OK" and "20" give 0.
TEST(PollStatusCodeTest, ReadsTheLeadingThreeDigitsOnly) {
  const struct {
    const char* status;
    int code;
  } cases[] = {
      {"200 OK", 200},       {"404 Not Found", 404}, {"204", 204}, {"711 x", 711},
      {"", 0},               {"20", 0},              {"2000 OK", 0}, {"OK 200", 0},
      {" 200 OK", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(PollStatusCode(c.status), c.code);
  }
}

// An optional sign, digits with at most one point and at least one digit, and surrounding
// whitespace including tabs and CR/LF are accepted. Exponents, quotes and inner spaces are
// rejected.
TEST(IsStockFigureTest, AcceptsWholeAndFractionalNumbersWithSurroundingSpace) {
  const struct {
    const char* text;
    bool figure;
  } cases[] = {
      {"12", true},  {"0", true},   {" -3", true}, {"+4 ", true}, {"12.5", true},
      {"12.", true}, {".5", true},  {"\t7\r\n", true},
      {"", false},   {" ", false},  {"-", false}, {".", false},  {"12a", false},
      {"1 2", false}, {"\"12\"", false}, {"null", false}, {"1e3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    EXPECT_EQ(IsStockFigure(c.text), c.figure);
  }
}

// Tags match in any case, only the first title counts, and its text is trimmed. A title that is
// never closed gives an empty result.
TEST(PageTitleTest, TakesTheFirstTitleTrimmedInAnyCase) {
  const struct {
    std::string pageUtf8;
    std::string titleUtf8;
  } cases[] = {
      {"<html><head><title> 红色连衣裙 </title></head>", "红色连衣裙"},
      {"<TITLE>Shop</Title><title>second</title>", "Shop"},
      {"<title></title>", ""},
      {"no title here", ""},
      {"<title>never closed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageUtf8);
    EXPECT_EQ(PageTitle(Gbk(c.pageUtf8)), Gbk(c.titleUtf8));
  }
  // Only the head of a large page is read.
  EXPECT_EQ(PageTitle(std::string(70 * 1024, ' ') + "<title>late</title>"), "");
}

// A non-2xx status wins even when SKUs and a section were found. Zero SKUs comes next. A missing
// section is named before a missing number, even though missingSku is set for that case.
TEST(ClassifyPollTest, NamesTheFirstShortfallInOrder) {
  const std::string missing = "222";
  const struct {
    const char* what;
    const char* status;
    int skus;
    bool section;
    const std::string* missingSku;
    PollResult result;
    std::string outcomeUtf8;
  } cases[] = {
      {"no answer", "711 发送请求失败!", 0, false, nullptr, PollResult::kFetchFailed,
       "711 发送请求失败!"},
      {"no status at all", "", 0, false, nullptr, PollResult::kFetchFailed, ""},
      {"not found", "404 Not Found", 3, true, nullptr, PollResult::kHttpStatus, "404 Not Found"},
      {"a redirect left as the answer", "302 Found", 0, true, nullptr, PollResult::kHttpStatus,
       "302 Found"},
      {"no SKUs", "200 OK", 0, false, nullptr, PollResult::kNoSkus, "页面中没有找到SKU"},
      {"no section", "200 OK", 2, false, &missing, PollResult::kNoStockSection,
       "页面中没有库存区段(skuMap…salesProp)"},
      {"a SKU without a number", "200 OK", 2, true, &missing, PollResult::kStockMissing,
       "SKU 222 没有库存数字"},
      {"complete", "200 OK", 2, true, nullptr, PollResult::kComplete, "200 OK"},
      {"any 2xx is an answer", "203 Non-Authoritative", 1, true, nullptr,
       PollResult::kComplete, "203 Non-Authoritative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PollReport report;
    report.fetchStatus = Gbk(c.status);
    // The report starts with one SKU, so the test can see that SKU dropped when the poll is not
    // complete.
    report.skus = {SkuStock{"111", "a", 1.0}};
    ClassifyPoll(report, c.skus, c.section, c.missingSku);
    EXPECT_EQ(report.result, c.result);
    EXPECT_EQ(report.outcome, Gbk(c.outcomeUtf8));
    // Only a complete poll carries SKUs on.
    EXPECT_EQ(report.skus.size(), c.result == PollResult::kComplete ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmora
