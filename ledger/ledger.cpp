#include "ledger/ledger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ledger/schema.h"
#include "ledger/sqlite.h"
#include "ledger/stock_changes.h"

namespace velmora::ledger {
namespace {

// A pause longer than this (and than three times the span's usual interval)
// between two polls of a run ends the span, so time nobody watched shows as
// a hole between spans instead of being counted as watched.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

// "20261212-134100" for the current UTC time.
std::string UtcStamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path result = path;
  result += std::string(suffix);
  return result;
}

std::string NewLedgerId() {
  std::random_device device;
  std::uniform_int_distribution<std::uint64_t> draw;
  std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(draw(generator)));
  return text;
}

constexpr int kChangesPerInsert = 32;

// "INSERT INTO changes (...) VALUES (?,?,?,?,?,?,?),(?,?,?,?,?,?,?),..."
std::string InsertChangesSql(int rows) {
  std::string sql =
      "INSERT INTO changes (run_id, utc_ms, network_time, sku_id, kind, stock_before,"
      " stock_after) VALUES (?,?,?,?,?,?,?)";
  for (int i = 1; i < rows; ++i) sql += ",(?,?,?,?,?,?,?)";
  return sql;
}

const char* ModeName(Mode mode) { return mode == Mode::kManual ? "manual" : "automatic"; }

// A SKU row's key, looked up by views so a known SKU costs no allocation.
struct SkuKey {
  Text id;
  Text name;
};
struct SkuKeyView {
  std::string_view id;
  std::string_view name;
};
struct SkuKeyHash {
  using is_transparent = void;
  std::size_t operator()(SkuKeyView key) const {
    const std::size_t id = std::hash<std::string_view>()(key.id);
    return id ^ (std::hash<std::string_view>()(key.name) + 0x9e3779b97f4a7c15ULL + (id << 6) +
                 (id >> 2));
  }
  std::size_t operator()(const SkuKey& key) const { return (*this)(SkuKeyView{key.id, key.name}); }
};
struct SkuKeyEqual {
  using is_transparent = void;
  static SkuKeyView View(SkuKeyView key) { return key; }
  static SkuKeyView View(const SkuKey& key) { return {key.id, key.name}; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return View(a).id == View(b).id && View(a).name == View(b).name;
  }
};

}  // namespace

struct Ledger::State {
  struct Run {
    std::int64_t dbId = 0;
    std::int64_t startedUtcMs = 0;
    Mode mode = Mode::kAutomatic;
    Text url;
    Text title;
    bool titleDirty = false;
    StockTracker stock;
    std::int64_t lastCompleteUtcMs = 0;
  };
  using RunPtr = std::shared_ptr<Run>;

  struct Span {
    RunPtr run;
    std::int64_t dbId = 0;
    std::int64_t firstUtcMs = 0;
    std::int64_t lastUtcMs = 0;
    std::int64_t polls = 0;
    std::int64_t durationMs = 0;
    bool complete = false;
    Text outcome;
    // The count in memory is ahead of the database's.
    bool dirty = true;
  };

  struct Change {
    RunPtr run;
    std::int64_t utcMs = 0;
    std::optional<double> networkTime;
    SkuChange change;
  };

  struct Sale {
    RunPtr run;
    int index = -1;
    std::int64_t utcMs = 0;
    Text time;
    Text figure;
    double networkTime = 0.0;
  };

  // Statements prepared once per connection.
  struct Statements {
    sqlite::Statement insertInstance;
    sqlite::Statement insertRun;
    sqlite::Statement updateTitle;
    sqlite::Statement insertSpan;
    sqlite::Statement updateSpan;
    sqlite::Statement findSku;
    sqlite::Statement insertSku;
    sqlite::Statement insertChange;
    sqlite::Statement insertChanges;  // kChangesPerInsert rows
    sqlite::Statement insertSale;
  };

  State(std::filesystem::path file, InstanceInfo instanceInfo, LedgerOptions ledgerOptions)
      : path(std::move(file)), instance(std::move(instanceInfo)), options(std::move(ledgerOptions)) {
    if (!options.clockMs) options.clockMs = SteadyMs;
  }

