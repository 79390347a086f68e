/*
 * Builds and caches the benchmarks' shared fixtures: the generated item page, the SKUs a real
 * automatic poll of it lists, and a big SQLite change ledger in the temporary folder. Page and
 * PolledSkus build their values on the first call and reuse them afterwards. BigLedger reuses a
 * file only if it has today's name and is already full. Otherwise it records one first poll
 * through ledger::Ledger, so the schema, instance and SKUs exist. It then writes the remaining
 * changes straight into the tables with prepared statements.
 */
#include "bench/big_ledger.h"

#include <chrono>
#include <functional>
#include <random>

#include "app/sku_rows.h"
#include "bench/page_generator.h"
#include "ledger/ledger.h"
#include "ledger/schema.h"
#include "ledger/sqlite.h"
#include "platform/list_view_model.h"
#include "text/regex_matcher.h"
#include "web/response_decoding.h"

namespace velmora::bench {

std::int64_t UtcNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const std::string& Page() {
  static const std::string page = MakeItemPage(MakeSkus(kSkus), kPageBytes);
  return page;
}

const std::vector<SkuStock>& PolledSkus() {
  // The lambda runs once, so the SKUs come from the same parsing an automatic cycle uses, done a
  // single time.
  static const std::vector<SkuStock> skus = [] {
    RegexMatcher matcher;
    platform::ListViewModel skuList(4);
    return ListAutoStockRows(DecodeResponseText(TextToBytes(Page())), matcher, skuList).skus;
  }();
  return skus;
}

std::filesystem::path BigLedger(std::int64_t& todayStartMs) {
  // Integer division floors to UTC midnight; a clock 1.5 days past the epoch gives 86,400,000.
  const std::int64_t today = UtcNowMs() / kDayMs * kDayMs;
  // Named after the day and the schema, so a changed schema builds anew.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("velmora-bench-ledger-1m-" + std::to_string(today) + "-" +
       std::to_string(std::hash<std::string_view>()(ledger::kCreateSchema) % 1'000'000) +
       ".sqlite3");
  todayStartMs = today;
  // Earlier days' and schemas' files go.
  std::error_code error;
  // The error_code overloads make a failed listing or removal skip the cleanup instead of
  // throwing.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
    const std::string name = entry.path().filename().string();
    // Only names with the common prefix that do not start with this file's own name are removed.
    if (name.rfind("velmora-bench-ledger-1m-", 0) == 0 &&
        name.rfind(file.filename().string(), 0) != 0) {
      std::filesystem::remove(entry.path(), error);
    }
  }
  ledger::sqlite::Status status;
  {
    ledger::sqlite::Database existing =
        ledger::sqlite::Database::Open(file, SQLITE_OPEN_READWRITE, &status);
    // A file that fails to open or holds fewer than kBigChanges changes, such as one left by an
    // interrupted build, falls through and is rebuilt.
    if (existing.open() &&
        existing.QueryInt64("SELECT count(*) FROM changes", &status) >= kBigChanges) {
      return file;
    }
  }
  std::filesystem::remove(file);
  // Starting kBigDays - 1 days back makes the last of the 90 days today.
  const std::int64_t firstMs = today - (kBigDays - 1) * kDayMs;
  // The schema, one instance and the first run through the ledger itself.
  {
    ledger::Ledger writer(file, {firstMs, "bench", 1, "record.ini"});
    std::vector<ledger::SkuObservation> views;
    // Each SKU starts at 1e6, matching the stock vector used for the generated changes.
    for (const SkuStock& sku : PolledSkus()) views.push_back({sku.id, sku.name, 1e6});
    ledger::PollRecord record;
    record.startedUtcMs = firstMs;
    record.url = kBigLedgerUrl;
    record.complete = true;
    record.outcome = "200 OK";
    record.skus = views;
    writer.Record(record);
  }
  ledger::sqlite::Database database =
      ledger::sqlite::Database::Open(file, SQLITE_OPEN_READWRITE, &status);
  database.Execute("PRAGMA synchronous = OFF; BEGIN");
  ledger::sqlite::Statement run = database.Prepare(
      "INSERT INTO runs (instance_id, started_utc_ms, mode, url, first_change_id)"
      " VALUES (1, ?1, 'automatic', 'http://127.0.0.1/item',"
      " (SELECT coalesce(max(id), 0) + 1 FROM changes))",
      &status);
  std::int64_t runId = 1;
  ledger::sqlite::Statement insert = database.Prepare(
      "INSERT INTO changes (run_id, utc_ms, network_time, sku_id, kind, stock_before,"
      " stock_after) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      &status);
  // A fixed seed gives the same sequence of SKUs and figures on every build.
  std::mt19937 random(1);
  std::uniform_int_distribution<int> sku(1, kSkus);
  std::vector<std::int64_t> stock(kSkus + 1, 1'000'000);
  const std::int64_t spanMs = kBigDays * kDayMs;
  for (std::int64_t i = 0; i < kBigChanges; ++i) {
    // Spaces the changes evenly; i = 500,000 lands 45 days after firstMs.
    const std::int64_t utcMs = firstMs + spanMs * i / kBigChanges;
    // A new run every ten days.
    if (1 + (utcMs - firstMs) / (10 * kDayMs) > runId) {
      ++runId;
      run.Reset();
      run.BindInt64(1, utcMs);
      run.Run();
    }
    const int s = sku(random);
    // Every tenth change is a restock of 20; the rest drop by 1 to 3 units in turn.
    const bool restock = i % 10 == 0;
    const std::int64_t before = stock[s];
    const std::int64_t after = restock ? before + 20 : before - 1 - static_cast<int>(i % 3);
    stock[s] = after;
    insert.Reset();
    insert.BindInt64(1, runId);
    insert.BindInt64(2, utcMs);
    if (i % 4 == 0) insert.BindDouble(3, 43607.5);
    insert.BindInt64(4, s);
    insert.BindInt64(5, restock ? 1 : 0);
    insert.BindInt64(6, before);
    insert.BindInt64(7, after);
    insert.Run();
  }
  database.Execute("COMMIT");
  return file;
}

}  // namespace velmora::bench
