#include "platform/list_view_model.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

// "红色" in GBK.
constexpr char kRedGbk[] = "\xba\xec\xc9\xab";

// Lets the GUI thread apply every queued operation posted so far.
void Drain() { QCoreApplication::sendPostedEvents(); }

QString Shown(const ListViewTableModel& view, int row, int column) {
  return view.data(view.index(row, column), Qt::DisplayRole).toString();
}

TEST(ListViewModelTest, AppendRowReturnsConsecutiveIndexesWithEmptyCells) {
  ListViewModel list(3);
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.AppendRow(), 0);
  EXPECT_EQ(list.AppendRow(), 1);
  EXPECT_EQ(list.AppendRow(), 2);
  EXPECT_EQ(list.RowCount(), 3);
  for (int column = 0; column < 3; ++column) EXPECT_EQ(list.Cell(2, column), "");
  list.DeleteAllRows();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.AppendRow(), 0) << "indexes restart after delete-all";
}

TEST(ListViewModelTest, CellAccessChecksRange) {
  struct Case {
    int row;
    int column;
    bool inRange;
  };
  const Case cases[] = {
      {0, 0, true},  {1, 1, true},   {1, 2, false}, {2, 0, false},
      {-1, 0, false}, {0, -1, false}, {0, 99, false},
  };
  ListViewModel list(2);
  list.AppendRow();
  list.AppendRow();
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + ", column " + std::to_string(c.column));
    EXPECT_EQ(list.SetCell(c.row, c.column, "x"), c.inRange);
    EXPECT_EQ(list.Cell(c.row, c.column), c.inRange ? "x" : "");
  }
  EXPECT_EQ(list.RowCount(), 2) << "a failed set must not add rows";
}

TEST(ListViewModelTest, CellKeepsWholeTextOfAnyLength) {
  ListViewModel list(1);
  list.AppendRow();
  const std::string longText(100000, 'a');
  ASSERT_TRUE(list.SetCell(0, 0, longText));
  EXPECT_EQ(list.Cell(0, 0), longText);
}

