#include "app/sku_rows.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "app/sku_stock_index.h"
#include "text/markers.h"

namespace velmora {
namespace {

constexpr std::string_view kSectionStart = "skuMap";
constexpr std::string_view kSectionEnd = "salesProp";
// Group 1 the SKU's name, group 2 its identifier; run over the whole page.
constexpr std::string_view kSkuPattern =
    "names\":\"(.*?)\"[\\s\\S]*?skuId\":\"(.*?)\"}";
// Group 1 the stock figure, group 2 the identifier.
constexpr std::string_view kStockPattern = "stock\":(.*?),\"skuId\":\"(.*?)\"}";

// Notes one listed SKU: its stock figure either counts or makes the poll
// incomplete, and the first SKU without a number is the one named.
void NoteSku(ListedSkus& listed, const Text& id, const Text& name, const Text& stock) {
  if (listed.missingStockSku) return;
  if (!IsStockFigure(stock)) {
    listed.missingStockSku = id;
    listed.skus.clear();
    return;
  }
  listed.skus.push_back(SkuStock{id, name, TextToNumber(stock)});
}

}  // namespace

ListedSkus ListAutoStockRows(const Text& page, RegexMatcher& matcher,
                             platform::ListViewModel& skuList) {
  const Text section = TextBetween(page, kSectionStart, kSectionEnd);
  matcher.Search(kSkuPattern, page);
  const int matches = matcher.MatchCount();
  ListedSkus listed;
  listed.count = matches;
  listed.stockSectionFound = !section.empty();
  // The rows are built apart, their texts back to back, and appended in one
  // go (also when there are none, which ends a relisting): one lock and one
  // view update for the lot instead of several per SKU.
  platform::ListRows rows(skuList.ColumnCount());
  if (matches > 0) {
    listed.skus.reserve(static_cast<std::size_t>(matches));
    rows.Reserve(matches, 0);
    // One pass over the section gives every SKU's figure; looking each one
    // up with its own backward scan would cost the section's length per SKU.
    const SkuStockIndex stocks(section);
    for (int i = 1; i <= matches; ++i) {
      const Text name = matcher.SubmatchText(i, 1);
      const Text id = matcher.SubmatchText(i, 2);
      // The figure is looked up by the identifier as the row holds it.
      const Text stock = stocks.StockOf(id);
      rows.AppendRow({name, id, stock, {}});
      NoteSku(listed, id, name, stock);
    }
  }
  skuList.AppendRows(std::move(rows));
  return listed;
}

ListedSkus ListManualStockRows(const Text& page, RegexMatcher& matcher,
                               const platform::EditBoxModel& typedCount,
                               platform::ListViewModel& skuList) {
  matcher.Search(kStockPattern, page);
  const int matches = matcher.MatchCount();
  ListedSkus listed;
  listed.count = matches;
  listed.skus.reserve(static_cast<std::size_t>(matches));
  platform::ListRows rows(skuList.ColumnCount());
  rows.Reserve(matches, 0);
  for (int i = 1; i <= matches; ++i) {
    const Text id = matcher.SubmatchText(i, 2);
    // The typed count is read for every row: the user may change it while
    // the cycle runs, and each row shows what it was computed from.
    const Text count = typedCount.GetText();
    const Text stock = matcher.SubmatchText(i, 1);
    rows.AppendRow({id, count, stock, NumberText(TextToNumber(count) - TextToNumber(stock))});
    NoteSku(listed, id, {}, stock);
  }
  skuList.AppendRows(std::move(rows));
  return listed;
}

Text TotalOfColumn(const platform::ListViewModel& list, int column) {
  // Each partial sum goes through its number text and back to an integer.
  // For a whole number within 32 bits that round trip is the number itself,
  // so the text is only formed where it can change the value (a sum beyond
  // 32 bits wraps when read back) and once at the end.
  bool anyRow = false;
  double value = 0.0;  // the integer value of the total text so far
  double last = 0.0;   // the last partial sum, whose text is the total
  list.ForEachRow([&](platform::ListRows::Row row) {
    // A column the list does not have reads as empty text.
    const std::string_view cell = row[column];
    last = value + static_cast<double>(TextToInteger(cell));
    value = last >= std::numeric_limits<std::int32_t>::min() &&
                    last <= std::numeric_limits<std::int32_t>::max()
                ? last
                : static_cast<double>(TextToInteger(NumberText(last)));
    anyRow = true;
  });
  return anyRow ? NumberText(last) : Text();
}

}  // namespace velmora
