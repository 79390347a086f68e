#include "ledger/ledger_reader.h"

#include <unordered_map>
#include <utility>

#include "ledger/record_line.h"
#include "ledger/schema.h"
#include "ledger/sqlite.h"

namespace velmora::ledger {
namespace {

// A reader waits a little longer than a writer: a person or a window asked
// for these rows and no poll is held up meanwhile.
constexpr int kReaderBusyTimeoutMs = 1000;

std::optional<double> ColumnNumber(const sqlite::Statement& statement, int column) {
  if (statement.ColumnIsNull(column)) return std::nullopt;
  return statement.ColumnDouble(column);
}

// Binds ?1 = from, ?2 = to and ?3 = the run or NULL for every run.
void BindRange(sqlite::Statement& statement, TimeRange range,
               std::optional<std::int64_t> runId) {
  statement.BindInt64(1, range.fromUtcMs);
  statement.BindInt64(2, range.toUtcMs);
  if (runId) statement.BindInt64(3, *runId);
}

// The conditions of `filter` on the table `x` (changes or spans) as SQL,
// parameters ?1 (afterId), ?2/?3 (range), ?4 (run), ?5 (url). For changes
// read from the start, a run's or an item's first change id bounds the ids,
// so SQLite seeks there instead of scanning from the first; with `afterId`
// that bound is left out, so SQLite cannot pick it over the later one.
std::string FilterSql(const RowFilter& filter, bool changes) {
  std::string sql = " WHERE x.id > ?1";
  if (filter.range) {
    sql += changes ? " AND x.utc_ms >= ?2 AND x.utc_ms < ?3"
                   : " AND x.last_utc_ms >= ?2 AND x.first_utc_ms < ?3";
  }
  if (filter.runId) {
    sql += " AND x.run_id = ?4";
    if (changes && filter.afterId == 0) {
      sql += " AND x.id >= (SELECT first_change_id FROM runs WHERE id = ?4)";
    }
  }
  if (filter.url) {
    sql += " AND x.run_id IN (SELECT id FROM runs WHERE url = ?5)";
    if (changes && filter.afterId == 0) {
      sql += " AND x.id >= (SELECT min(first_change_id) FROM runs WHERE url = ?5)";
    }
  }
  return sql;
}

void BindFilter(sqlite::Statement& statement, const RowFilter& filter) {
  statement.BindInt64(1, filter.afterId);
  if (filter.range) {
    statement.BindInt64(2, filter.range->fromUtcMs);
    statement.BindInt64(3, filter.range->toUtcMs);
  }
  if (filter.runId) statement.BindInt64(4, *filter.runId);
  if (filter.url) BindGbk(statement, 5, *filter.url);
}

}  // namespace

struct LedgerReader::Connection {
  sqlite::Database database;
  std::string error;

  // Runs `sql` after `bind`, hands each row to `read`; the error text or "".
  template <typename Bind, typename Read>
  std::string Query(std::string_view sql, Bind bind, Read read) {
    if (!database.open()) return error;
    sqlite::Status status;
    sqlite::Statement statement = database.Prepare(sql, &status);
    if (!status.ok()) return status.message;
    bind(statement);
    for (;;) {
      switch (statement.Next()) {
        case sqlite::Step::kRow: read(statement); continue;
        case sqlite::Step::kDone: return {};
        case sqlite::Step::kError: return statement.error().message;
      }
    }
  }
};

LedgerReader::LedgerReader(const std::filesystem::path& file)
    : connection_(std::make_unique<Connection>()) {
  sqlite::Status status;
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) {
    connection_->error = "no ledger at this path";
    return;
  }
  // Opened for writing but refusing every write (query_only): a connection
  // opened SQLITE_OPEN_READONLY cannot fold the write-ahead log back in when
  // it is the last to close, and would leave an empty -wal and -shm beside
  // 记录.ini. A read-only file still opens, read-only.
  sqlite::Database database =
      sqlite::Database::Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &status);
  if (!database.open()) {
    connection_->error = status.message;
    return;
  }
  // Nothing is written to a file that has not proved to be a ledger.
  sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  status = database.Execute("PRAGMA query_only = 1");
  if (!status.ok()) {
    connection_->error = status.message;
    return;
  }
  database.SetBusyTimeout(kReaderBusyTimeoutMs);
  const SchemaState state = InspectSchema(database, &status);
  if (!status.ok()) {
    connection_->error = status.message;
    return;
  }
  if (state != SchemaState::kCurrent) {
    connection_->error = state == SchemaState::kNewer
                             ? "written by a newer version of the program"
                             : "not a Velmora ledger";
    return;
  }
  sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  connection_->database = std::move(database);
}

LedgerReader::~LedgerReader() = default;

