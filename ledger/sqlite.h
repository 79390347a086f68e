// A small owner of SQLite's C handles: one connection, its prepared
// statements and its transactions. Nothing here throws; every failure comes
// back as a Status holding SQLite's extended result code and its message.
//
// A Statement must not outlive the Database it was prepared on; a Database
// finalizes nothing for its statements, so destroy them first (members in
// reverse order of declaration do this naturally).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::ledger::sqlite {

// The result of one SQLite call. ok() for SQLITE_OK, SQLITE_ROW and
// SQLITE_DONE; anything else carries the code and SQLite's message.
struct Status {
  int code = SQLITE_OK;
  std::string message;

  [[nodiscard]] bool ok() const {
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE;
  }
  // The primary code (SQLITE_BUSY for SQLITE_BUSY_SNAPSHOT, ...).
  [[nodiscard]] int primary() const { return code & 0xff; }
  // SQLITE_CORRUPT or SQLITE_NOTADB: the file is not a sound database.
  [[nodiscard]] bool corrupt() const {
    return primary() == SQLITE_CORRUPT || primary() == SQLITE_NOTADB;
  }
  // SQLITE_BUSY or SQLITE_LOCKED: someone else holds the lock right now.
  [[nodiscard]] bool busy() const {
    return primary() == SQLITE_BUSY || primary() == SQLITE_LOCKED;
  }
};

// What one step of a statement gave.
enum class Step { kRow, kDone, kError };

class Statement {
 public:
  Statement() = default;

  [[nodiscard]] bool valid() const { return handle_ != nullptr; }

  // Binders take 1-based parameter indexes, as SQLite does. Text and blobs
  // are copied (SQLITE_TRANSIENT) so the caller's buffer may go at once.
  // Each returns false (and keeps the error for error()) when SQLite refuses.
  bool BindInt64(int index, std::int64_t value);
  bool BindDouble(int index, double value);
  bool BindText(int index, std::string_view utf8);
  bool BindBlob(int index, std::string_view bytes);
  bool BindNull(int index);

  // One step. kError leaves the code and message in error(); the statement
  // must then be reset before it runs again.
  Step Next();
  // Steps until done, for statements that return no rows. ok() on success.
  Status Run();

  // Column readers take 0-based column indexes. Text and blob views stay
  // valid until the next step, reset or read of the same column as another
  // type.
  [[nodiscard]] int ColumnType(int column) const;  // SQLITE_INTEGER, ...
  [[nodiscard]] bool ColumnIsNull(int column) const;
  [[nodiscard]] std::int64_t ColumnInt64(int column) const;
  [[nodiscard]] double ColumnDouble(int column) const;
  [[nodiscard]] std::string_view ColumnText(int column) const;
  [[nodiscard]] std::string_view ColumnBlob(int column) const;

  // Makes the statement ready to run again and clears every binding.
  void Reset();

  [[nodiscard]] const Status& error() const { return error_; }

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3_stmt* handle, sqlite3* connection)
      : handle_(handle), connection_(connection) {}
  bool Check(int code);

  std::unique_ptr<sqlite3_stmt, Finalizer> handle_;
  sqlite3* connection_ = nullptr;
  Status error_;
};

class Database {
 public:
  Database() = default;

  // Opens `path` with the sqlite3_open_v2 flags (SQLITE_OPEN_READWRITE |
  // SQLITE_OPEN_CREATE, say). On failure the returned Database is closed and
  // `status` says why; `status` may be null.
  static Database Open(const std::filesystem::path& path, int flags, Status* status);

  [[nodiscard]] bool open() const { return handle_ != nullptr; }
  [[nodiscard]] sqlite3* handle() const { return handle_.get(); }

  // Closes the connection now; a no-op when closed. Every Statement prepared
  // on it must be gone.
  void Close() { handle_.reset(); }

  // Runs one or more statements that return no rows ("PRAGMA ...; CREATE
  // ...").
  Status Execute(std::string_view sql);
  // A prepared statement; invalid with `status` set on failure.
  Statement Prepare(std::string_view sql, Status* status);

  // The first column of the first row of `sql` as an integer or a text;
  // `status` (may be null) says whether the query ran. Empty/0 for no row.
  std::int64_t QueryInt64(std::string_view sql, Status* status);
  std::string QueryText(std::string_view sql, Status* status);

  // How long a statement waits for another connection's lock before it
  // gives up with SQLITE_BUSY.
  void SetBusyTimeout(int milliseconds);

  // Whether the file was opened without write access (a read-only file or
  // folder, or SQLITE_OPEN_READONLY).
  [[nodiscard]] bool ReadOnly() const;
  // True outside a transaction.
  [[nodiscard]] bool AutoCommit() const;
  // Whether the open file is no longer the one at its name: deleted, or
  // renamed away (and perhaps another file put at the name).
  [[nodiscard]] bool FileHasMoved() const;
  [[nodiscard]] std::int64_t LastInsertRowId() const;

  // The connection's most recent error as a Status.
  [[nodiscard]] Status LastError() const;

 private:
  struct Closer {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
  };
  explicit Database(sqlite3* handle) : handle_(handle) {}

  std::unique_ptr<sqlite3, Closer> handle_;
};

// One transaction on a Database, rolled back when the guard goes without a
// successful Commit (an early return, a failed step). The Database must
// outlive the guard.
class Transaction {
 public:
  // BEGIN IMMEDIATE: takes the write lock at once (waiting up to the busy
  // time-out), so a later write in the transaction can never fail on a lock
  // another writer took meanwhile. Check status() before writing.
  explicit Transaction(Database& database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  [[nodiscard]] const Status& status() const { return status_; }
  // COMMIT. On failure the guard still rolls back what is left.
  Status Commit();

 private:
  Database& database_;
  Status status_;
  bool active_ = false;
};

}  // namespace velmora::ledger::sqlite
