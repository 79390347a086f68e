// The SQLite wrapper: failures come back as values, transactions roll back
// unless committed, and texts and blobs keep their bytes.
#include "ledger/sqlite.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ledger/ledger_test_support.h"

namespace velmora::ledger::sqlite {
namespace {

using ledger::testing::ScratchDirectory;

// Opens a new database file in the scratch folder and creates table t with one untyped column, so
// each caller starts from an empty table. Failures use EXPECT because gtest's ASSERT cannot be
// used in a function that returns a value.
Database OpenScratch(const ScratchDirectory& scratch) {
  Status status;
  Database database = Database::Open(scratch.path() / "test.sqlite3",
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &status);
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_TRUE(database.Execute("CREATE TABLE t (value)").ok());
  return database;
}

TEST(SqliteTest, FailuresComeBackAsValues) {
  ScratchDirectory scratch;
  Status status;
  // The folder "no" is never made, so even with SQLITE_OPEN_CREATE the file cannot be created, and
  // the failure arrives as SQLITE_CANTOPEN in status.
  const Database missing = Database::Open(scratch.path() / "no" / "such.sqlite3",
                                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &status);
  EXPECT_FALSE(missing.open());
  EXPECT_EQ(status.primary(), SQLITE_CANTOPEN);
  EXPECT_FALSE(status.message.empty());

  Database database = OpenScratch(scratch);
  const Statement bad = database.Prepare("SELECT value FROM nowhere", &status);
  EXPECT_FALSE(bad.valid());
  EXPECT_EQ(status.primary(), SQLITE_ERROR);
  EXPECT_NE(status.message.find("nowhere"), std::string::npos);

  // The unique column plus an existing row with 1 make the prepared second insert of 1 fail.
  ASSERT_TRUE(database.Execute("CREATE TABLE u (k UNIQUE); INSERT INTO u VALUES (1)").ok());
  Statement twice = database.Prepare("INSERT INTO u VALUES (1)", &status);
  const Status failed = twice.Run();
  // The check is against the extended code SQLITE_CONSTRAINT_UNIQUE, not only its primary code,
  // and a constraint failure must not count as corrupt or busy.
  EXPECT_EQ(failed.code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_FALSE(failed.corrupt());
  EXPECT_FALSE(failed.busy());
}

TEST(SqliteTest, ATransactionRollsBackUnlessCommitted) {
  ScratchDirectory scratch;
  Database database = OpenScratch(scratch);
  {
    // This transaction leaves scope without Commit. The count of 0 and AutoCommit being true
    // afterwards show that both the row and the open transaction are gone.
    Transaction transaction(database);
    ASSERT_TRUE(transaction.status().ok());
    ASSERT_TRUE(database.Execute("INSERT INTO t VALUES (1)").ok());
  }
  Status status;
  EXPECT_EQ(database.QueryInt64("SELECT count(*) FROM t", &status), 0);
  EXPECT_TRUE(database.AutoCommit());
  {
    Transaction transaction(database);
    ASSERT_TRUE(database.Execute("INSERT INTO t VALUES (2)").ok());
    // Only the committed value remains, so sum(value) is 2.
    EXPECT_TRUE(transaction.Commit().ok());
  }
  EXPECT_EQ(database.QueryInt64("SELECT sum(value) FROM t", &status), 2);
}

TEST(SqliteTest, TextsAndBlobsKeepTheirBytes) {
  ScratchDirectory scratch;
  Database database = OpenScratch(scratch);
  Status status;
  Statement insert = database.Prepare("INSERT INTO t VALUES (?1)", &status);
  Statement read = database.Prepare("SELECT value, typeof(value) FROM t ORDER BY rowid", &status);
  // Built with an explicit length of 3, since the literal alone would stop at the zero byte.
  const std::string withZero("a\0b", 3);
  insert.BindText(1, "红色");
  ASSERT_TRUE(insert.Run().ok());
  insert.Reset();
  insert.BindBlob(1, withZero);
  ASSERT_TRUE(insert.Run().ok());
  insert.Reset();
  insert.BindBlob(1, "");  // an empty blob, not NULL
  ASSERT_TRUE(insert.Run().ok());
  insert.Reset();
  insert.BindNull(1);
  ASSERT_TRUE(insert.Run().ok());

  ASSERT_EQ(read.Next(), Step::kRow);
  EXPECT_EQ(read.ColumnText(0), "红色");
  ASSERT_EQ(read.Next(), Step::kRow);
  EXPECT_EQ(read.ColumnBlob(0), withZero);
  ASSERT_EQ(read.Next(), Step::kRow);
  // Column 1 is typeof(value): an empty blob has no bytes to compare, so its stored type is what
  // separates it from empty text and from the NULL row that follows.
  EXPECT_EQ(read.ColumnText(1), "blob");
  ASSERT_EQ(read.Next(), Step::kRow);
  EXPECT_TRUE(read.ColumnIsNull(0));
  EXPECT_EQ(read.Next(), Step::kDone);
}

}  // namespace
}  // namespace velmora::ledger::sqlite