bool LedgerReader::open() const { return connection_->database.open(); }

const std::string& LedgerReader::error() const { return connection_->error; }

ReadResult<std::vector<InstanceEntry>> LedgerReader::Instances() {
  ReadResult<std::vector<InstanceEntry>> result;
  result.error = connection_->Query(
      "SELECT id, started_utc_ms, host, pid, record_file FROM instances ORDER BY id",
      [](sqlite::Statement&) {},
      [&result](const sqlite::Statement& row) {
        const std::string_view file = row.ColumnText(4);
        result.rows.push_back({row.ColumnInt64(0), row.ColumnInt64(1),
                               std::string(row.ColumnText(2)), row.ColumnInt64(3),
                               std::filesystem::path(std::u8string(file.begin(), file.end()))});
      });
  return result;
}

ReadResult<std::vector<RunEntry>> LedgerReader::Runs() {
  ReadResult<std::vector<RunEntry>> result;
  result.error = connection_->Query(
      "SELECT id, instance_id, started_utc_ms, mode, url, title FROM runs"
      " ORDER BY started_utc_ms DESC, id DESC",
      [](sqlite::Statement&) {},
      [&result](const sqlite::Statement& row) {
        result.rows.push_back({row.ColumnInt64(0), row.ColumnInt64(1), row.ColumnInt64(2),
                               row.ColumnText(3) == "manual" ? Mode::kManual : Mode::kAutomatic,
                               ColumnGbk(row, 4), ColumnGbk(row, 5)});
      });
  return result;
}

ReadResult<std::vector<SkuSales>> LedgerReader::UnitsSoldPerSku(
    TimeRange range, std::optional<std::int64_t> runId) {
  ReadResult<std::vector<SkuSales>> result;
  // The time index finds the range; the SKU texts are looked up per row by
  // their key. With one max() among the aggregates, SQLite takes the bare
  // name from the row holding the maximum: the latest change's name.
  result.error = connection_->Query(
      "SELECT s.sku, s.name, max(c.id),"
      "  total(CASE c.kind WHEN 0 THEN c.stock_before - c.stock_after END),"
      "  total(CASE c.kind WHEN 1 THEN c.stock_after - c.stock_before END),"
      "  count(CASE c.kind WHEN 0 THEN 1 END),"
      "  count(CASE c.kind WHEN 1 THEN 1 END)"
      " FROM changes AS c JOIN skus AS s ON s.id = c.sku_id"
      " WHERE c.utc_ms >= ?1 AND c.utc_ms < ?2 AND (?3 IS NULL OR c.run_id = ?3)"
      "   AND c.kind IN (0, 1)"
      " GROUP BY s.sku ORDER BY 4 DESC, s.sku",
      [&](sqlite::Statement& statement) { BindRange(statement, range, runId); },
      [&result](const sqlite::Statement& row) {
        result.rows.push_back({ColumnGbk(row, 0), ColumnGbk(row, 1), row.ColumnDouble(3),
                               row.ColumnDouble(4), row.ColumnInt64(5), row.ColumnInt64(6)});
      });
  return result;
}

ReadResult<std::vector<ChangeEntry>> LedgerReader::Changes(TimeRange range,
                                                           std::optional<std::int64_t> runId,
                                                           std::int64_t afterId) {
  ReadResult<std::vector<ChangeEntry>> result;
  // The figures as the analysis reads them, then the SKU texts they name:
  // the skus are read after the changes, so every change finds its SKU.
  std::vector<ChangeFigures> figures;
  result.error = ForEachChange(RowFilter{range, runId, std::nullopt, afterId},
                               [&figures](const ChangeFigures& change) {
                                 figures.push_back(change);
                               });
  if (!result.error.empty()) return result;
  ReadResult<std::vector<SkuEntry>> skus = Skus();
  if (!skus.ok()) {
    result.error = skus.error;
    return result;
  }
  std::unordered_map<std::int64_t, const SkuEntry*> skuOfId;
  for (const SkuEntry& sku : skus.rows) skuOfId.emplace(sku.id, &sku);
  for (const ChangeFigures& change : figures) {
    const auto found = skuOfId.find(change.skuId);
    if (found == skuOfId.end()) {
      result.error = "change " + std::to_string(change.id) + " names no SKU of the ledger";
      result.rows.clear();
      return result;
    }
    const SkuEntry& sku = *found->second;
    result.rows.push_back({change.id, change.runId, change.utcMs, change.networkTime, sku.sku,
                           sku.name, change.kind, change.before, change.after});
  }
  return result;
}

ReadResult<std::vector<SpanEntry>> LedgerReader::Spans(TimeRange range,
                                                       std::optional<std::int64_t> runId) {
  return SpansOf(RowFilter{range, runId, std::nullopt, 0});
}

