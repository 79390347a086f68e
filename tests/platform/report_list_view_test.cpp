/*
 * Checks that ReportListView draws and behaves exactly like a QTableView over the same model.
 * SideBySide puts both views in one window over one ListViewTableModel, and Both applies the same
 * change to each and then flushes events before the pixels are compared. PolledList mimics polling
 * by clearing and re-appending rows. It compares what the window's backing store holds after
 * partial repaints with FullRebuild, a fresh view scrolled to the same place. PaintCounter watches
 * viewport paint events to show that only changed cells in sight get repainted.
 */
#include "platform/report_list_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/list_view_model.h"

namespace velmora::platform {
namespace {

using Rows = std::vector<std::vector<Text>>;

// Four headers, one for each of the four columns of ListViewModel{4}.
const QStringList kHeaders = {QStringLiteral("SKU名称"), QStringLiteral("SKU"),
                              QStringLiteral("剩余库存"), QStringLiteral("销量")};
// Column widths in pixels, in header order, adding up to 350.
const std::initializer_list<int> kWidths = {120, 80, 80, 70};

// `count` SKU rows; `stock` gives row i's stock figure.
Rows SkuRows(int count, const std::function<int(int)>& stock = [](int i) { return i * 3; }) {
  // The sales column is left empty, and the SKU is 1000 + i, so row 4 reads SKU 1004 with stock 12
  // by default.
  Rows rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back({"\xba\xec\xc9\xab " + std::to_string(i), std::to_string(1000 + i),
                    std::to_string(stock(i)), ""});
  }
  return rows;
}

// A report list and the table view it replaces, side by side over one model.
struct SideBySide {
  SideBySide() {
    // Thirty rows overflow the 120-pixel-high views, so both can scroll.
    list.AppendRows(SkuRows(30));
    window.setFont(ProgramFont());
    window.resize(400, 300);
    report.setGeometry(8, 8, 365, 120);
    // Both views go through the same setup over the same model, so any pixel difference comes from
    // ReportListView itself.
    SetUpReportListView(report, model, kWidths);
    table.setGeometry(8, 150, 365, 120);
    // A plain table view set up the same way: what the lists were before.
    SetUpReportListView(table, model, kWidths);
    // Only one widget can hold the focus; the comparison is of the rest.
    report.setFocusPolicy(Qt::NoFocus);
    table.setFocusPolicy(Qt::NoFocus);
    window.show();
    QCoreApplication::processEvents();
  }
  template <typename Change>
  void Both(Change change) {
    // ReportListView is a QTableView, so one generic lambda drives both views through the base
    // reference.
    change(static_cast<QTableView&>(report));
    change(table);
    // Posted events such as layout and scroll-bar updates go first, then processEvents runs the
    // paints they cause.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // Declaration order matters: the list comes before the model that refers to it. The window is
  // destroyed after its child views, which are destroyed first.
  ListViewModel list{4};
  ListViewTableModel model{list, kHeaders};
  QWidget window;
  ReportListView report{&window};
  QTableView table{&window};
};

TEST(ReportListViewTest, LooksExactlyLikeTheTableViewItReplaces) {
  SideBySide views;
  struct Step {
    const char* what;
    std::function<void(SideBySide&)> apply;
  };
  // The steps build on each other: each one starts from the state the one before left behind.
  const Step steps[] = {
      {"as set up", [](SideBySide& v) { v.Both([](QTableView&) {}); }},
      {"a row selected", [](SideBySide& v) {
         v.Both([&v](QTableView& view) { view.setCurrentIndex(v.model.index(2, 1)); });
       }},
      {"scrolled down five rows", [](SideBySide& v) {
         v.Both([](QTableView& view) { view.verticalScrollBar()->setValue(5); });
       }},
      {"at the end: the last row ends at the bottom", [](SideBySide& v) {
         v.Both([](QTableView& view) { view.scrollToBottom(); });
       }},
      {"scrolled right to the last column", [](SideBySide& v) {
         v.Both([](QTableView& view) { view.horizontalScrollBar()->setValue(1); });
       }},
      {"scrolled to a cell", [&](SideBySide& v) {
         v.Both([&v](QTableView& view) { view.scrollTo(v.model.index(3, 0)); });
       }},
      {"a cell longer than its column", [](SideBySide& v) {
         // A 600-character cell is far wider than its 120-pixel column, so both views must clip it
         // the same way.
         v.list.SetCell(4, 0, std::string(600, 'x'));
         v.Both([](QTableView&) {});
       }},
      {"rows appended below what shows", [](SideBySide& v) {
         v.list.AppendRows(SkuRows(5));
         v.Both([](QTableView&) {});
       }},
      {"following appended rows at the end", [](SideBySide& v) {
         // Rows are added one at a time with a scroll to the bottom after each, as a view
         // following new sales would.
         for (int i = 0; i < 3; ++i) {
           v.list.AppendRows(SkuRows(1));
           v.Both([](QTableView& view) { view.scrollToBottom(); });
         }
       }},
      {"scrolled by pixels", [](SideBySide& v) {
         v.Both([](QTableView& view) {
           // Both views switch to pixel scrolling for every later step.
           view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
           view.verticalScrollBar()->setValue(37);
         });
       }},
      {"a column made narrower", [](SideBySide& v) {
         v.Both([](QTableView& view) { view.horizontalHeader()->resizeSection(0, 60); });
       }},
      {"rows removed", [](SideBySide& v) {
         // Clearing and re-appending is how a poll replaces the listing, here with fewer rows than
         // before.
         v.list.DeleteAllRowsForRelisting();
         v.list.AppendRows(SkuRows(3));
         v.Both([](QTableView&) {});
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.apply(views);
    EXPECT_EQ(views.report.verticalScrollBar()->value(), views.table.verticalScrollBar()->value());
    EXPECT_EQ(views.report.verticalScrollBar()->maximum(),
              views.table.verticalScrollBar()->maximum());
    EXPECT_EQ(views.report.horizontalScrollBar()->maximum(),
              views.table.horizontalScrollBar()->maximum());
    // grab renders each widget to a pixmap, so equal images mean pixel-identical drawing.
    EXPECT_EQ(views.report.grab().toImage(), views.table.grab().toImage());
  }
}

TEST(ReportListViewTest, KeysAndClicksMoveTheCurrentRowAsInTheTableView) {
  SideBySide views;
  // visualRect is relative to the viewport, so the table's point also hits row 2 in the report's
  // viewport.
  const QPoint third = views.table.visualRect(views.model.index(2, 1)).center();
  views.Both([&third](QTableView& view) {
    // The setup turned focus off, and key presses need it.
    view.setFocusPolicy(Qt::StrongFocus);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, third);
  });
  const Qt::Key keys[] = {Qt::Key_Down,     Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageDown,
                          Qt::Key_Up,       Qt::Key_End,  Qt::Key_Home,     Qt::Key_PageUp,
                          Qt::Key_Right,    Qt::Key_Left, Qt::Key_Tab,      Qt::Key_Backtab};
  for (Qt::Key key : keys) {
    // The views are compared after every key, so any divergence is pinned to that key.
    SCOPED_TRACE(key);
    views.Both([key](QTableView& view) { QTest::keyClick(&view, key); });
    EXPECT_EQ(views.report.currentIndex(), views.table.currentIndex());
    EXPECT_EQ(views.report.selectionModel()->selectedRows(),
              views.table.selectionModel()->selectedRows());
    EXPECT_EQ(views.report.verticalScrollBar()->value(), views.table.verticalScrollBar()->value());
  }
  views.Both([](QTableView& view) { QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier); });
  // No rows are added in this test, so Ctrl+End lands on row 29 of 30.
  EXPECT_EQ(views.report.currentIndex().row(), views.list.RowCount() - 1);
  EXPECT_EQ(views.report.currentIndex(), views.table.currentIndex());
}

// A report list on its own, polled: its pixels as painted bit by bit.
struct PolledList {
  explicit PolledList(const Rows& first) {
    list.AppendRows(first);
    view.setFont(ProgramFont());
    SetUpReportListView(view, model, kWidths);
    view.resize(365, 120);
    // The rebuilt view never has the focus; the comparison is of the rows.
    view.setFocusPolicy(Qt::NoFocus);
    view.show();
    QCoreApplication::processEvents();
  }
  // What the screen shows: the backing store, as the paints left it.
  QImage OnScreen() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // grabWindow reads what earlier paints left in the window's backing store, unlike grab(),
    // which repaints from scratch. Any stale area a partial repaint missed shows up here.
    return view.screen()->grabWindow(view.winId()).toImage();
  }
  void Poll(const Rows& rows) {
    // Every poll relists all rows, even unchanged ones, so the view itself must keep the repaint
    // down to what differs.
    list.DeleteAllRowsForRelisting();
    list.AppendRows(rows);
  }

