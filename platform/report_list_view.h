// The look shared by the window's widgets: the program font and the
// report-style list view.
#pragma once

#include <QFont>
#include <QTableView>

#include <initializer_list>

class QAbstractItemModel;
class QAbstractItemView;
class QLineEdit;
class QString;

namespace velmora::platform {

// A table view for report-style lists, whose rows all have one fixed height:
// a row's place is its index times that height, so the view keeps nothing
// per row. Appending to a 100,000-row list costs what appending to an empty
// one does, a new row below the part in sight repaints nothing, and a
// change to some cells repaints those cells only.
//
// Its vertical header never takes the model's rows (a QTableView keeps a
// record per row there and re-adds every row's height after each insert),
// so the row-header API QTableView adds (rowAt, rowHeight,
// rowViewportPosition, setRowHidden, selectRow, resizeRowToContents,
// spans) does not apply; use RowHeight() and the QAbstractItemView API
// (indexAt, visualRect, scrollTo, the selection model) instead. Columns
// behave as in QTableView.
class ReportListView : public QTableView {
 public:
  explicit ReportListView(QWidget* parent = nullptr);

  // The height of every row, in pixels, grid line included.
  [[nodiscard]] int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int height);

  void setModel(QAbstractItemModel* model) override;
  void setSelectionModel(QItemSelectionModel* selectionModel) override;
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  QSize viewportSizeHint() const override;
  int sizeHintForRow(int row) const override;
  int sizeHintForColumn(int column) const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  int RowCount() const;
  // Rows that fit whole in the viewport, at least 1.
  int RowsInViewport() const;
  // The row at viewport height `y`; -1 above the first or below the last.
  int RowAtViewportY(int y) const;
  // Viewport height of the top of `row`, clamped to the int range.
  int RowViewportY(int row) const;
  // Repaints from the top of `row` down to the bottom of the viewport.
  void RepaintFromRow(int row);
  void RowsRemoved(const QModelIndex& parent, int first, int last);
  // The viewport size the scroll ranges are computed for.
  QSize ScrollSize() const;
  // The vertical scroll range and steps for the rows and a viewport of `size`.
  void SetRowRange(const QSize& size);
  // After rows came or went (`oldCount` before): the scroll range follows.
  void RowCountChanged(int oldCount);

  // Moves the viewport's pixels to the offset the scroll bar now gives,
  // when that changed without a scroll (a new end of the rows, say).
  void SyncVerticalOffset();
  void SyncHorizontalOffset();

  int rowHeight_;
  // The vertical offset the viewport's pixels are at.
  int shownVerticalOffset_ = 0;
  QMetaObject::Connection rowsRemoved_;
};

// A 12-pixel font that holds the CJK characters itself; a font without them
// would send every Chinese cell through font fallback on each paint.
QFont ProgramFont();

// Turns `view` into a report-style list view over `model`: column headers
// shown and clickable but never sorting, grid lines, full-row single
// selection, no editing, no row headers, black text on white, and the given
// column widths from column 0 on.
void SetUpReportListView(QTableView& view, QAbstractItemModel& model,
                         std::initializer_list<int> columnWidths);
// The same for a ReportListView, whose rows take the height a table view's
// rows would.
void SetUpReportListView(ReportListView& view, QAbstractItemModel& model,
                         std::initializer_list<int> columnWidths);

// Keeps the newest rows of `view` in sight: rows appended to its model while
// the view shows the last row scroll it down to the new last row; a view
// scrolled away from the end stays where it is. Set the model first.
void FollowAppendedRows(QAbstractItemView& view);

// Gives `edit` the largest font, no larger than its own and not below 8
// pixels, in which `text` shows whole inside the box at its present size, so
// the box does not scroll the start of the text out of sight.
void FitFontToText(QLineEdit& edit, const QString& text);

}  // namespace velmora::platform
