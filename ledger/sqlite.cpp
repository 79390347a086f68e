/*
 * Wraps SQLite's C calls so that each failure becomes a Status, built in StatusOf from the result
 * code and, when it fits, the connection's message. A Statement keeps a raw pointer to the
 * connection that prepared it, for those messages, and keeps its latest failure in error_.
 * Database::Open turns on extended result codes, which Status::busy() and corrupt() take apart
 * again. Transaction begins with BEGIN IMMEDIATE, and its destructor rolls back only when a COMMIT
 * has not succeeded and SQLite still reports an open transaction.
 */
#include "ledger/sqlite.h"

#include <climits>

namespace velmora::ledger::sqlite {
namespace {

// SQLite takes lengths as int; a longer text is refused rather than cut.
bool FitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// OK, ROW and DONE get no message. For any other code, the message comes from sqlite3_errmsg only
// when the connection's own last extended code is this one; otherwise it is the generic
// sqlite3_errstr text. An SQLITE_TOOBIG made up here, with no connection, gets the generic text.
Status StatusOf(int code, sqlite3* connection) {
  Status status;
  status.code = code;
  if (!status.ok()) {
    // The connection's message belongs to its last call; fall back to the
    // generic text when there is no connection or it speaks of another code.
    const bool matches = connection != nullptr && sqlite3_extended_errcode(connection) == code;
    status.message = matches ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
  }
  return status;
}

}  // namespace

// Success leaves error_ as it was, so error() keeps showing the last failure until Reset clears
// it.
bool Statement::Check(int code) {
  if (code == SQLITE_OK) return true;
  error_ = StatusOf(code, connection_);
  return false;
}

bool Statement::BindInt64(int index, std::int64_t value) {
  return Check(sqlite3_bind_int64(handle_.get(), index, value));
}

bool Statement::BindDouble(int index, double value) {
  return Check(sqlite3_bind_double(handle_.get(), index, value));
}

bool Statement::BindText(int index, std::string_view utf8) {
  // The size is checked before the call, and a refused size goes through Check like any error
  // SQLite itself would report.
  if (!FitsInt(utf8.size())) return Check(SQLITE_TOOBIG);
  return Check(sqlite3_bind_text(handle_.get(), index, utf8.data(),
                                 static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

bool Statement::BindBlob(int index, std::string_view bytes) {
  if (!FitsInt(bytes.size())) return Check(SQLITE_TOOBIG);
  // A zero-length blob still needs a non-null pointer, or SQLite binds NULL.
  static constexpr char kNothing = 0;
  return Check(sqlite3_bind_blob(handle_.get(), index,
                                 bytes.empty() ? &kNothing : bytes.data(),
                                 static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}

bool Statement::BindNull(int index) { return Check(sqlite3_bind_null(handle_.get(), index)); }

// A row or the end of the statement leaves error_ untouched.
Step Statement::Next() {
  const int code = sqlite3_step(handle_.get());
  if (code == SQLITE_ROW) return Step::kRow;
  if (code == SQLITE_DONE) return Step::kDone;
  // Statements from sqlite3_prepare_v3 return the extended code themselves.
  error_ = StatusOf(code, connection_);
  return Step::kError;
}

// Rows are stepped over and thrown away, so a statement that does return rows still runs to its
// end.
Status Statement::Run() {
  for (;;) {
    switch (Next()) {
      case Step::kRow: continue;
      case Step::kDone: return {};
      case Step::kError: return error_;
    }
  }
}

int Statement::ColumnType(int column) const { return sqlite3_column_type(handle_.get(), column); }

bool Statement::ColumnIsNull(int column) const { return ColumnType(column) == SQLITE_NULL; }

std::int64_t Statement::ColumnInt64(int column) const {
  return sqlite3_column_int64(handle_.get(), column);
}

double Statement::ColumnDouble(int column) const {
  return sqlite3_column_double(handle_.get(), column);
}

std::string_view Statement::ColumnText(int column) const {
  const auto* text = sqlite3_column_text(handle_.get(), column);
  const int size = sqlite3_column_bytes(handle_.get(), column);
  // A NULL and an empty text both come back as the empty view. The text is fetched before its byte
  // count, the order SQLite asks for.
  if (text == nullptr || size <= 0) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::string_view Statement::ColumnBlob(int column) const {
  const void* bytes = sqlite3_column_blob(handle_.get(), column);
  const int size = sqlite3_column_bytes(handle_.get(), column);
  if (bytes == nullptr || size <= 0) return {};
  return {static_cast<const char*>(bytes), static_cast<std::size_t>(size)};
}

// The code sqlite3_reset returns only repeats the last step's error, so it is dropped, and error_
// starts again empty.
void Statement::Reset() {
  sqlite3_reset(handle_.get());
  sqlite3_clear_bindings(handle_.get());
  error_ = {};
}

Database Database::Open(const std::filesystem::path& path, int flags, Status* status) {
  sqlite3* handle = nullptr;
  // SQLite takes file names as UTF-8 on every platform.
  const std::u8string name = path.u8string();
  const std::string utf8(name.begin(), name.end());
  const int code = sqlite3_open_v2(utf8.c_str(), &handle, flags, nullptr);
  // The handle is wrapped before the code is checked: a failed open can still allocate a
  // connection, which is closed when this local goes out of scope.
  Database database(handle);
  if (code != SQLITE_OK) {
    const Status failed = StatusOf(handle != nullptr ? sqlite3_extended_errcode(handle) : code,
                                   handle);
    if (status != nullptr) *status = failed;
    return Database();
  }
  // Extended codes tell SQLITE_BUSY_SNAPSHOT from SQLITE_BUSY and a read-only
  // file from a read-only connection.
  sqlite3_extended_result_codes(handle, 1);
  if (status != nullptr) *status = {};
  return database;
}

Status Database::Execute(std::string_view sql) {
  // sqlite3_exec needs a null-terminated string, and a string_view gives no such promise.
  const std::string copy(sql);
  return StatusOf(sqlite3_exec(handle_.get(), copy.c_str(), nullptr, nullptr, nullptr),
                  handle_.get());
}

Statement Database::Prepare(std::string_view sql, Status* status) {
  sqlite3_stmt* handle = nullptr;
  if (!FitsInt(sql.size())) {
    if (status != nullptr) *status = StatusOf(SQLITE_TOOBIG, nullptr);
    return {};
  }
  // Only the first statement in `sql` is prepared; any text after it is ignored, as no tail
  // pointer is asked for.
  const int code = sqlite3_prepare_v3(handle_.get(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(handle);
    if (status != nullptr) *status = StatusOf(sqlite3_extended_errcode(handle_.get()), handle_.get());
    return {};
  }
  if (status != nullptr) *status = {};
  return Statement(handle, handle_.get());
}

std::int64_t Database::QueryInt64(std::string_view sql, Status* status) {
  Statement statement = Prepare(sql, status);
  if (!statement.valid()) return 0;
  const Step step = statement.Next();
  // A query that yields no row gives 0 with an ok status, the same as a row holding 0.
  if (status != nullptr) *status = step == Step::kError ? statement.error() : Status{};
  return step == Step::kRow ? statement.ColumnInt64(0) : 0;
}

std::string Database::QueryText(std::string_view sql, Status* status) {
  Statement statement = Prepare(sql, status);
  if (!statement.valid()) return {};
  const Step step = statement.Next();
  if (status != nullptr) *status = step == Step::kError ? statement.error() : Status{};
  return step == Step::kRow ? std::string(statement.ColumnText(0)) : std::string();
}

void Database::SetBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(handle_.get(), milliseconds);
}

bool Database::FileHasMoved() const {
  int moved = 0;
  // When the file layer cannot answer, the file is treated as not moved.
  if (sqlite3_file_control(handle_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
    return false;
  }
  return moved != 0;
}

// sqlite3_db_readonly gives -1 when there is no "main" database, so only 1 counts as read-only.
bool Database::ReadOnly() const { return sqlite3_db_readonly(handle_.get(), "main") == 1; }

bool Database::AutoCommit() const { return sqlite3_get_autocommit(handle_.get()) != 0; }

std::int64_t Database::LastInsertRowId() const { return sqlite3_last_insert_rowid(handle_.get()); }

Status Database::LastError() const {
  return StatusOf(sqlite3_extended_errcode(handle_.get()), handle_.get());
}

Transaction::Transaction(Database& database) : database_(database) {
  // When BEGIN fails, active_ stays false: Commit then returns BEGIN's failure, and the destructor
  // does nothing.
  status_ = database_.Execute("BEGIN IMMEDIATE");
  active_ = status_.ok();
}

Transaction::~Transaction() {
  // A failed COMMIT may or may not have ended the transaction (SQLite rolls
  // back by itself on some errors); roll back only what is still open.
  if (active_ && !database_.AutoCommit()) database_.Execute("ROLLBACK");
}

Status Transaction::Commit() {
  if (!active_) return status_;
  Status status = database_.Execute("COMMIT");
  // After a failed COMMIT active_ stays true, so the destructor still rolls back whatever is left
  // open.
  if (status.ok()) active_ = false;
  return status;
}

}  // namespace velmora::ledger::sqlite