  ListViewModel list{4};
  ListViewTableModel model{list, kHeaders};
  ReportListView view;
};

// The same rows in a new list and a new view, scrolled alike, fully painted.
QImage FullRebuild(const Rows& rows, const ReportListView& shown) {
  ListViewModel list(4);
  list.AppendRows(rows);
  ListViewTableModel model(list, kHeaders);
  ReportListView view;
  view.setFont(ProgramFont());
  SetUpReportListView(view, model, kWidths);
  view.resize(shown.size());
  view.setFocusPolicy(Qt::NoFocus);
  view.show();
  QCoreApplication::processEvents();
  // The scroll values are copied only after show and processEvents, once the scroll ranges exist.
  view.verticalScrollBar()->setValue(shown.verticalScrollBar()->value());
  view.horizontalScrollBar()->setValue(shown.horizontalScrollBar()->value());
  QCoreApplication::processEvents();
  // Converting to RGB32 keeps pixel-format differences between the two capture paths from failing
  // the comparison.
  return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ReportListViewTest, AfterEveryPollTheScreenShowsWhatAFullRebuildShows) {
  struct Poll {
    const char* what;
    Rows rows;
    int scrollTo = -1;  // the user scrolls before the poll
  };
  // sold(row) gives that row a stock of 1 and leaves the rest at i * 3, so sold(2) yields 0, 3, 1,
  // 9, and so on.
  const auto sold = [](int row) { return [row](int i) { return i == row ? 1 : i * 3; }; };
  const Poll polls[] = {
      {"unchanged", SkuRows(30)},
      {"a stock in sight changed", SkuRows(30, sold(2))},
      {"scrolled down, a stock in sight changed", SkuRows(30, sold(7)), 5},
      {"a stock out of sight changed", SkuRows(30, sold(28))},
      {"fewer rows than shown", SkuRows(4)},
      {"more rows", SkuRows(40, sold(1))},
      {"at the end, rows added", SkuRows(45), 1000},
      {"failed poll: empty", {}},
      {"back", SkuRows(12, sold(0))},
  };
  PolledList polled(SkuRows(30));
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.what);
    if (poll.scrollTo >= 0) {
      polled.view.verticalScrollBar()->setValue(poll.scrollTo);
      // Flushing after the scroll settles the screen, so only the poll's own repaint is under
      // test.
      polled.OnScreen();
    }
    polled.Poll(poll.rows);
    const QImage screen = polled.OnScreen().convertToFormat(QImage::Format_RGB32);
    const QImage rebuilt = FullRebuild(poll.rows, polled.view);
    EXPECT_EQ(screen, rebuilt);
  }
}

