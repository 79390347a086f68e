// Per-SKU stock changes between two complete observations of one item.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "ledger/ledger_types.h"
#include "text/text.h"

namespace velmora::ledger {

struct SkuChange {
  ChangeKind kind = ChangeKind::kSale;
  Text id;
  Text name;
  std::optional<double> before;  // none for kAppeared
  std::optional<double> after;   // none for kGone
};

// The last complete observation of one run, and what changed since it.
//
// A SKU is known by its identifier; a page that lists one identifier twice
// counts its first listing. A renamed SKU whose stock did not move records
// nothing, but later changes carry the new name.
class StockTracker {
 public:
  // Compares `now` with the last observation and appends the changes to
  // `changes`: sales and restocks and appearances in `now`'s order, then the
  // SKUs gone, in the last observation's order. The first observation
  // records every SKU as appeared. `now` becomes the last observation.
  // A list in unchanged order costs two passes, and allocates only for what
  // changed.
  void Observe(std::span<const SkuObservation> now, std::vector<SkuChange>& changes);

  // Whether a complete observation was seen, and what it listed (without
  // repeated identifiers).
  [[nodiscard]] bool observed() const { return observed_; }
  [[nodiscard]] const std::vector<SkuChange>& last() const { return last_; }

 private:
  bool SameIdsAsLast(std::span<const SkuObservation> now) const;

  bool observed_ = false;
  // Each SKU as kAppeared with its stock in `after`: exactly what a ledger
  // started afresh needs to record.
  std::vector<SkuChange> last_;
};

}  // namespace velmora::ledger
