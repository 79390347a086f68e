/*
 * Tests StockTracker by feeding it whole-page observations of SKUs and comparing the changes it
 * reports, each rendered as one line of text. Observe converts the UTF-8 test names to GBK, builds
 * SkuObservation views over those strings and hands them to the tracker. Describe turns each
 * resulting SkuChange back into readable text with UTF-8 names. Each table case starts a new
 * tracker and replays its earlier observations, ignoring their changes. It then checks only the
 * changes from the last observation, which fixes their order: page order first, with gone SKUs
 * after.
 */
#include "ledger/stock_changes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ledger/ledger_test_support.h"
#include "text/text.h"

namespace velmora::ledger {
namespace {

using testing::Gbk;

// One SKU as a page lists it: identifier, name in UTF-8, and the stock shown.
struct Listed {
  const char* id;
  const char* nameUtf8;
  double stock;
};
using Observation = std::vector<Listed>;

// "sale 111 红色 5 -> 3", with "-" for a missing side; names in UTF-8.
std::string Describe(const SkuChange& change) {
  // Indexed by the integer value of the kind, so this order is what maps each kind value to its
  // word.
  static const char* const kKinds[] = {"sale", "restock", "appeared", "gone"};
  // A missing stock on either side prints as "-", so an appeared SKU reads "- -> 5" and a gone one
  // "5 -> -".
  auto side = [](const std::optional<double>& stock) {
    return stock ? NumberText(*stock) : Text("-");
  };
  return std::string(kKinds[static_cast<int>(change.kind)]) + " " + change.id + " " +
         Utf8FromGbk(change.name) + " " + side(change.before) + " -> " + side(change.after);
}

// The ids and names vectors are reserved and filled in a first loop, so their elements keep fixed
// addresses while the second loop builds views from them and while the tracker runs.
std::vector<std::string> Observe(StockTracker& tracker, const Observation& listed) {
  std::vector<std::string> ids;
  std::vector<std::string> names;
  ids.reserve(listed.size());
  names.reserve(listed.size());
  std::vector<SkuObservation> views;
  for (const Listed& sku : listed) {
    ids.emplace_back(sku.id);
    names.push_back(Gbk(sku.nameUtf8));
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    views.push_back({ids[i], names[i], listed[i].stock});
  }
  std::vector<SkuChange> changes;
  tracker.Observe(views, changes);
  std::vector<std::string> described;
  for (const SkuChange& change : changes) described.push_back(Describe(change));
  return described;
}

TEST(StockTrackerTest, ChangesBetweenTwoCompleteObservations) {
  struct Case {
    const char* what;
    std::vector<Observation> earlier;  // observed first, changes ignored
    Observation now;
    std::vector<std::string> expected;
  };
  const Observation twoSkus = {{"111", "红色", 5}, {"222", "蓝色", 3}};
  const Case cases[] = {
      {"the first observation lists every SKU as appeared, in page order",
       {},
       twoSkus,
       {"appeared 111 红色 - -> 5", "appeared 222 蓝色 - -> 3"}},
      {"nothing moved", {twoSkus}, twoSkus, {}},
      {"a sale", {twoSkus}, {{"111", "红色", 3}, {"222", "蓝色", 3}}, {"sale 111 红色 5 -> 3"}},
      {"a restock", {twoSkus}, {{"111", "红色", 5}, {"222", "蓝色", 40}},
       {"restock 222 蓝色 3 -> 40"}},
      {"a SKU selling out is a sale like any other", {twoSkus},
       {{"111", "红色", 0}, {"222", "蓝色", 3}}, {"sale 111 红色 5 -> 0"}},
      {"the whole item selling out records every SKU", {twoSkus},
       {{"111", "红色", 0}, {"222", "蓝色", 0}},
       {"sale 111 红色 5 -> 0", "sale 222 蓝色 3 -> 0"}},
      {"coming back from 0", {{{"111", "红色", 0}}}, {{"111", "红色", 4}},
       {"restock 111 红色 0 -> 4"}},
      {"a new identifier appears where it stands on the page", {twoSkus},
       {{"333", "黑色", 7}, {"111", "红色", 5}, {"222", "蓝色", 3}},
       {"appeared 333 黑色 - -> 7"}},
      {"a missing identifier is gone, after the page's own changes", {twoSkus},
       {{"222", "蓝色", 2}}, {"sale 222 蓝色 3 -> 2", "gone 111 红色 5 -> -"}},
      {"a new order with the same stock is no change", {twoSkus},
       {{"222", "蓝色", 3}, {"111", "红色", 5}}, {}},
      {"fractions count", {{{"111", "", 12.5}}}, {{"111", "", 12}}, {"sale 111  12.5 -> 12"}},
      {"an identifier listed twice counts its first listing", {twoSkus},
       {{"111", "红色", 5}, {"111", "红色", 1}, {"222", "蓝色", 3}}, {}},
      {"repeats in a first observation appear once", {},
       {{"111", "红色", 5}, {"111", "红色", 9}}, {"appeared 111 红色 - -> 5"}},
      {"a rename alone records nothing", {twoSkus},
       {{"111", "大红", 5}, {"222", "蓝色", 3}}, {}},
      {"after a rename, changes carry the new name",
       {twoSkus, {{"111", "大红", 5}, {"222", "蓝色", 3}}},
       {{"111", "大红", 4}, {"222", "蓝色", 3}}, {"sale 111 大红 5 -> 4"}},
      {"gone and back again is compared with the stock before it went",
       {twoSkus, {{"222", "蓝色", 3}}}, twoSkus, {"appeared 111 红色 - -> 5"}},
  };
  // A fresh tracker per case keeps the cases independent, and observed() must be true after any
  // observation, including one that reports no changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockTracker tracker;
    for (const Observation& observation : c.earlier) Observe(tracker, observation);
    EXPECT_EQ(Observe(tracker, c.now), c.expected);
    EXPECT_TRUE(tracker.observed());
  }
}

TEST(StockTrackerTest, RemembersTheLatestObservationWithoutRepeats) {
  StockTracker tracker;
  EXPECT_FALSE(tracker.observed());
  // The repeated 111 counts with its first stock, 5, so 111 showing 5 next time records nothing.
  // last() then holds each id once, in the latest page's order: 222 before 111.
  Observe(tracker, {{"111", "红色", 5}, {"111", "红色", 9}, {"222", "蓝色", 3}});
  Observe(tracker, {{"222", "蓝色", 2}, {"111", "红色", 5}});
  ASSERT_EQ(tracker.last().size(), 2u);
  EXPECT_EQ(tracker.last()[0].id, "222");
  EXPECT_EQ(tracker.last()[0].after, 2.0);
  EXPECT_EQ(tracker.last()[1].id, "111");
  // An empty complete observation cannot reach the ledger (a complete poll
  // lists at least one SKU), but would record every SKU as gone.
  EXPECT_EQ(Observe(tracker, {}),
            (std::vector<std::string>{"gone 222 蓝色 2 -> -", "gone 111 红色 5 -> -"}));
}

}  // namespace
}  // namespace velmora::ledger