  ~State() { CloseDatabase(/*checkpoint=*/true); }

  // ---- Taking polls in -----------------------------------------------------

  void Record(const PollRecord& poll) {
    if (!currentRun || currentRun->url != poll.url || currentRun->mode != poll.mode) {
      StartRun(poll);
    }
    Run& run = *currentRun;
    if (!poll.pageTitle.empty() && run.title != poll.pageTitle) {
      run.title = Text(poll.pageTitle);
      if (run.dbId != 0 && !run.titleDirty) {
        run.titleDirty = true;
        dirtyTitles.push_back(currentRun);
      }
    }
    CountPoll(poll);

    const std::optional<double> networkTime =
        poll.sale ? std::optional<double>(poll.sale->networkTime) : std::nullopt;
    if (poll.complete) {
      scratch.clear();
      run.stock.Observe(poll.skus, scratch);
      run.lastCompleteUtcMs = poll.startedUtcMs;
      for (SkuChange& change : scratch) {
        changes.push_back({currentRun, poll.startedUtcMs, networkTime, std::move(change)});
      }
    }
    if (poll.sale) {
      sales.push_back({currentRun, poll.sale->index, poll.startedUtcMs, Text(poll.sale->time),
                       Text(poll.sale->figure), poll.sale->networkTime});
    }
    KeepWithinBounds();

    const bool due = HasEagerRows() ||
                     (HasLazyRows() && Now() - lastWriteMs >= options.flushIntervalMs);
    if (due) Write(/*force=*/false);
  }

  void StartRun(const PollRecord& poll) {
    // Sales keep their runs for the whole program; a run's copy of the
    // stock is read only while it is the current one.
    if (currentRun) currentRun->stock = StockTracker();
    currentRun = std::make_shared<Run>();
    currentRun->startedUtcMs = poll.startedUtcMs;
    currentRun->mode = poll.mode;
    currentRun->url = Text(poll.url);
    currentRun->title = Text(poll.pageTitle);
  }

  // Counts the poll into the current span or starts a new one.
  void CountPoll(const PollRecord& poll) {
    if (!spans.empty()) {
      Span& span = spans.back();
      if (span.run == currentRun && span.complete == poll.complete &&
          span.outcome == poll.outcome && !PauseEnds(span, poll.startedUtcMs)) {
        ++span.polls;
        span.lastUtcMs = std::max(span.lastUtcMs, poll.startedUtcMs);
        span.durationMs += poll.durationMs;
        span.dirty = true;
        return;
      }
    }
    spans.push_back({currentRun, 0, poll.startedUtcMs, poll.startedUtcMs, 1, poll.durationMs,
                     poll.complete, Text(poll.outcome), true});
  }

  static bool PauseEnds(const Span& span, std::int64_t utcMs) {
    // A single poll tells no period yet: a slow one would end every span.
    if (span.polls < 2) return false;
    return IsPause(utcMs - span.lastUtcMs,
                   UsualInterval(span.firstUtcMs, span.lastUtcMs, span.polls));
  }

