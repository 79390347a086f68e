/*
 * Tests ListRows, a table with a fixed column count whose cells are byte strings read back through
 * Cell, RowCount and ColumnCount. CellsOf copies a whole table into nested vectors so that each
 * test can compare every cell at once. The tests cover fitting appended rows to the column count,
 * range checks on reads and writes, and rewriting one cell without disturbing the rest. They also
 * cover appending, comparing, truncating and clearing whole tables.
 */
#include "platform/list_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

// Every cell of `rows`, row by row, for comparing whole lists.
std::vector<std::vector<std::string>> CellsOf(const ListRows& rows) {
  std::vector<std::vector<std::string>> cells;
  for (int row = 0; row < rows.RowCount(); ++row) {
    std::vector<std::string>& line = cells.emplace_back();
    for (int column = 0; column < rows.ColumnCount(); ++column) {
      line.emplace_back(rows.Cell(row, column));
    }
  }
  return cells;
}

TEST(ListRowsTest, RowsAreCutOrPaddedToTheColumnCount) {
  ListRows rows(3);
  EXPECT_TRUE(rows.Empty());
  EXPECT_TRUE(rows.AppendRow({"a", "bb", "ccc"}));
  EXPECT_TRUE(rows.AppendRow({"only"}));
  EXPECT_TRUE(rows.AppendRow({"x", "y", "z", "cut off"}));
  EXPECT_TRUE(rows.AppendRow(std::vector<std::string>{"from", "strings"}));
  EXPECT_TRUE(rows.AppendRow({}));
  const std::vector<std::vector<std::string>> expected = {
      {"a", "bb", "ccc"}, {"only", "", ""}, {"x", "y", "z"}, {"from", "strings", ""}, {"", "", ""}};
  EXPECT_EQ(CellsOf(rows), expected);
  // ByteCount totals only the kept cell bytes: 6 + 4 + 3 + 11 = 24. The cut-off fourth cell and
  // the padding cells add nothing.
  EXPECT_EQ(rows.ByteCount(), std::string("abbccconlyxyzfromstrings").size());
  EXPECT_EQ(rows[3][1], "strings");
  EXPECT_EQ(rows[3].size(), 3);
}

TEST(ListRowsTest, OutOfRangeCellsReadEmptyAndCannotBeSet) {
  ListRows rows(2);
  rows.AppendRow({"a", "b"});
  struct Case {
    int row;
    int column;
  };
  // One case just past each edge: rows -1 and 1 of a one-row table, and columns -1 and 2 of a
  // two-column one.
  const Case cases[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    EXPECT_EQ(rows.Cell(c.row, c.column), "");
    EXPECT_FALSE(rows.SetCell(c.row, c.column, "x"));
  }
  EXPECT_EQ(rows.Cell(0, 1), "b") << "a refused set changes nothing";
}

// Setting a cell moves every later byte; every cell keeps its own text,
// whichever row changed, and whether the text grew, shrank or emptied.
TEST(ListRowsTest, SettingACellKeepsEveryOtherCell) {
  struct Case {
    const char* what;
    int row;
    int column;
    std::string text;
  };
  const Case cases[] = {
      {"last cell grows", 2, 1, "a much longer text"},
      {"first cell grows", 0, 0, "0000000000"},
      {"middle cell shrinks", 1, 0, ""},
      {"middle cell of a row", 1, 1, "\xba\xec\xc9\xab"},
      {"same length", 2, 0, "XX"},
  };
  ListRows rows(2);
  std::vector<std::vector<std::string>> expected = {{"r0", "c0"}, {"r1", "c1"}, {"r2", "c2"}};
  for (const auto& row : expected) rows.AppendRow(row);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases run in sequence on one table, so each set must keep the results of earlier sets as
    // well as the untouched cells.
    ASSERT_TRUE(rows.SetCell(c.row, c.column, c.text));
    expected[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)] = c.text;
    EXPECT_EQ(CellsOf(rows), expected);
  }
}

TEST(ListRowsTest, AppendTruncateAndCompareRows) {
  ListRows first(2);
  first.AppendRow({"a", "1"});
  first.AppendRow({"b", "2"});
  ListRows second(2);
  second.AppendRow({"c", "3"});
  second.AppendRow({"a", "1"});
  // Append keeps both tables' rows in order, duplicates included, so second's copy of "a","1"
  // lands as row 3 alongside row 0.
  ASSERT_TRUE(first.Append(second));
  EXPECT_EQ(CellsOf(first),
            (std::vector<std::vector<std::string>>{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"a", "1"}}));
  EXPECT_TRUE(first.SameRow(0, second, 1));
  EXPECT_FALSE(first.SameRow(1, second, 1));
  // Cells split differently are different rows though their bytes run alike.
  ListRows split(2);
  split.AppendRow({"a1", ""});
  EXPECT_FALSE(first.SameRow(0, split, 0));

  EXPECT_FALSE(first.Append(ListRows(3))) << "another column count";
  first.Truncate(1);
  EXPECT_EQ(CellsOf(first), (std::vector<std::vector<std::string>>{{"a", "1"}}));
  // After Truncate(1) only "a" and "1" remain, so ByteCount drops to 2.
  EXPECT_EQ(first.ByteCount(), 2u);
  ASSERT_TRUE(first.AppendRow({"after", "cut"}));
  EXPECT_EQ(first.Cell(1, 0), "after");
  first.Clear();
  EXPECT_TRUE(first.Empty());
  EXPECT_EQ(first.ByteCount(), 0u);
}

}  // namespace
}  // namespace velmora::platform
