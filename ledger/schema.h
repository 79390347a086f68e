// The ledger's tables, how a file is recognised as a ledger, and how GBK
// texts are stored in it.
#pragma once

#include <string_view>

#include "ledger/sqlite.h"
#include "text/text.h"

namespace velmora::ledger {

// PRAGMA application_id of every ledger file ("Vlmr"): tells a ledger from
// any other SQLite file that happens to stand under the name.
inline constexpr std::int64_t kApplicationId = 0x566C6D72;
// PRAGMA user_version: the schema below. A later version adds to it and
// migrates older files; an older program leaves a newer file alone.
inline constexpr std::int64_t kSchemaVersion = 1;

// Every statement that makes a new ledger (run inside one transaction).
extern const std::string_view kCreateSchema;

// What stands in a file opened as a ledger.
enum class SchemaState {
  kEmpty,    // no tables at all: a new file
  kCurrent,  // a ledger of kSchemaVersion with all its tables
  kNewer,    // a ledger written by a later version of the program
  kForeign,  // anything else: another program's database, a damaged schema
};

// Reads the application id, the version and the table names. A failed read
// (corrupt, locked) comes back in `status` with kForeign.
SchemaState InspectSchema(sqlite::Database& database, sqlite::Status* status);

// GBK texts are stored as UTF-8 TEXT when they convert there and back
// unchanged (every text the program makes itself, and the pages' ordinary
// text), so people read them in any SQLite tool. A text that would not come
// back byte for byte (an unmapped or cut double-byte character) is stored as
// its GBK bytes in a BLOB instead: nothing is ever lost.
bool BindGbk(sqlite::Statement& statement, int index, std::string_view gbk);
// The GBK bytes of a column written by BindGbk (NULL gives the empty text).
Text ColumnGbk(const sqlite::Statement& statement, int column);

}  // namespace velmora::ledger