  // Rows that must reach the file before Record returns.
  bool HasEagerRows() const {
    if (!changes.empty() || salesWritten < sales.size()) return true;
    if (currentRun && currentRun->dbId == 0) return true;
    return std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.dbId == 0; });
  }

  // Updates that may wait up to flushIntervalMs.
  bool HasLazyRows() const {
    return !dirtyTitles.empty() ||
           std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.dirty; });
  }

  void KeepWithinBounds() {
    if (changes.size() > options.maxPendingChanges) MergeWaitingChanges();
    if (changes.size() > options.maxPendingChanges) {
      const std::size_t excess = changes.size() - options.maxPendingChanges;
      changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(excess));
      mergedChanges += excess;
    }
    while (spans.size() > options.maxPendingSpans && spans.size() > 1) {
      spans.pop_front();
      ++droppedSpans;
    }
  }

  // One net change per run and SKU, from the first waiting stock to the last:
  // the ledger still ends at every SKU's true stock, with fewer steps.
  void MergeWaitingChanges() {
    std::vector<Change> merged;
    std::unordered_map<std::string, std::size_t> slot;
    for (Change& change : changes) {
      std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(change.run.get()));
      key += '\0';
      key += change.change.id;
      const auto found = slot.find(key);
      if (found == slot.end()) {
        slot.emplace(std::move(key), merged.size());
        merged.push_back(std::move(change));
        continue;
      }
      Change& net = merged[found->second];
      net.change.after = change.change.after;
      net.change.name = std::move(change.change.name);
      net.utcMs = change.utcMs;
      net.networkTime = change.networkTime;
    }
    std::vector<Change> kept;
    for (Change& net : merged) {
      const auto& before = net.change.before;
      const auto& after = net.change.after;
      if (!before && !after) continue;
      if (!before) {
        net.change.kind = ChangeKind::kAppeared;
      } else if (!after) {
        net.change.kind = ChangeKind::kGone;
      } else if (*after < *before) {
        net.change.kind = ChangeKind::kSale;
      } else if (*after > *before) {
        net.change.kind = ChangeKind::kRestock;
      } else {
        continue;
      }
      kept.push_back(std::move(net));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Change& a, const Change& b) { return a.utcMs < b.utcMs; });
    mergedChanges += changes.size() - kept.size();
    changes = std::move(kept);
  }

  // ---- Writing ---------------------------------------------------------------

  std::int64_t Now() const { return options.clockMs(); }

  // Writes every waiting row in one transaction. Without `force` a recent
  // failure makes it wait for the retry interval. True when written.
  bool Write(bool force, int busyTimeoutMs = 0) {
    const std::int64_t now = Now();
    if (!force && now < nextAttemptMs) return false;
    // A file deleted or moved aside under an open connection (by the user,
    // or by another instance that found it damaged) would swallow every row
    // without a trace: go on in the file at the name instead.
    if (database.open() && database.FileHasMoved()) CloseDatabase(/*checkpoint=*/false);
    const bool longerWait = busyTimeoutMs > options.busyTimeoutMs;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Opening may have to wait for another instance creating the file.
      if (!database.open() && !OpenDatabase(longerWait ? busyTimeoutMs : options.busyTimeoutMs)) {
        break;
      }
      assignedIds.clear();
      newSkuKeys.clear();
      if (longerWait) database.SetBusyTimeout(busyTimeoutMs);
      const sqlite::Status status = WriteWaitingRows();
      if (longerWait && database.open()) database.SetBusyTimeout(options.busyTimeoutMs);
      if (status.ok()) {
        Written(now);
        return true;
      }
      // Ids handed out inside the rolled-back transaction mean nothing.
      for (std::int64_t* id : assignedIds) *id = 0;
      for (const SkuKey& key : newSkuKeys) skuIds.erase(key);
      lastError = "cannot write " + Utf8Path(path) + ": " + status.message;
      if (!status.corrupt() || !ConfirmDamageAndMoveAside()) break;
      // The damaged file is out of the way: start the new one at once.
    }
    nextAttemptMs = now + options.retryIntervalMs;
    return false;
  }

  void Written(std::int64_t now) {
    changes.clear();
    salesWritten = sales.size();
    for (const RunPtr& run : dirtyTitles) run->titleDirty = false;
    dirtyTitles.clear();
    for (Span& span : spans) span.dirty = false;
    while (spans.size() > 1) spans.pop_front();
    lastWriteMs = now;
    lastError.clear();
  }

  sqlite::Status WriteWaitingRows() {
    // A commit that carries a row (a change, a sales row, a run, a new span)
    // waits until the log is on the disk. One that only moves counts on does
    // not: a poll in which nothing happened never waits for the disk, and
    // those counts, handed to the system at once, survive a crash of the
    // program; only a power cut can lose the ones written since the last
    // synced commit or checkpoint.
    const bool durable = HasEagerRows();
    if (durable != syncedCommits) {
      const sqlite::Status status = database.Execute(
          durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
      if (!status.ok()) return status;
      syncedCommits = durable;
    }
    sqlite::Transaction transaction(database);
    if (!transaction.status().ok()) return transaction.status();
    sqlite::Status status;
    for (Span& span : spans) {
      if (!WriteSpan(span, status)) return status;
    }
    if (!WriteChanges(status)) return status;
    for (std::size_t i = salesWritten; i < sales.size(); ++i) {
      if (!WriteSale(sales[i], status)) return status;
    }
    if (currentRun && !EnsureRun(currentRun, status)) return status;
    for (const RunPtr& run : dirtyTitles) {
      if (run->dbId == 0) continue;  // inserted above with its title
      sqlite::Statement& update = statements->updateTitle;
      update.Reset();
      update.BindInt64(1, run->dbId);
      BindGbk(update, 2, run->title);
      if (!Execute(update, status)) return status;
    }
    return transaction.Commit();
  }

  // Runs a statement that returns no rows; false with `status` on failure.
  static bool Execute(sqlite::Statement& statement, sqlite::Status& status) {
    status = statement.Run();
    return status.ok();
  }

  bool Assign(std::int64_t& id) {
    id = database.LastInsertRowId();
    assignedIds.push_back(&id);
    return true;
  }

  bool EnsureInstance(sqlite::Status& status) {
    if (instanceDbId != 0) return true;
    sqlite::Statement& insert = statements->insertInstance;
    insert.Reset();
    insert.BindInt64(1, instance.startedUtcMs);
    insert.BindText(2, instance.hostName);
    insert.BindInt64(3, instance.processId);
    insert.BindText(4, Utf8Path(instance.recordFile));
    return Execute(insert, status) && Assign(instanceDbId);
  }

  bool EnsureRun(const RunPtr& run, sqlite::Status& status) {
    if (run->dbId != 0) return true;
    if (!EnsureInstance(status)) return false;
    sqlite::Statement& insert = statements->insertRun;
    insert.Reset();
    insert.BindInt64(1, instanceDbId);
    insert.BindInt64(2, run->startedUtcMs);
    insert.BindText(3, ModeName(run->mode));
    BindGbk(insert, 4, run->url);
    BindGbk(insert, 5, run->title);
    return Execute(insert, status) && Assign(run->dbId);
  }

  bool WriteSpan(Span& span, sqlite::Status& status) {
    if (span.dbId != 0 && !span.dirty) return true;
    if (!EnsureRun(span.run, status)) return false;
    if (span.dbId != 0) {
      sqlite::Statement& update = statements->updateSpan;
      update.Reset();
      update.BindInt64(1, span.dbId);
      update.BindInt64(2, span.lastUtcMs);
      update.BindInt64(3, span.polls);
      update.BindInt64(4, span.durationMs);
      return Execute(update, status);
    }
    sqlite::Statement& insert = statements->insertSpan;
    insert.Reset();
    insert.BindInt64(1, span.run->dbId);
    insert.BindInt64(2, span.firstUtcMs);
    insert.BindInt64(3, span.lastUtcMs);
    insert.BindInt64(4, span.polls);
    insert.BindInt64(5, span.complete ? 1 : 0);
    BindGbk(insert, 6, span.outcome);
    insert.BindInt64(7, span.durationMs);
    return Execute(insert, status) && Assign(span.dbId);
  }

  // The skus row of an identifier and name, made when missing.
  bool SkuId(const SkuChange& change, std::int64_t& id, sqlite::Status& status) {
    const auto found = skuIds.find(SkuKeyView{change.id, change.name});
    if (found != skuIds.end()) {
      id = found->second;
      return true;
    }
    // Another instance may have made it already.
    sqlite::Statement& find = statements->findSku;
    find.Reset();
    BindGbk(find, 1, change.id);
    BindGbk(find, 2, change.name);
    const sqlite::Step step = find.Next();
    if (step == sqlite::Step::kError) {
      status = find.error();
      return false;
    }
    if (step == sqlite::Step::kRow) {
      id = find.ColumnInt64(0);
    } else {
      sqlite::Statement& insert = statements->insertSku;
      insert.Reset();
      BindGbk(insert, 1, change.id);
      BindGbk(insert, 2, change.name);
      if (!Execute(insert, status)) return false;
      id = database.LastInsertRowId();
    }
    find.Reset();
    skuIds.emplace(SkuKey{change.id, change.name}, id);
    newSkuKeys.push_back({change.id, change.name});
    return true;
  }

  // Binds one change as parameters first + 1 to first + 7.
  bool BindChange(sqlite::Statement& insert, int first, const Change& change,
                  sqlite::Status& status) {
    if (!EnsureRun(change.run, status)) return false;
    std::int64_t skuId = 0;
    if (!SkuId(change.change, skuId, status)) return false;
    insert.BindInt64(first + 1, change.run->dbId);
    insert.BindInt64(first + 2, change.utcMs);
    if (change.networkTime) insert.BindDouble(first + 3, *change.networkTime);
    insert.BindInt64(first + 4, skuId);
    insert.BindInt64(first + 5, static_cast<int>(change.change.kind));
    if (change.change.before) insert.BindDouble(first + 6, *change.change.before);
    if (change.change.after) insert.BindDouble(first + 7, *change.change.after);
    return true;
  }

  // Many changes go kChangesPerInsert to a statement: one statement's run
  // costs about as much as its rows, and a run's first poll or a restock of
  // everything brings thousands.
  bool WriteChanges(sqlite::Status& status) {
    std::size_t next = 0;
    for (; next + kChangesPerInsert <= changes.size(); next += kChangesPerInsert) {
      sqlite::Statement& insert = statements->insertChanges;
      insert.Reset();
      for (int i = 0; i < kChangesPerInsert; ++i) {
        if (!BindChange(insert, i * 7, changes[next + static_cast<std::size_t>(i)], status)) {
          return false;
        }
      }
      if (!Execute(insert, status)) return false;
    }
    for (; next < changes.size(); ++next) {
      sqlite::Statement& insert = statements->insertChange;
      insert.Reset();
      if (!BindChange(insert, 0, changes[next], status) || !Execute(insert, status)) return false;
    }
    return true;
  }

  bool WriteSale(const Sale& sale, sqlite::Status& status) {
    if (!EnsureInstance(status) || !EnsureRun(sale.run, status)) return false;
    sqlite::Statement& insert = statements->insertSale;
    insert.Reset();
    insert.BindInt64(1, instanceDbId);
    insert.BindInt64(2, sale.run->dbId);
    insert.BindInt64(3, sale.index);
    insert.BindInt64(4, sale.utcMs);
    insert.BindDouble(5, sale.networkTime);
    BindGbk(insert, 6, sale.time);
    BindGbk(insert, 7, sale.figure);
    return Execute(insert, status);
  }

  // ---- Opening ---------------------------------------------------------------

  bool OpenDatabase(int busyTimeoutMs) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      sqlite::Status status;
      sqlite::Database opened = sqlite::Database::Open(
          path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, &status);
      if (!opened.open()) {
        lastError = "cannot open " + Utf8Path(path) + ": " + status.message;
        return false;
      }
      // Until the file proved sound, closing must not write to it: a
      // checkpoint would carry a damaged -wal into the file it may have to
      // move aside unchanged.
      sqlite3_db_config(opened.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      opened.SetBusyTimeout(busyTimeoutMs);
      SchemaState state = InspectSchema(opened, &status);
      if (!status.ok() && !status.corrupt()) {
        lastError = "cannot read " + Utf8Path(path) + ": " + status.message;
        return false;
      }
      if (opened.ReadOnly()) {
        lastError = "cannot write " + Utf8Path(path) + ": the file or its folder is read-only";
        return false;
      }
      if (state == SchemaState::kNewer) {
        lastError = Utf8Path(path) + " was written by a newer version of the program; left alone";
        return false;
      }
      if (state == SchemaState::kEmpty) {
        status = CreateSchemaWhenFree(opened, state, busyTimeoutMs);
        if (!status.ok() && !status.corrupt()) {
          lastError = "cannot create " + Utf8Path(path) + ": " + status.message;
          return false;
        }
      }
      if (status.corrupt() || state == SchemaState::kForeign) {
        opened.Close();
        lastError = Utf8Path(path) + " is not a sound ledger: " +
                    (status.ok() ? std::string("unexpected tables") : status.message);
        if (!MoveAside()) return false;
        continue;
      }
      if (!Prepare(opened, status)) {
        lastError = "cannot prepare " + Utf8Path(path) + ": " + status.message;
        return false;
      }
      return true;
    }
    return false;
  }

  // CreateSchema, tried again while another instance holds the file for a
  // moment: switching a new file to WAL needs it alone, and SQLite answers
  // "busy" at once rather than wait when two connections ask together.
  sqlite::Status CreateSchemaWhenFree(sqlite::Database& opened, SchemaState& state,
                                      int busyTimeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;) {
      sqlite::Status status = CreateSchema(opened, state);
      if (!status.busy() || std::chrono::steady_clock::now() >= deadline) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      state = InspectSchema(opened, &status);
      if (!status.ok() && !status.busy()) return status;
      if (status.ok() && state != SchemaState::kEmpty) return status;
    }
  }

  sqlite::Status CreateSchema(sqlite::Database& opened, SchemaState& state) {
    // WAL is a property of the file; it cannot be switched inside a
    // transaction.
    sqlite::Status status = opened.Execute("PRAGMA journal_mode = WAL");
    if (!status.ok()) return status;
    sqlite::Transaction transaction(opened);
    if (!transaction.status().ok()) return transaction.status();
    // Another instance may have made the schema while this one waited.
    state = InspectSchema(opened, &status);
    if (!status.ok() || state != SchemaState::kEmpty) return status;
    status = opened.Execute(kCreateSchema);
    if (!status.ok()) return status;
    status = opened.Execute("PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kSchemaVersion));
    if (!status.ok()) return status;
    sqlite::Statement meta = opened.Prepare(
        "INSERT INTO meta (name, value) VALUES ('ledger_id', ?1), ('created_utc_ms', ?2)",
        &status);
    if (!status.ok()) return status;
    meta.BindText(1, NewLedgerId());
    meta.BindInt64(2, std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
    status = meta.Run();
    if (!status.ok()) return status;
    status = transaction.Commit();
    if (status.ok()) state = SchemaState::kCurrent;
    return status;
  }

  bool Prepare(sqlite::Database& opened, sqlite::Status& status) {
    status = opened.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
    if (!status.ok()) return false;
    const std::string ledgerId = opened.QueryText(
        "SELECT value FROM meta WHERE name = 'ledger_id'", &status);
    if (!status.ok()) return false;

    auto prepared = std::make_unique<Statements>();
    const std::string oneChange = InsertChangesSql(1);
    const std::string manyChanges = InsertChangesSql(kChangesPerInsert);
    const std::pair<sqlite::Statement*, std::string_view> sql[] = {
        {&prepared->insertInstance,
         "INSERT INTO instances (started_utc_ms, host, pid, record_file) VALUES (?1, ?2, ?3, ?4)"},
        {&prepared->insertRun,
         "INSERT INTO runs (instance_id, started_utc_ms, mode, url, title, first_change_id)"
         " VALUES (?1, ?2, ?3, ?4, ?5, (SELECT coalesce(max(id), 0) + 1 FROM changes))"},
        {&prepared->updateTitle, "UPDATE runs SET title = ?2 WHERE id = ?1"},
        {&prepared->insertSpan,
         "INSERT INTO spans (run_id, first_utc_ms, last_utc_ms, polls, complete, outcome,"
         " duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {&prepared->updateSpan,
         "UPDATE spans SET last_utc_ms = ?2, polls = ?3, duration_ms = ?4 WHERE id = ?1"},
        {&prepared->findSku, "SELECT id FROM skus WHERE sku = ?1 AND name = ?2"},
        {&prepared->insertSku, "INSERT INTO skus (sku, name) VALUES (?1, ?2)"},
        {&prepared->insertChange, oneChange},
        {&prepared->insertChanges, manyChanges},
        // A row already there (a commit that went through although it
        // reported a failure) is kept, not doubled.
        {&prepared->insertSale,
         "INSERT INTO sales (instance_id, run_id, row_index, utc_ms, network_time, time_text,"
         " figure) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
         " ON CONFLICT (instance_id, row_index) DO NOTHING"},
    };
    for (const auto& [statement, text] : sql) {
      *statement = opened.Prepare(text, &status);
      if (!status.ok()) return false;
    }

    // The file proved sound: closing may fold the -wal back in again.
    sqlite3_db_config(opened.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (ledgerId != knownLedgerId) {
      // A file this ledger never wrote (a new one after a damaged file was
      // moved aside, or one put in its place): nothing written before is in
      // it.
      if (!knownLedgerId.empty() || ledgerId.empty()) ForgetWrittenRows();
      knownLedgerId = ledgerId;
    }
    CloseDatabase(/*checkpoint=*/false);
    database = std::move(opened);
    statements = std::move(prepared);
    syncedCommits = true;
    return true;
  }

  // Makes every row of this instance that matters to a new file waiting
  // again: the instance, every run still referred to, the current span, all
  // sales rows, and the current run's stock as appeared (the changes waiting
  // for that run are folded into it).
  void ForgetWrittenRows() {
    instanceDbId = 0;
    skuIds.clear();
    salesWritten = 0;
    auto forget = [](const RunPtr& run) { run->dbId = 0; };
    for (Span& span : spans) {
      span.dbId = 0;
      span.dirty = true;
      forget(span.run);
    }
    for (const Change& change : changes) forget(change.run);
    for (const Sale& sale : sales) forget(sale.run);
    if (!currentRun) return;
    forget(currentRun);
    std::erase_if(changes, [this](const Change& c) { return c.run == currentRun; });
    for (const SkuChange& sku : currentRun->stock.last()) {
      changes.push_back({currentRun, currentRun->lastCompleteUtcMs, std::nullopt, sku});
    }
  }

  void CloseDatabase(bool checkpoint) {
    statements.reset();
    if (database.open() && !checkpoint) {
      sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    database.Close();
  }

  // After a write reported damage: a fresh connection checks the file; only
  // a file that fails the check is moved aside (a damaged page read through a
  // stale cache is not worth a new ledger). True when moved.
  bool ConfirmDamageAndMoveAside() {
    CloseDatabase(/*checkpoint=*/false);
    sqlite::Status status;
    {
      sqlite::Database probe = sqlite::Database::Open(
          path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &status);
      if (!probe.open()) return false;
      sqlite3_db_config(probe.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      probe.SetBusyTimeout(options.busyTimeoutMs);
      const std::string verdict = probe.QueryText("PRAGMA quick_check(1)", &status);
      if (status.ok() && verdict == "ok") return false;
      if (!status.ok() && !status.corrupt()) return false;
    }
    return MoveAside();
  }

  // Renames the file, its -wal first, then its -shm, then itself, to
  // <stem>-damaged-<UTC stamp>[-n]<extension>, never over an existing name.
  // The -wal goes first: a new ledger must never meet the old one's log.
  bool MoveAside() {
    CloseDatabase(/*checkpoint=*/false);
    const std::string stamp = UtcStamp();
    std::error_code error;
    for (int n = 1;; ++n) {
      std::string name = path.stem().string() + "-damaged-" + stamp;
      if (n > 1) name += "-" + std::to_string(n);
      const std::filesystem::path target = path.parent_path() / (name + path.extension().string());
      if (std::filesystem::exists(WithSuffix(target, "-wal"), error) ||
          std::filesystem::exists(WithSuffix(target, "-shm"), error)) {
        continue;
      }
      // The name is claimed by a link to the file, which never replaces
      // one: another instance moving the same file aside in the same second
      // takes the next name instead of overwriting this one.
      std::filesystem::create_hard_link(path, target, error);
      if (error == std::errc::file_exists) continue;
      const bool linked = !error;
      if (!linked && std::filesystem::exists(target, error)) continue;
      for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path companion = WithSuffix(path, suffix);
        if (!std::filesystem::exists(companion, error)) continue;
        std::filesystem::rename(companion, WithSuffix(target, suffix), error);
        if (error) break;
      }
      // Without hard links (some file systems) a rename after the check
      // above has to do.
      if (!error) {
        if (linked) {
          std::filesystem::remove(path, error);
        } else {
          std::filesystem::rename(path, target, error);
        }
      }
      if (error) {
        lastError += "; cannot move it aside: " + error.message();
        return false;
      }
      movedAside = target;
      return true;
    }
  }

  // ---- State -----------------------------------------------------------------

  const std::filesystem::path path;
  const InstanceInfo instance;
  LedgerOptions options;

  sqlite::Database database;
  std::unique_ptr<Statements> statements;  // destroyed before the database
  // Whether the connection runs with synchronous=FULL (else NORMAL).
  bool syncedCommits = true;
  std::string knownLedgerId;

  std::int64_t instanceDbId = 0;
  RunPtr currentRun;
  // Spans not yet written or counted further since; the back one is the
  // current span, kept after it is written.
  std::deque<Span> spans;
  std::vector<Change> changes;
  // Every sales row of the instance; the first salesWritten are in the file.
  std::vector<Sale> sales;
  std::size_t salesWritten = 0;
  std::vector<RunPtr> dirtyTitles;
  std::unordered_map<SkuKey, std::int64_t, SkuKeyHash, SkuKeyEqual> skuIds;

  // Undo lists of the write in progress.
  std::vector<std::int64_t*> assignedIds;
  std::vector<SkuKey> newSkuKeys;
  std::vector<SkuChange> scratch;

  std::int64_t lastWriteMs = 0;
  std::int64_t nextAttemptMs = 0;
  std::string lastError;
  std::uint64_t mergedChanges = 0;
  std::uint64_t droppedSpans = 0;
  std::filesystem::path movedAside;
};

Ledger::Ledger(std::filesystem::path file, InstanceInfo instance, LedgerOptions options)
    : state_(std::make_unique<State>(std::move(file), std::move(instance), std::move(options))) {}

Ledger::~Ledger() { Flush(std::chrono::seconds(1)); }

void Ledger::Record(const PollRecord& poll) noexcept {
  std::lock_guard lock(mutex_);
  try {
    state_->Record(poll);
  } catch (...) {
    // Only allocation can throw here; the poll goes on regardless.
    state_->lastError = "out of memory";
  }
}

bool Ledger::Flush(std::chrono::milliseconds busyWait) noexcept {
  std::lock_guard lock(mutex_);
  try {
    if (!state_->HasEagerRows() && !state_->HasLazyRows()) return true;
    return state_->Write(/*force=*/true, static_cast<int>(busyWait.count()));
  } catch (...) {
    state_->lastError = "out of memory";
    return false;
  }
}

bool Ledger::Close(std::chrono::milliseconds busyWait) noexcept {
  const bool flushed = Flush(busyWait);
  std::lock_guard lock(mutex_);
  state_->CloseDatabase(/*checkpoint=*/true);
  return flushed;
}

LedgerStatus Ledger::Status() const {
  std::lock_guard lock(mutex_);
  LedgerStatus status;
  status.open = state_->database.open() && state_->lastError.empty();
  status.lastError = state_->lastError;
  status.pendingChanges = state_->changes.size();
  status.pendingSalesRows = state_->sales.size() - state_->salesWritten;
  status.pendingSpans = static_cast<std::size_t>(
      std::count_if(state_->spans.begin(), state_->spans.end(),
                    [](const State::Span& span) { return span.dbId == 0 || span.dirty; }));
  status.mergedChanges = state_->mergedChanges;
  status.droppedSpans = state_->droppedSpans;
  status.movedAside = state_->movedAside;
  return status;
}

std::int64_t Ledger::InstanceId() const {
  std::lock_guard lock(mutex_);
  return state_->instanceDbId;
}

std::optional<LiveSpan> Ledger::CurrentSpan() const {
  std::lock_guard lock(mutex_);
  if (state_->spans.empty()) return std::nullopt;
  const State::Span& span = state_->spans.back();
  return LiveSpan{span.run->dbId, span.dbId,     span.firstUtcMs, span.lastUtcMs,
                  span.polls,     span.complete, span.outcome};
}

}  // namespace velmora::ledger