TEST(ListViewModelTest, ViewShowsRowsPresentWhenAttached) {
  ListViewModel list(2);
  list.AppendRow();
  list.SetCell(0, 0, kRedGbk);
  list.SetCell(0, 1, "15");
  ListViewTableModel view(list, {QStringLiteral("a"), QStringLiteral("b")});
  ASSERT_EQ(view.rowCount(), 1);
  EXPECT_EQ(view.columnCount(), 2);
  EXPECT_EQ(Shown(view, 0, 0), QStringLiteral("红色"));
  EXPECT_EQ(Shown(view, 0, 1), QStringLiteral("15"));
  EXPECT_EQ(view.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("b"));
  EXPECT_FALSE(view.flags(view.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(ListViewModelTest, ViewShowsPageTextAsPlainTextCutToTheListsLimit) {
  // "红" is two bytes: a 600-byte cell of them is cut after 256 characters.
  std::string red;
  for (int i = 0; i < 300; ++i) red += "\xba\xec";
  struct Row {
    const char* name;
    Text cell;
    QString shown;
  };
  const Row rows[] = {
      {"short text whole", "15", QStringLiteral("15")},
      {"markup stays text", "<img src=/dev/zero>", QStringLiteral("<img src=/dev/zero>")},
      {"ASCII cut at 512 bytes", std::string(100000, 'a'),
       QString(512, QLatin1Char('a')) + QChar(0x2026)},
      {"never half a character", "a" + red, QStringLiteral("a") + QString(255, QChar(0x7EA2)) +
                                                QChar(0x2026)},
  };
  ListViewModel list(1);
  for (const Row& row : rows) list.SetCell(list.AppendRow(), 0, row.cell);
  ListViewTableModel view(list, {QStringLiteral("a")});
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(Shown(view, i, 0), rows[i].shown);
    EXPECT_EQ(list.Cell(i, 0), rows[i].cell) << "the store keeps the whole text";
    // A tooltip of markup would be rendered, loading what it names; the
    // shown text must come back escaped instead.
    const QString tip = view.data(view.index(i, 0), Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_TRUE(tip.contains(rows[i].shown.toHtmlEscaped().left(20))) << tip.toStdString();
  }
}

TEST(ListViewModelTest, ViewFollowsAppendsSetsAndClearsFromAWorker) {
  ListViewModel list(2);
  ListViewTableModel view(list, {QStringLiteral("a"), QStringLiteral("b")});
  std::thread worker([&list] {
    for (int i = 0; i < 500; ++i) {
      const int row = list.AppendRow();
      list.SetCell(row, 0, std::to_string(i));
      list.SetCell(row, 1, kRedGbk);
    }
  });
  worker.join();
  EXPECT_EQ(view.rowCount(), 0) << "the view changes on the GUI thread only";
  Drain();
  ASSERT_EQ(view.rowCount(), 500);
  for (int row = 0; row < 500; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    ASSERT_EQ(Shown(view, row, 0), QString::number(row));
    ASSERT_EQ(Shown(view, row, 1), QStringLiteral("红色"));
  }

  std::thread clearer([&list] {
    list.DeleteAllRows();
    list.SetCell(0, 0, "gone");  // fails: no row any more
    list.SetCell(list.AppendRow(), 0, "after");
  });
  clearer.join();
  Drain();
  ASSERT_EQ(view.rowCount(), 1);
  EXPECT_EQ(Shown(view, 0, 0), QStringLiteral("after"));
}

// Rows appended in one go land after the rows already there, each cut or
// padded to the column count, and reach the view in the store's order.
TEST(ListViewModelTest, AppendRowsAddsWholeRowsAfterTheExistingOnes) {
  ListViewModel list(2);
  ListViewTableModel view(list, {QStringLiteral("a"), QStringLiteral("b")});
  list.SetCell(list.AppendRow(), 0, "first");
  std::thread worker([&list] {
    EXPECT_EQ(list.AppendRows({{kRedGbk, "15"}, {"only one"}, {"x", "y", "cut off"}}), 1);
    EXPECT_EQ(list.AppendRows({}), 4) << "nothing to add: where the next row would go";
    list.SetCell(3, 1, "set after");
  });
  worker.join();
  ASSERT_EQ(list.RowCount(), 4);
  EXPECT_EQ(list.Cell(1, 0), kRedGbk);
  EXPECT_EQ(list.Cell(2, 0), "only one");
  EXPECT_EQ(list.Cell(2, 1), "");
  EXPECT_EQ(list.Cell(3, 1), "set after");
  EXPECT_EQ(list.Cell(3, 2), "") << "a third cell was never kept";

  Drain();
  ASSERT_EQ(view.rowCount(), 4);
  EXPECT_EQ(Shown(view, 0, 0), QStringLiteral("first"));
  EXPECT_EQ(Shown(view, 1, 0), QStringLiteral("红色"));
  EXPECT_EQ(Shown(view, 1, 1), QStringLiteral("15"));
  EXPECT_EQ(Shown(view, 2, 1), QString());
  EXPECT_EQ(Shown(view, 3, 0), QStringLiteral("x"));
  EXPECT_EQ(Shown(view, 3, 1), QStringLiteral("set after"));
}

TEST(ListViewModelTest, AppendOnTheGuiThreadIsShownOnlyAfterQueuedOperationsRun) {
  ListViewModel list(1);
  ListViewTableModel view(list, {QStringLiteral("a")});
  list.SetCell(list.AppendRow(), 0, "x");
  Drain();
  ASSERT_EQ(view.rowCount(), 1);
  EXPECT_EQ(Shown(view, 0, 0), QStringLiteral("x"));
}

// All of a mirror's rows as it would display them.
std::vector<std::vector<QString>> AllShown(const ListViewTableModel& view) {
  std::vector<std::vector<QString>> rows;
  for (int row = 0; row < view.rowCount(); ++row) {
    std::vector<QString>& shown = rows.emplace_back();
    for (int column = 0; column < view.columnCount(); ++column) {
      shown.push_back(Shown(view, row, column));
    }
  }
  return rows;
}

// A poll relists the SKUs: the store empties at once, the view keeps the old
// rows until the new ones are in, and then shows exactly what a view built
// afresh over the same rows shows, with no reset and only the changed cells
// signalled, so an unchanged poll costs the view nothing.
TEST(ListViewModelTest, RelistingShowsWhatAFreshViewShowsAndSignalsOnlyChanges) {
  using Rows = std::vector<std::vector<Text>>;
  struct Listing {
    const char* what;
    Rows rows;
    int inserted;  // rows inserted at the end
    int removed;   // rows removed from the end
    // The changed cells' rectangles, as (first row, first column, last row,
    // last column) of each change signal.
    std::vector<std::vector<int>> changed;
  };
  const Listing listings[] = {
      {"first listing", {{kRedGbk, "111", "12", ""}, {"b", "222", "3", ""}, {"c", "333", "7", ""}},
       3, 0, {}},
      {"unchanged", {{kRedGbk, "111", "12", ""}, {"b", "222", "3", ""}, {"c", "333", "7", ""}},
       0, 0, {}},
      {"one stock sold", {{kRedGbk, "111", "12", ""}, {"b", "222", "2", ""}, {"c", "333", "7", ""}},
       0, 0, {{1, 2, 1, 2}}},
      {"two neighbours changed", {{"a", "111", "11", ""}, {"b", "222", "1", ""}, {"c", "333", "7", ""}},
       0, 0, {{0, 0, 1, 2}}},
      {"fewer rows", {{"a", "111", "11", ""}, {"b", "222", "1", ""}}, 0, 1, {}},
      {"more rows, one changed", {{"a", "111", "10", ""}, {"b", "222", "1", ""}, {"d", "4", "4", ""},
       {"e", "5", "5", ""}}, 2, 0, {{0, 2, 0, 2}}},
      {"failed poll: no rows", {}, 0, 4, {}},
      {"back again", {{"a", "111", "10", ""}}, 1, 0, {}},
  };
  ListViewModel list(4);
  ListViewTableModel view(list, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                 QStringLiteral("d")});
  QSignalSpy resets(&view, &QAbstractItemModel::modelAboutToBeReset);
  for (const Listing& listing : listings) {
    SCOPED_TRACE(listing.what);
    const std::vector<std::vector<QString>> before = AllShown(view);
    QSignalSpy inserted(&view, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&view, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&view, &QAbstractItemModel::dataChanged);

    std::thread cycle([&list] { list.DeleteAllRowsForRelisting(); });
    cycle.join();
    EXPECT_EQ(list.RowCount(), 0) << "readers of the store find it empty at once";
    Drain();
    EXPECT_EQ(AllShown(view), before) << "the view keeps the last rows meanwhile";

    std::thread listed([&list, &listing] { list.AppendRows(listing.rows); });
    listed.join();
    Drain();
    // The full rebuild: a new list given the same rows, shown by a new view.
    ListViewModel rebuilt(4);
    rebuilt.AppendRows(listing.rows);
    const ListViewTableModel fresh(rebuilt, {QStringLiteral("a"), QStringLiteral("b"),
                                             QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(AllShown(view), AllShown(fresh));
    EXPECT_EQ(view.rowCount(), static_cast<int>(listing.rows.size()));

    const int insertedRows =
        inserted.isEmpty() ? 0 : inserted[0][2].toInt() - inserted[0][1].toInt() + 1;
    const int removedRows =
        removed.isEmpty() ? 0 : removed[0][2].toInt() - removed[0][1].toInt() + 1;
    EXPECT_LE(inserted.size(), 1);
    EXPECT_LE(removed.size(), 1);
    EXPECT_EQ(insertedRows, listing.inserted);
    EXPECT_EQ(removedRows, listing.removed);
    std::vector<std::vector<int>> changedCells;
    for (const QList<QVariant>& signal : changed) {
      const auto from = signal[0].value<QModelIndex>();
      const auto to = signal[1].value<QModelIndex>();
      changedCells.push_back({from.row(), from.column(), to.row(), to.column()});
    }
    EXPECT_EQ(changedCells, listing.changed);
  }
  EXPECT_EQ(resets.size(), 0) << "a relisting never resets the view";
}

// Anything but the new listing written after a relisting starts: the view
// lets the old rows go first, then follows the writes as usual.
TEST(ListViewModelTest, OtherWritesDuringARelistingEmptyTheViewFirst) {
  ListViewModel list(2);
  ListViewTableModel view(list, {QStringLiteral("a"), QStringLiteral("b")});
  list.AppendRows({{"old", "1"}, {"old", "2"}});
  Drain();
  ASSERT_EQ(view.rowCount(), 2);
  list.DeleteAllRowsForRelisting();
  list.SetCell(list.AppendRow(), 0, "new");
  Drain();
  ASSERT_EQ(view.rowCount(), 1);
  EXPECT_EQ(Shown(view, 0, 0), QStringLiteral("new"));
  EXPECT_EQ(Shown(view, 0, 1), QString());

  // Without a view, there is nothing to keep showing.
  ListViewModel alone(1);
  alone.AppendRows({{"x"}});
  alone.DeleteAllRowsForRelisting();
  alone.AppendRows({{"y"}});
  ListViewTableModel late(alone, {QStringLiteral("a")});
  ASSERT_EQ(late.rowCount(), 1);
  EXPECT_EQ(Shown(late, 0, 0), QStringLiteral("y"));
}

TEST(ListViewModelTest, RevisionGrowsWithEveryWriteAndOnlyThen) {
  ListViewModel list(2);
  std::uint64_t last = list.Revision();
  const auto wrote = [&list, &last] {
    const std::uint64_t now = list.Revision();
    const bool grew = now > last;
    last = now;
    return grew;
  };
  list.AppendRow();
  EXPECT_TRUE(wrote());
  list.SetCell(0, 0, "a");
  EXPECT_TRUE(wrote());
  EXPECT_FALSE(list.SetCell(5, 0, "refused"));
  EXPECT_FALSE(wrote());
  EXPECT_EQ(list.Cell(0, 0), "a");
  EXPECT_EQ(list.RowCount(), 1);
  EXPECT_FALSE(wrote()) << "reading is no write";
  list.AppendRows({{"b", "c"}});
  EXPECT_TRUE(wrote());
  list.DeleteAllRowsForRelisting();
  EXPECT_TRUE(wrote());
  list.AppendRows({});
  list.DeleteAllRows();
  EXPECT_TRUE(wrote());
  std::uint64_t seen = 0;
  list.ReadRows([](const ListRows& rows) { return rows.RowCount(); }, &seen);
  EXPECT_EQ(seen, last);
}

// A worker may still write after the window and its views are gone.
TEST(ListViewModelTest, WritesAfterTheViewIsDestroyedAreSafe) {
  ListViewModel list(1);
  auto view = std::make_unique<ListViewTableModel>(list, QStringList{QStringLiteral("a")});
  list.AppendRow();  // posted to the view, never applied
  view.reset();
  std::thread worker([&list] {
    for (int i = 0; i < 100; ++i) list.SetCell(list.AppendRow(), 0, "late");
  });
  worker.join();
  Drain();
  EXPECT_EQ(list.RowCount(), 101);
  ListViewTableModel again(list, {QStringLiteral("a")});
  EXPECT_EQ(again.rowCount(), 101);
}

}  // namespace
}  // namespace velmora::platform
