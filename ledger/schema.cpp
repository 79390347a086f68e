#include "ledger/schema.h"

#include <array>
#include <set>
#include <string>

#include "text/gbk_codec.h"

namespace velmora::ledger {

// Sizes: a change row takes about 30 bytes (SKU texts live once in skus, the
// kind is a small number, whole stock figures are stored as integers by the
// NUMERIC affinity and `difference` is computed, never stored). Its one index
// is on time; a run's changes are found by id (runs.first_change_id), as ids
// only grow. Both indexes the changes could want grow only at their end, so
// a poll that changes every SKU appends a few pages instead of touching one
// per SKU.
const std::string_view kCreateSchema = R"sql(
CREATE TABLE meta (
  name  TEXT PRIMARY KEY,
  value NOT NULL
) WITHOUT ROWID;

-- One row per program instance that wrote to this ledger.
CREATE TABLE instances (
  id             INTEGER PRIMARY KEY,
  started_utc_ms INTEGER NOT NULL,
  host           TEXT NOT NULL,
  pid            INTEGER NOT NULL,
  record_file    TEXT NOT NULL
);

-- One instance watching one address in one mode.
-- first_change_id: every change of the run has an id at least this, so a
-- run's changes are a range of ids from here on, with no index of their own.
CREATE TABLE runs (
  id              INTEGER PRIMARY KEY,
  instance_id     INTEGER NOT NULL REFERENCES instances (id),
  started_utc_ms  INTEGER NOT NULL,
  mode            TEXT NOT NULL CHECK (mode IN ('automatic', 'manual')),
  url             TEXT NOT NULL,
  title           TEXT NOT NULL DEFAULT '',
  first_change_id INTEGER NOT NULL
);

CREATE TABLE skus (
  id   INTEGER PRIMARY KEY,
  sku  TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (sku, name)
);

CREATE TABLE change_kinds (
  id   INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
INSERT INTO change_kinds (id, name) VALUES
  (0, 'sale'), (1, 'restock'), (2, 'appeared'), (3, 'gone');

-- One SKU's stock moving between two complete observations of a run.
CREATE TABLE changes (
  id           INTEGER PRIMARY KEY,
  run_id       INTEGER NOT NULL REFERENCES runs (id),
  utc_ms       INTEGER NOT NULL,
  network_time REAL,
  sku_id       INTEGER NOT NULL REFERENCES skus (id),
  kind         INTEGER NOT NULL REFERENCES change_kinds (id),
  stock_before NUMERIC,
  stock_after  NUMERIC,
  difference   NUMERIC GENERATED ALWAYS AS (stock_after - stock_before) VIRTUAL
);
CREATE INDEX changes_by_time ON changes (utc_ms);

-- Consecutive polls of a run with the same outcome.
CREATE TABLE spans (
  id           INTEGER PRIMARY KEY,
  run_id       INTEGER NOT NULL REFERENCES runs (id),
  first_utc_ms INTEGER NOT NULL,
  last_utc_ms  INTEGER NOT NULL,
  polls        INTEGER NOT NULL,
  complete     INTEGER NOT NULL CHECK (complete IN (0, 1)),
  outcome      TEXT NOT NULL,
  duration_ms  INTEGER NOT NULL
);
CREATE INDEX spans_by_time ON spans (last_utc_ms);

-- The rows of the sales log, as 记录.ini holds them.
CREATE TABLE sales (
  id           INTEGER PRIMARY KEY,
  instance_id  INTEGER NOT NULL REFERENCES instances (id),
  run_id       INTEGER NOT NULL REFERENCES runs (id),
  row_index    INTEGER NOT NULL,
  utc_ms       INTEGER NOT NULL,
  network_time REAL NOT NULL,
  time_text    TEXT NOT NULL,
  figure       TEXT NOT NULL,
  UNIQUE (instance_id, row_index)
);

-- For people at the sqlite3 prompt: names instead of ids, local times.
CREATE VIEW sku_changes AS
SELECT c.id, c.run_id AS run, r.mode, r.url,
       datetime(c.utc_ms / 1000, 'unixepoch', 'localtime') AS local_time,
       datetime(c.network_time + 2415018.5) AS network_time,
       s.sku, s.name, k.name AS kind,
       c.stock_before, c.stock_after, c.difference
FROM changes AS c
JOIN skus AS s ON s.id = c.sku_id
JOIN change_kinds AS k ON k.id = c.kind
JOIN runs AS r ON r.id = c.run_id;

CREATE VIEW watch_spans AS
SELECT p.id, p.run_id AS run,
       datetime(p.first_utc_ms / 1000, 'unixepoch', 'localtime') AS local_from,
       datetime(p.last_utc_ms / 1000, 'unixepoch', 'localtime') AS local_to,
       p.polls, CASE p.complete WHEN 1 THEN 'watched' ELSE 'gap' END AS state, p.outcome
FROM spans AS p;

CREATE VIEW sales_log AS
SELECT l.instance_id AS instance, l.run_id AS run, r.mode, l.row_index,
       datetime(l.utc_ms / 1000, 'unixepoch', 'localtime') AS local_time,
       l.time_text, l.figure
FROM sales AS l
JOIN runs AS r ON r.id = l.run_id;
)sql";

namespace {

constexpr std::array<std::string_view, 8> kTables = {
    "meta", "instances", "runs", "skus", "change_kinds", "changes", "spans", "sales"};

// InspectSchema's reads, inside the caller's read transaction.
SchemaState InspectSchemaSnapshot(sqlite::Database& database, sqlite::Status* status) {
  sqlite::Status read;
  const std::int64_t applicationId = database.QueryInt64("PRAGMA application_id", &read);
  if (!read.ok()) {
    if (status != nullptr) *status = read;
    return SchemaState::kForeign;
  }
  const std::int64_t version = database.QueryInt64("PRAGMA user_version", &read);
  sqlite::Statement names;
  if (read.ok()) names = database.Prepare("SELECT name FROM sqlite_schema WHERE type = 'table'", &read);
  std::set<std::string, std::less<>> tables;
  while (read.ok()) {
    const sqlite::Step step = names.Next();
    if (step == sqlite::Step::kError) read = names.error();
    if (step != sqlite::Step::kRow) break;
    tables.emplace(names.ColumnText(0));
  }
  if (status != nullptr) *status = read;
  if (!read.ok()) return SchemaState::kForeign;

  if (tables.empty() && applicationId == 0 && version == 0) return SchemaState::kEmpty;
  if (applicationId != kApplicationId || version < 1) return SchemaState::kForeign;
  if (version > kSchemaVersion) return SchemaState::kNewer;
  for (const std::string_view table : kTables) {
    if (tables.find(table) == tables.end()) return SchemaState::kForeign;
  }
  return SchemaState::kCurrent;
}

}  // namespace

SchemaState InspectSchema(sqlite::Database& database, sqlite::Status* status) {
  // The header fields and the table list are read from one snapshot: read
  // one by one, a ledger another instance is creating this very moment
  // could show its tables without its application id yet, and a sound new
  // ledger would be taken for a foreign file and moved aside. A savepoint
  // opens a read transaction on its own and nests inside a caller's.
  sqlite::Status read = database.Execute("SAVEPOINT inspect_schema");
  if (!read.ok()) {
    if (status != nullptr) *status = read;
    return SchemaState::kForeign;
  }
  const SchemaState state = InspectSchemaSnapshot(database, &read);
  // Only reads happened; releasing cannot fail in a way that matters here.
  database.Execute("RELEASE inspect_schema");
  if (status != nullptr) *status = read;
  return state;
}

bool BindGbk(sqlite::Statement& statement, int index, std::string_view gbk) {
  std::string utf8 = Utf8FromGbk(gbk);
  if (GbkFromWellFormedUtf8(utf8) == std::optional<Text>(Text(gbk))) {
    return statement.BindText(index, utf8);
  }
  return statement.BindBlob(index, gbk);
}

Text ColumnGbk(const sqlite::Statement& statement, int column) {
  switch (statement.ColumnType(column)) {
    case SQLITE_NULL: return {};
    case SQLITE_BLOB: return Text(statement.ColumnBlob(column));
    default: return GbkFromUtf8(statement.ColumnText(column));
  }
}

}  // namespace velmora::ledger