// Counts the viewport's paints and what they covered.
class PaintCounter : public QObject {
 public:
  // The filter sits on the viewport because that is where the cells are painted.
  explicit PaintCounter(QWidget& viewport) { viewport.installEventFilter(this); }
  int paints = 0;
  QRegion painted;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    // Returning false lets every paint go ahead.
    return false;
  }
};

// What a poll or a new sales row costs the view shows in what it repaints:
// nothing for rows out of sight or an unchanged listing, the changed cells
// only otherwise.
TEST(ReportListViewTest, RepaintsOnlyWhatChangedInSight) {
  PolledList polled(SkuRows(30));
  polled.OnScreen();
  const QRect thirdRow = polled.view.visualRect(polled.model.index(2, 0))
                             .united(polled.view.visualRect(polled.model.index(2, 3)));
  struct Case {
    const char* what;
    std::function<void(PolledList&)> change;
    bool paints;
    QRect within;  // where the paints must stay
  };
  // The cases run in order on one list. After the append, the list has 31 rows and cell 25 reads
  // 0. SkuRows(31) then differs from it in sight only at row 2, since rows 25 and 30 are out of
  // sight. The allowed area is widened by one pixel right and down to take in the grid line.
  const Case cases[] = {
      {"an unchanged poll", [](PolledList& p) { p.Poll(SkuRows(30)); }, false, {}},
      {"a row appended below the rows in sight",
       [](PolledList& p) { p.list.AppendRows(SkuRows(1)); }, false, {}},
      {"a cell below the rows in sight", [](PolledList& p) { p.list.SetCell(25, 2, "0"); }, false,
       {}},
      {"a stock in the third row",
       [](PolledList& p) { p.Poll(SkuRows(31, [](int i) { return i == 2 ? 1 : i * 3; })); }, true,
       thirdRow.adjusted(0, 0, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh counter for each case keeps the counts per change, and it stops filtering when it is
    // destroyed at the end of the iteration.
    PaintCounter counter(*polled.view.viewport());
    c.change(polled);
    // Flushing here makes the paints happen while the counter is installed.
    polled.OnScreen();
    EXPECT_EQ(counter.paints > 0, c.paints);
    if (c.paints) {
      EXPECT_TRUE(c.within.contains(counter.painted.boundingRect()));
    }
  }
}

}  // namespace
}  // namespace velmora::platform