ReadResult<std::int64_t> LedgerReader::LastChangeId() {
  ReadResult<std::int64_t> result;
  result.error = connection_->Query(
      "SELECT coalesce(max(id), 0) FROM changes", [](sqlite::Statement&) {},
      [&result](const sqlite::Statement& row) { result.rows = row.ColumnInt64(0); });
  return result;
}

ReadResult<std::vector<SkuEntry>> LedgerReader::Skus(std::int64_t afterId) {
  ReadResult<std::vector<SkuEntry>> result;
  result.error = connection_->Query(
      "SELECT id, sku, name FROM skus WHERE id > ?1 ORDER BY id",
      [&](sqlite::Statement& statement) { statement.BindInt64(1, afterId); },
      [&result](const sqlite::Statement& row) {
        result.rows.push_back({row.ColumnInt64(0), ColumnGbk(row, 1), ColumnGbk(row, 2)});
      });
  return result;
}

std::string LedgerReader::ForEachChange(const RowFilter& filter,
                                        const std::function<void(const ChangeFigures&)>& visit) {
  // Ordered by time, a range is read along the time index; ordered by id,
  // everything else is a seek to the first id and a walk along the table.
  const std::string sql =
      "SELECT x.id, x.run_id, x.utc_ms, x.sku_id, x.kind, x.stock_before, x.stock_after,"
      " x.network_time FROM changes AS x" +
      FilterSql(filter, /*changes=*/true) +
      (filter.range ? " ORDER BY x.utc_ms, x.id" : " ORDER BY x.id");
  ChangeFigures change;
  return connection_->Query(
      sql, [&](sqlite::Statement& statement) { BindFilter(statement, filter); },
      [&](const sqlite::Statement& row) {
        change.id = row.ColumnInt64(0);
        change.runId = row.ColumnInt64(1);
        change.utcMs = row.ColumnInt64(2);
        change.skuId = row.ColumnInt64(3);
        change.kind = static_cast<ChangeKind>(row.ColumnInt64(4));
        change.before = ColumnNumber(row, 5);
        change.after = ColumnNumber(row, 6);
        change.networkTime = ColumnNumber(row, 7);
        visit(change);
      });
}

ReadResult<std::vector<SpanEntry>> LedgerReader::SpansOf(const RowFilter& filter) {
  ReadResult<std::vector<SpanEntry>> result;
  result.error = connection_->Query(
      "SELECT x.id, x.run_id, x.first_utc_ms, x.last_utc_ms, x.polls, x.complete, x.outcome"
      " FROM spans AS x" +
          FilterSql(filter, /*changes=*/false) + " ORDER BY x.first_utc_ms, x.id",
      [&](sqlite::Statement& statement) { BindFilter(statement, filter); },
      [&result](const sqlite::Statement& row) {
        result.rows.push_back({row.ColumnInt64(0), row.ColumnInt64(1), row.ColumnInt64(2),
                               row.ColumnInt64(3), row.ColumnInt64(4), row.ColumnInt64(5) != 0,
                               ColumnGbk(row, 6)});
      });
  return result;
}

ReadResult<std::vector<StockEntry>> LedgerReader::CurrentStock(std::int64_t runId) {
  ReadResult<std::vector<StockEntry>> result;
  // The changes from the run's first id on, each SKU's last one kept: a scan
  // of the run (and of other instances' rows written meanwhile).
  result.error = connection_->Query(
      "SELECT s.sku, s.name, c.stock_after, c.utc_ms, max(c.id)"
      " FROM changes AS c JOIN skus AS s ON s.id = c.sku_id"
      " WHERE c.id >= (SELECT first_change_id FROM runs WHERE id = ?1) AND c.run_id = ?1"
      " GROUP BY s.sku ORDER BY s.sku",
      [&](sqlite::Statement& statement) { statement.BindInt64(1, runId); },
      [&result](const sqlite::Statement& row) {
        if (row.ColumnIsNull(2)) return;  // gone
        result.rows.push_back(
            {ColumnGbk(row, 0), ColumnGbk(row, 1), row.ColumnDouble(2), row.ColumnInt64(3)});
      });
  return result;
}

ReadResult<Text> LedgerReader::SalesLogBytes(std::int64_t instanceId) {
  ReadResult<Text> result;
  result.error = connection_->Query(
      "SELECT time_text, figure FROM sales WHERE instance_id = ?1 ORDER BY row_index",
      [&](sqlite::Statement& statement) { statement.BindInt64(1, instanceId); },
      [&result](const sqlite::Statement& row) {
        AppendRecordLine(result.rows, ColumnGbk(row, 0), ColumnGbk(row, 1));
      });
  return result;
}

}  // namespace velmora::ledger
