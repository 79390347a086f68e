#include "ledger/stock_changes.h"

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velmora::ledger {
namespace {

// Stock figures come from number texts; two NaNs (which a poll never
// reports) still count as unchanged so they cannot record a change per poll.
bool SameStock(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

SkuChange Appeared(const SkuObservation& sku) {
  return {ChangeKind::kAppeared, Text(sku.id), Text(sku.name), std::nullopt, sku.stock};
}

}  // namespace

bool StockTracker::SameIdsAsLast(std::span<const SkuObservation> now) const {
  if (!observed_ || now.size() != last_.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i].id != last_[i].id) return false;
  }
  return true;
}

void StockTracker::Observe(std::span<const SkuObservation> now,
                           std::vector<SkuChange>& changes) {
  // The page lists the same SKUs in the same order, as it nearly always
  // does: compare position by position, no lookup, no copy of what stayed.
  // The same identifiers in the same order hold no repeats, as last_ holds
  // none.
  if (SameIdsAsLast(now)) {
    for (std::size_t i = 0; i < now.size(); ++i) {
      SkuChange& last = last_[i];
      if (now[i].name != last.name) last.name = Text(now[i].name);
      const double before = *last.after;
      if (SameStock(before, now[i].stock)) continue;
      changes.push_back({now[i].stock < before ? ChangeKind::kSale : ChangeKind::kRestock,
                         last.id, last.name, before, now[i].stock});
      last.after = now[i].stock;
    }
    return;
  }

  std::unordered_map<std::string_view, std::size_t> lastIndex;
  lastIndex.reserve(last_.size());
  for (std::size_t i = 0; i < last_.size(); ++i) lastIndex.emplace(last_[i].id, i);

  std::vector<SkuChange> current;
  current.reserve(now.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(now.size());
  std::vector<bool> stillListed(last_.size(), false);
  for (const SkuObservation& sku : now) {
    if (!seen.insert(sku.id).second) continue;  // a repeat: the first listing counts
    current.push_back(Appeared(sku));
    const auto found = lastIndex.find(sku.id);
    if (found == lastIndex.end()) {
      changes.push_back(Appeared(sku));
      continue;
    }
    stillListed[found->second] = true;
    const double before = *last_[found->second].after;
    if (SameStock(before, sku.stock)) continue;
    changes.push_back({sku.stock < before ? ChangeKind::kSale : ChangeKind::kRestock,
                       Text(sku.id), Text(sku.name), before, sku.stock});
  }
  for (std::size_t i = 0; i < last_.size(); ++i) {
    if (stillListed[i]) continue;
    changes.push_back({ChangeKind::kGone, last_[i].id, last_[i].name, last_[i].after,
                       std::nullopt});
  }
  last_ = std::move(current);
  observed_ = true;
}

}  // namespace velmora::ledger
