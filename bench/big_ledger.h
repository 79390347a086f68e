// A big sales ledger shared by the benchmarks: 1,000,000 changes over 90
// days of a 2,000-SKU item, built once a day in the temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/poll_report.h"

namespace velmora::bench {

inline constexpr std::size_t kPageBytes = 1 << 20;
inline constexpr int kSkus = 2000;
inline constexpr std::int64_t kBigChanges = 1'000'000;
inline constexpr int kBigDays = 90;
inline constexpr std::int64_t kDayMs = 86'400'000;
// The address every run of the big ledger watched.
inline constexpr char kBigLedgerUrl[] = "http://127.0.0.1/item";

// This computer's clock, in milliseconds since the Unix epoch.
std::int64_t UtcNowMs();

// The 1 MB item page of kSkus SKUs (GBK).
const std::string& Page();
// The SKUs as a complete poll of the page reports them.
const std::vector<SkuStock>& PolledSkus();

// A ledger of kBigChanges changes over kBigDays whole UTC days, the last one
// today, 2,000 SKUs over nine runs; `todayStartMs` is today's UTC midnight.
std::filesystem::path BigLedger(std::int64_t& todayStartMs);

}  // namespace velmora::bench
