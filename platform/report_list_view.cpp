/*
 * A QTableView that lays out and paints its rows itself at one fixed row height and without a row
 * header, so a row's position is arithmetic (row × height less the offset) rather than a lookup in
 * header sections. The scroll bars hold either row and column numbers (per-item mode) or pixels
 * (per-pixel mode). scrollContentsBy turns them into pixel offsets through SyncVerticalOffset and
 * SyncHorizontalOffset, which move the viewport's pixels instead of repainting it. Rows inserted
 * or removed go through RowCountChanged, which redoes the whole layout only when the rows cross
 * the size that needs scroll bars, and then through RepaintFromRow. Free functions set up the
 * report-list look, keep a view at its end as rows are appended, and shrink a line edit's font
 * until a text fits.
 */
#include "platform/report_list_view.h"

#include <QAbstractItemModel>
#include <QAbstractButton>
#include <QAccessible>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <climits>
#include <memory>

namespace velmora::platform {

namespace {

// Pixel positions are computed in 64 bits because rows × height can pass INT_MAX (200,000,000 rows
// of 16 pixels is 3.2e9); they are saturated at the int limits Qt's geometry takes.
int ClampToInt(qint64 value) {
  return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// A scroll bar that repaints when its look changes, not on every change of
// its numbers: one more row in a long list moves the handle by a fraction
// of a pixel, and repainting the bar for that would cost more than taking
// the row in.
class ScrollBarRepaintedWhenItLooksDifferent : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  // Value, range and step changes whose handle rectangle and end flags match the last painted look
  // skip the base call, and with it the repaint; an orientation change always passes through.
  void sliderChange(SliderChange change) override {
    if (change != SliderOrientationChange && Look() == shown_) return;
    QScrollBar::sliderChange(change);
  }

  void paintEvent(QPaintEvent* event) override {
    // Records the look actually drawn, so sub-pixel moves add up until the handle rectangle
    // differs from this one, and then one repaint follows.
    shown_ = Look();
    QScrollBar::paintEvent(event);
  }

 private:
  // What the style draws from: where the handle is, and whether the bar
  // stands at either end (arrows may show that) or cannot move at all.
  struct Looks {
    // In the bar's own coordinates, from the style, so it changes only when the handle moves or
    // resizes by a whole pixel.
    QRect handle;
    bool atMinimum = false;
    bool atMaximum = false;
    bool operator==(const Looks&) const = default;
  };

  // Builds the style option the bar paints from; a bar whose minimum equals its maximum has both
  // end flags set.
  Looks Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                    this),
            option.sliderValue == option.minimum, option.sliderValue == option.maximum};
  }

  // Until the first paint: a null rectangle and both flags false.
  Looks shown_;
};

}  // namespace

// ---- ReportListView -----------------------------------------------------------

ReportListView::ReportListView(QWidget* parent)
    : QTableView(parent), rowHeight_(fontMetrics().height() + 4) {
  // Each appended row changes the vertical range, and this bar keeps those changes from repainting
  // it.
  setVerticalScrollBar(new ScrollBarRepaintedWhenItLooksDifferent(Qt::Vertical, this));
  // QTableView shows its corner button between the two headers only; without
  // row headers it stays hidden (QTableView::updateGeometries, which would
  // place it, never runs here).
  for (QAbstractButton* corner : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    corner->hide();
  }
}

// At least 1 because the row height divides in RowAtViewportY, RowsInViewport and SetRowRange.
// Every row's position moves, so the ranges are recomputed and the whole viewport repaints.
void ReportListView::SetRowHeight(int height) {
  rowHeight_ = std::max(1, height);
  updateGeometries();
  viewport()->update();
}

void ReportListView::setModel(QAbstractItemModel* model) {
  if (model == this->model()) return;
  // rowsRemoved_ holds the connection to the previous model, if any.
  disconnect(rowsRemoved_);
  // QTableView::setModel would give the rows to the vertical header too; only
  // the column header follows the model here.
  horizontalHeader()->setModel(model);
  // Skips QTableView::setModel, as the note above says. The selection model that QAbstractItemView
  // creates reaches the setSelectionModel override below, which hands it to the column header.
  QAbstractItemView::setModel(model);
  if (model != nullptr) {
    // Removals come through a signal because the row count must be read after the rows are gone,
    // and QAbstractItemView offers rowsAboutToBeRemoved but no rowsRemoved override.
    rowsRemoved_ = connect(model, &QAbstractItemModel::rowsRemoved, this,
                           [this](const QModelIndex& parent, int first, int last) {
                             RowsRemoved(parent, first, last);
                           });
  }
  updateGeometries();
}

void ReportListView::setSelectionModel(QItemSelectionModel* selectionModel) {
  // Only the column header follows, as in setModel; QTableView's version is skipped.
  horizontalHeader()->setSelectionModel(selectionModel);
  QAbstractItemView::setSelectionModel(selectionModel);
}

int ReportListView::RowCount() const {
  const QAbstractItemModel* model = this->model();
  // With no model the count is zero, so geometry and painting see an empty list before a model is
  // set.
  return model == nullptr ? 0 : model->rowCount(rootIndex());
}

int ReportListView::RowsInViewport() const {
  // Whole rows only: 250 pixels with 16-pixel rows holds 15. A viewport shorter than a row still
  // counts as 1, so a page step never stalls.
  return std::max(1, viewport()->height() / rowHeight_);
}

// In per-item mode the bar's value is a row number, turned into pixels here: value 10 with
// 16-pixel rows is 160.
int ReportListView::verticalOffset() const {
  const QScrollBar* bar = verticalScrollBar();
  const int value = bar->value();
  if (verticalScrollMode() == ScrollPerPixel) return value;
  // Scrolled to the end, the last row ends where the viewport ends (the
  // first row in sight may be cut), as in a QTableView.
  if (bar->maximum() > 0 && value == bar->maximum()) {
    // With 100 rows of 16 pixels in a 250-pixel viewport: 1600 − 250 = 1350, so row 84 is cut at
    // the top and row 99 ends on the viewport's last pixel. The bar's maximum of 85 would give 85
    // × 16 = 1360 and leave 10 blank pixels below.
    return ClampToInt(qint64{RowCount()} * rowHeight_ - viewport()->height());
  }
  return ClampToInt(qint64{value} * rowHeight_);
}

// shownVerticalOffset_ is the offset the viewport's pixels were last placed at. It is called from
// scrollContentsBy and SetRowRange, so the pixels follow both scrolling and a value clamped by a
// new range. Going from 160 to 176, the content moves up 16 pixels.
void ReportListView::SyncVerticalOffset() {
  const int offset = verticalOffset();
  const int dy = shownVerticalOffset_ - offset;
  shownVerticalOffset_ = offset;
  // The rows in sight move with their pixels; only what comes into sight
  // is painted.
  if (dy != 0) viewport()->scroll(0, dy);
}

// The column header holds the horizontal offset, and horizontalOffset reads it back. The bar's
// value is a pixel in per-pixel mode, else a visual column index.
void ReportListView::SyncHorizontalOffset() {
  QHeaderView* header = horizontalHeader();
  const QScrollBar* bar = horizontalScrollBar();
  const int oldOffset = header->offset();
  if (horizontalScrollMode() == ScrollPerPixel) {
    header->setOffset(bar->value());
  } else if (bar->maximum() > 0 && bar->value() == bar->maximum()) {
    // At the maximum, the last column ends at the viewport's right edge, as the last row does
    // vertically.
    header->setOffsetToLastSection();
  } else {
    header->setOffsetToSectionPosition(bar->value());
  }
  const int dx = oldOffset - header->offset();
  if (dx == 0) return;
  viewport()->scroll(dx, 0);
  // Without row headers the leftmost grid line is drawn by the first column
  // in sight (see paintEvent); it moves with the columns.
  if (showGrid() && dx > 0) viewport()->update(dx, 0, dx, viewport()->height());
}

int ReportListView::horizontalOffset() const { return horizontalHeader()->offset(); }

// Negative for rows scrolled above the viewport; clamped so that a far row cannot overflow.
int ReportListView::RowViewportY(int row) const {
  return ClampToInt(qint64{row} * rowHeight_ - verticalOffset());
}

// The inverse of RowViewportY; −1 above the first row or below the last. Y 5 at offset 1350 with
// 16-pixel rows is content 1355, which is row 84.
int ReportListView::RowAtViewportY(int y) const {
  const qint64 content = qint64{y} + verticalOffset();
  if (content < 0) return -1;
  const qint64 row = content / rowHeight_;
  return row < RowCount() ? static_cast<int>(row) : -1;
}

bool ReportListView::isIndexHidden(const QModelIndex& index) const {
  return horizontalHeader()->isSectionHidden(index.column());
}

QRect ReportListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
      isIndexHidden(index)) {
    return {};
  }
  const int grid = showGrid() ? 1 : 0;
  const QHeaderView* header = horizontalHeader();
  // Each cell gives up one pixel at its right and bottom to the grid line, as paintEvent draws it.
  return QRect(header->sectionViewportPosition(index.column()), RowViewportY(index.row()),
               header->sectionSize(index.column()) - grid, rowHeight_ - grid);
}

QModelIndex ReportListView::indexAt(const QPoint& point) const {
  if (model() == nullptr) return {};
  const int row = RowAtViewportY(point.y());
  // logicalIndexAt applies the header's offset and column order; a point past the last row or
  // column gives an invalid index.
  const int column = horizontalHeader()->logicalIndexAt(point.x());
  if (row < 0 || column < 0) return {};
  return model()->index(row, column, rootIndex());
}

void ReportListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
      isIndexHidden(index)) {
    return;
  }
  // The cell's column in sight.
  QHeaderView* header = horizontalHeader();
  const int left = header->sectionPosition(index.column());
  const int width = header->sectionSize(index.column());
  const int viewportWidth = viewport()->width();
  // Pixel offsets: centring puts the column's middle at the viewport's middle. A column wider than
  // the viewport aligns on its left edge. Values below 0 are clamped by the bar's range.
  if (horizontalScrollMode() == ScrollPerPixel) {
    int offset = header->offset();
    if (hint == PositionAtCenter) {
      offset = left - (viewportWidth - width) / 2;
    } else if (left < offset || width > viewportWidth) {
      offset = left;
    } else if (left + width > offset + viewportWidth) {
      offset = left + width - viewportWidth;
    }
    horizontalScrollBar()->setValue(offset);
  } else {
    // The bar's value is the first visual column shown. Every hint acts as EnsureVisible for
    // columns here.
    const int visual = header->visualIndex(index.column());
    int first = horizontalScrollBar()->value();
    if (visual < first) {
      first = visual;
    } else {
      // The leftmost first column from which the cell still fits.
      int span = 0;
      // With columns of 100, 80 and 120 pixels from first to the target and a 250-pixel viewport,
      // the sum is 300. Dropping the first leaves 200, which fits, so first moves on by one. The
      // target itself is never dropped, even when wider than the viewport.
      for (int v = first; v <= visual; ++v) span += header->sectionSize(header->logicalIndex(v));
      while (first < visual && span > viewportWidth) {
        span -= header->sectionSize(header->logicalIndex(first));
        ++first;
      }
    }
    horizontalScrollBar()->setValue(first);
  }

  // The row in sight.
  const int row = index.row();
  // The bar's value is the top row. Row 50 at the bottom with 15 rows per page gives first 36, so
  // rows 36 to 50 are shown.
  if (verticalScrollMode() == ScrollPerItem) {
    const int perPage = RowsInViewport();
    int first = verticalScrollBar()->value();
    switch (hint) {
      case PositionAtTop:
        first = row;
        break;
      case PositionAtBottom:
        first = row - perPage + 1;
        break;
      case PositionAtCenter:
        first = row - (perPage - 1) / 2;
        break;
      case EnsureVisible:
        if (row < first) {
          first = row;
        } else if (row >= first + perPage) {
          first = row - perPage + 1;
        }
        break;
    }
    // A row near the top, centred or put at the bottom, gives a negative first, taken as 0; the
    // bar clamps values past its maximum.
    verticalScrollBar()->setValue(std::max(first, 0));
  } else {
    // The same placements in pixels, where the bar's value is the offset itself.
    const qint64 top = qint64{row} * rowHeight_;
    const int height = viewport()->height();
    qint64 offset = verticalScrollBar()->value();
    switch (hint) {
      case PositionAtTop:
        offset = top;
        break;
      case PositionAtBottom:
        offset = top + rowHeight_ - height;
        break;
      case PositionAtCenter:
        offset = top - (height - rowHeight_) / 2;
        break;
      case EnsureVisible:
        if (top < offset) {
          offset = top;
        } else if (top + rowHeight_ > offset + height) {
          offset = top + rowHeight_ - height;
        }
        break;
    }
    verticalScrollBar()->setValue(ClampToInt(std::max<qint64>(offset, 0)));
  }
  // Repaints the target cell whether or not an offset moved.
  update(index);
}

void ReportListView::scrollContentsBy(int dx, int dy) {
  // The offsets follow the scroll bars, whatever steps they took.
  if (dx != 0) SyncHorizontalOffset();
  if (dy != 0) SyncVerticalOffset();
}

// Places the column header above the viewport and sets both scroll ranges. It is called by Qt on
// resize, and here for a new model, a new row height and rows crossing the scroll-bar line.
void ReportListView::updateGeometries() {
  QHeaderView* header = horizontalHeader();
  // The column header above the rows, as QTableView places it.
  const int headerHeight =
      header->isHidden() ? 0 : std::max(header->minimumHeight(), header->sizeHint().height());
  setViewportMargins(0, headerHeight, 0, 0);
  const QRect area = viewport()->geometry();
  header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
  // The header's updateGeometries is protected, so it is reached through the meta-object.
  if (header->isHidden()) QMetaObject::invokeMethod(header, "updateGeometries");

  // Scroll ranges: a viewport that could show everything without scroll
  // bars is taken at its largest, so the bars do not come and go.
  const QSize size = ScrollSize();
  const int contentWidth = header->length();

  // Counts the columns that fit in the width, from the last visual one backwards; that count is
  // the per-item page, so the range ends where the last columns fill the viewport. A 300-pixel
  // viewport and last columns of 120, 100 and 150 give 2.
  const int columnCount = header->count();
  int columnsInViewport = 0;
  for (int width = 0, visual = columnCount - 1; visual >= 0; --visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical)) continue;
    width += header->sectionSize(logical);
    if (width > size.width()) break;
    ++columnsInViewport;
  }
  // At least one, so that a column wider than the viewport still gives a page.
  columnsInViewport = std::max(columnsInViewport, 1);
  QScrollBar* horizontal = horizontalScrollBar();
  if (horizontalScrollMode() == ScrollPerItem) {
    const int visibleColumns = columnCount - header->hiddenSectionCount();
    horizontal->setRange(0, std::max(visibleColumns - columnsInViewport, 0));
    horizontal->setPageStep(columnsInViewport);
    horizontal->setSingleStep(1);
  } else {
    horizontal->setPageStep(size.width());
    horizontal->setRange(0, std::max(contentWidth - size.width(), 0));
    // 400 pixels with 3 columns in sight steps 100 pixels; the step is never below 2.
    horizontal->setSingleStep(std::max(size.width() / (columnsInViewport + 1), 2));
  }
  SyncHorizontalOffset();

  SetRowRange(size);
  QAbstractItemView::updateGeometries();
}

// When all columns and rows fit the largest viewport with no bars, the ranges are computed at that
// size and come out 0. Otherwise the current viewport is used, which already excludes the bars
// shown.
QSize ReportListView::ScrollSize() const {
  QSize size = viewport()->size();
  const QSize largest = maximumViewportSize();
  if (largest.width() >= horizontalHeader()->length() &&
      largest.height() >= qint64{RowCount()} * rowHeight_) {
    size = largest;
  }
  return size;
}

// With 100 rows, a 250-pixel viewport and 16-pixel rows, 15 rows are in sight. Per-item gives
// range 0 to 85 with page 15; per-pixel gives range 0 to 1350, page 250 and step 250 / 16 = 15.
void ReportListView::SetRowRange(const QSize& size) {
  const int rows = RowCount();
  const int rowsInViewport = std::max(size.height() / rowHeight_, 1);
  QScrollBar* vertical = verticalScrollBar();
  if (verticalScrollMode() == ScrollPerItem) {
    vertical->setRange(0, std::max(rows - rowsInViewport, 0));
    vertical->setPageStep(rowsInViewport);
    vertical->setSingleStep(1);
  } else {
    const qint64 contentHeight = qint64{rows} * rowHeight_;
    vertical->setPageStep(size.height());
    vertical->setRange(0, ClampToInt(std::max<qint64>(contentHeight - size.height(), 0)));
    vertical->setSingleStep(std::max(size.height() / (rowsInViewport + 1), 2));
  }
  // A shrunken range may have clamped the bar's value; the viewport follows it.
  SyncVerticalOffset();
}

// oldCount comes from the caller. With a largest viewport of 400 pixels and 16-pixel rows, going
// from 25 to 26 rows crosses 400 and lays out again; going from 30 to 31 only resets the row
// range.
void ReportListView::RowCountChanged(int oldCount) {
  // While the rows fit the largest viewport the scroll bars stay away and
  // the ranges are taken at that size (updateGeometries); crossing that
  // line is a relayout, anything else only moves the end of the rows.
  const qint64 largest = maximumViewportSize().height();
  const bool fitted = qint64{oldCount} * rowHeight_ <= largest;
  const bool fits = qint64{RowCount()} * rowHeight_ <= largest;
  if (fitted != fits) {
    updateGeometries();
  } else {
    SetRowRange(ScrollSize());
  }
}

// The size that would show every column and row without scrolling.
QSize ReportListView::viewportSizeHint() const {
  return QSize(horizontalHeader()->length(),
               ClampToInt(qint64{RowCount()} * rowHeight_));
}

// Every row has the same height; the model is not asked.
int ReportListView::sizeHintForRow(int /*row*/) const { return rowHeight_; }

// −1 with no model or no rows. When the viewport reaches past the last row, the rows are measured
// down to the last one. One pixel more for the grid line.
int ReportListView::sizeHintForColumn(int column) const {
  const QAbstractItemModel* model = this->model();
  if (model == nullptr || RowCount() == 0) return -1;
  ensurePolished();
  // As QTableView does: the widest of the rows in sight.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int first = std::max(RowAtViewportY(0), 0);
  int last = RowAtViewportY(viewport()->height() - 1);
  if (last < 0) last = RowCount() - 1;
  int hint = 0;
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model->index(row, column, rootIndex());
    hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
  }
  return showGrid() ? hint + 1 : hint;
}

QModelIndex ReportListView::moveCursor(CursorAction cursorAction,
                                       Qt::KeyboardModifiers modifiers) {
  const QAbstractItemModel* model = this->model();
  const int rows = RowCount();
  const int columns = model == nullptr ? 0 : model->columnCount(rootIndex());
  if (rows == 0 || columns == 0) return {};
  const QModelIndex current = currentIndex();
  // With no current cell, any key starts at the top-left cell; the moves below stay within the
  // rows and columns.
  if (!current.isValid()) return model->index(0, 0, rootIndex());
  int row = current.row();
  int column = current.column();
  switch (cursorAction) {
    case MoveUp:
      row = std::max(row - 1, 0);
      break;
    case MoveDown:
      row = std::min(row + 1, rows - 1);
      break;
    case MoveLeft:
      column = std::max(column - 1, 0);
      break;
    case MoveRight:
      column = std::min(column + 1, columns - 1);
      break;
    // Moving back from the first column wraps to the last column of the row above, and from the
    // first row to the last; MoveNext wraps the other way.
    case MovePrevious:
      if (--column < 0) {
        column = columns - 1;
        row = row == 0 ? rows - 1 : row - 1;
      }
      break;
    case MoveNext:
      if (++column == columns) {
        column = 0;
        row = row == rows - 1 ? 0 : row + 1;
      }
      break;
    case MoveHome:
      column = 0;
      if (modifiers & Qt::ControlModifier) row = 0;
      break;
    case MoveEnd:
      column = columns - 1;
      if (modifiers & Qt::ControlModifier) row = rows - 1;
      break;
    case MovePageUp: {
      // The row one viewport height above the current row's bottom. Row 40 with 16-pixel rows,
      // grid, no scrolling and a 250-pixel viewport: bottom 654 − 250 = 404, row 25. Above the
      // first row it gives row 0.
      const int above = RowAtViewportY(visualRect(current).bottom() - viewport()->height());
      row = above < 0 ? 0 : above;
      break;
    }
    case MovePageDown: {
      // Past the last row it gives the last row.
      const int below = RowAtViewportY(visualRect(current).top() + viewport()->height());
      row = below < 0 ? rows - 1 : below;
      break;
    }
  }
  return model->index(row, column, rootIndex());
}

void ReportListView::setSelection(const QRect& rect,
                                  QItemSelectionModel::SelectionFlags command) {
  // Both corners are hit-tested; if either lies outside the cells, as past the last row, nothing
  // is selected.
  const QRect area = rect.normalized();
  const QModelIndex topLeft = indexAt(area.topLeft());
  const QModelIndex bottomRight = indexAt(area.bottomRight());
  if (selectionModel() == nullptr || !topLeft.isValid() || !bottomRight.isValid()) return;
  selectionModel()->select(QItemSelection(topLeft, bottomRight), command);
}

// A rectangle per column, skipping hidden ones and clipped to the viewport. Each runs from the
// range's top row to its bottom row, less the grid line.
QRegion ReportListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const QRect viewportRect = viewport()->rect();
  const int grid = showGrid() ? 1 : 0;
  const QHeaderView* header = horizontalHeader();
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex() || !range.isValid()) continue;
    const int top = RowViewportY(range.top());
    const int bottom = RowViewportY(range.bottom()) + rowHeight_ - grid;
    for (int column = range.left(); column <= range.right(); ++column) {
      if (header->isSectionHidden(column)) continue;
      const QRect cells(header->sectionViewportPosition(column), top,
                        header->sectionSize(column) - grid, bottom - top);
      region += cells.intersected(viewportRect);
    }
  }
  return region;
}

// Rows below the changed one shift, so everything from its top down repaints. Nothing repaints
// when the row starts below the viewport.
void ReportListView::RepaintFromRow(int row) {
  const int top = std::max(RowViewportY(row), 0);
  const int height = viewport()->height();
  if (top < height) viewport()->update(0, top, viewport()->width(), height - top);
}

void ReportListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QTableView::rowsInserted(parent, start, end);
  if (parent != rootIndex()) return;
  // Only the scroll range and the rows from `start` down change: a row
  // appended below the part in sight repaints nothing.
  RowCountChanged(RowCount() - (end - start + 1));
  RepaintFromRow(start);
}

// Reached through the connection made in setModel, after the removal, so RowCount already excludes
// the rows: removing 0 to 9 and leaving 90 means 100 before.
void ReportListView::RowsRemoved(const QModelIndex& parent, int first, int last) {
  if (parent != rootIndex()) return;
  RowCountChanged(RowCount() + (last - first + 1));
  RepaintFromRow(first);
}

void ReportListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
  if (topLeft == bottomRight || !topLeft.isValid() || !bottomRight.isValid() ||
      topLeft.parent() != rootIndex()) {
    QTableView::dataChanged(topLeft, bottomRight, roles);
    return;
  }
  // A block of cells: repaint the part of it in sight, not the whole view.
  const QHeaderView* header = horizontalHeader();
  const int top = RowViewportY(topLeft.row());
  const int bottom = RowViewportY(bottomRight.row()) + rowHeight_;
  QRegion area;
  // Each changed column at its position on screen; only the union inside the viewport repaints.
  for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
    area += QRect(header->sectionViewportPosition(column), top, header->sectionSize(column),
                  bottom - top);
  }
  viewport()->update(area.intersected(viewport()->rect()));
#if QT_CONFIG(accessibility)
  // When assistive technology is listening, it is told which block of cells changed.
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
    event.setFirstRow(topLeft.row());
    event.setFirstColumn(topLeft.column());
    event.setLastRow(bottomRight.row());
    event.setLastColumn(bottomRight.column());
    QAccessible::updateAccessibility(&event);
  }
#endif
}

// Dirty rectangles are clipped to the content's right and bottom edges. Each becomes a row range
// through RowAtViewportY and a visual column range through the header, so cells outside it are
// never visited.
void ReportListView::paintEvent(QPaintEvent* event) {
  QAbstractItemModel* const model = this->model();
  const QHeaderView* header = horizontalHeader();
  QPainter painter(viewport());
  const int rows = RowCount();
  // Nothing is drawn with no model, no rows, no columns or no delegate.
  if (model == nullptr || rows == 0 || header->count() == 0 || itemDelegate() == nullptr) return;

  // The same cells, grid and states QTableView paints.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int grid = showGrid() ? 1 : 0;
  const QColor gridColor = QColor::fromRgba(
      static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
  const QPen gridPen(gridColor, 1, gridStyle());
  const bool drawLeftGridLine =
      style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this) != 0;
  const QModelIndex current = currentIndex();
  const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
  const QItemSelectionModel* selection = selectionModel();
  // The last pixel column and row that hold content. With 10 rows of 16 pixels at offset 0,
  // contentBottom is 159, so no cells or grid are painted below the last row.
  const int contentRight = header->length() - header->offset() - 1;
  const int contentBottom = ClampToInt(qint64{RowViewportY(0)} + qint64{rows} * rowHeight_ - 1);

  for (QRect area : event->region()) {
    area.setRight(std::min(area.right(), contentRight));
    area.setBottom(std::min(area.bottom(), contentBottom));
    if (!area.isValid()) continue;
    const int top = RowAtViewportY(area.top());
    const int bottom = RowAtViewportY(area.bottom());
    // After clipping, a rectangle lying below the last row has no row and is skipped.
    if (top < 0 || bottom < 0) continue;
    int left = header->visualIndexAt(area.left());
    int right = header->visualIndexAt(area.right());
    if (left < 0) left = 0;
    // A rectangle's edge outside every column falls back to the first or the last visual column.
    if (right < 0) right = header->count() - 1;

    for (int row = top; row <= bottom; ++row) {
      const int y = RowViewportY(row);
      for (int visual = left; visual <= right; ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column)) continue;
        const QModelIndex index = model->index(row, column, rootIndex());
        if (!index.isValid()) continue;
        QStyleOptionViewItem cell = option;
        cell.rect = QRect(header->sectionViewportPosition(column), y,
                          header->sectionSize(column) - grid, rowHeight_ - grid);
        if (selection != nullptr && selection->isSelected(index)) {
          cell.state |= QStyle::State_Selected;
        }
        // Only an enabled view tells cells apart; in a disabled view every cell keeps the option's
        // disabled state.
        if (option.state & QStyle::State_Enabled) {
          if (model->flags(index) & Qt::ItemIsEnabled) {
            cell.palette.setCurrentColorGroup(QPalette::Normal);
          } else {
            cell.state &= ~QStyle::State_Enabled;
            cell.palette.setCurrentColorGroup(QPalette::Disabled);
          }
        }
        if (focus && index == current) cell.state |= QStyle::State_HasFocus;
        // The row panel (such as a selection background) first, then the delegate's cell over it.
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
        itemDelegateForIndex(index)->paint(&painter, cell, index);
      }
    }

    if (grid != 0) {
      const QPen oldPen = painter.pen();
      painter.setPen(gridPen);
      for (int row = top; row <= bottom; ++row) {
        // Horizontal lines on each row's last pixel and vertical lines on each column's last
        // pixel, both only across the dirty rectangle.
        const int y = RowViewportY(row) + rowHeight_ - grid;
        painter.drawLine(area.left(), y, area.right(), y);
      }
      for (int visual = left; visual <= right; ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column)) continue;
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - grid;
        painter.drawLine(x, area.top(), x, area.bottom());
      }
      // The left line is drawn by the first column in sight, only where it starts at the
      // rectangle's left edge. SyncHorizontalOffset repaints that strip when columns scroll.
      if (drawLeftGridLine) {
        const int column = header->logicalIndex(left);
        const int x = header->sectionViewportPosition(column);
        if (!header->isSectionHidden(column) && x == area.left()) {
          painter.drawLine(x, area.top(), x, area.bottom());
        }
      }
      painter.setPen(oldPen);
    }
  }
}

// ---- the look -------------------------------------------------------------------

QFont ProgramFont() {
  QFont font;
  // The first installed family in this order is used; the size is in pixels, not points.
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                    QStringLiteral("SimSun")});
  font.setPixelSize(12);
  return font;
}

void SetUpReportListView(QTableView& view, QAbstractItemModel& model,
                         std::initializer_list<int> columnWidths) {
  // The model goes in first: resizeSection below needs the header to have its sections.
  view.setModel(&model);
  view.setShowGrid(true);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setSortingEnabled(false);
  view.setWordWrap(false);
  view.setAlternatingRowColors(false);
  // A report-style list has no row headers; fixed row heights keep a long
  // sales log cheap to lay out.
  view.verticalHeader()->hide();
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The same font height + 4 that ReportListView starts with.
  view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
  QHeaderView& header = *view.horizontalHeader();
  header.setSectionsClickable(true);
  header.setSortIndicatorShown(false);
  header.setHighlightSections(false);
  header.setStretchLastSection(false);
  header.setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  int column = 0;
  // Widths apply in order from column 0; columns beyond the list keep the default width.
  for (int width : columnWidths) header.resizeSection(column++, width);
  QPalette palette = view.palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  view.setPalette(palette);
}

void SetUpReportListView(ReportListView& view, QAbstractItemModel& model,
                         std::initializer_list<int> columnWidths) {
  SetUpReportListView(static_cast<QTableView&>(view), model, columnWidths);
  // ReportListView lays rows out by its own height, not the vertical header's, so the header's
  // size is copied into it.
  view.SetRowHeight(view.verticalHeader()->defaultSectionSize());
}

// Scrolls to the end after top-level rows are inserted, only when the view was at its end just
// before. A view scrolled up stays where it is. The shared flag carries that answer from one
// signal to the next, and both connections end with the view.
void FollowAppendedRows(QAbstractItemView& view) {
  QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  // Whether the view showed its end is read before the rows go in: once they
  // are in, the end has moved.
  auto wasAtEnd = std::make_shared<bool>(false);
  QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, &view,
                   [&view, wasAtEnd](const QModelIndex& parent, int, int) {
                     if (parent.isValid()) return;
                     const QScrollBar* bar = view.verticalScrollBar();
                     *wasAtEnd = bar->value() >= bar->maximum();
                   });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &view,
                   [&view, wasAtEnd](const QModelIndex& parent, int, int) {
                     // scrollToBottom lays out the new rows first.
                     if (!parent.isValid() && *wasAtEnd) view.scrollToBottom();
                   });
}

void FitFontToText(QLineEdit& edit, const QString& text) {
  // The text area as the style draws it, less the box's text margins and the
  // 2-pixel margin QLineEdit keeps on either side, and a pixel for the caret.
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.rect();
  option.lineWidth =
      edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  const QMargins margins = edit.textMargins();
  // Contents 200 pixels wide with no text margins leave 200 − 4 − 1 = 195 pixels for the text.
  const qreal room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                         .width() -
                     margins.left() - margins.right() - 2 * 2 - 1;
  QFont font = edit.font();
  const int largest =
      font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(QFontMetricsF(font).height());
  constexpr int kSmallest = 8;
  // Steps down one pixel at a time until the text fits, stopping at 8 even if it does not; the
  // font is set either way.
  for (int size = largest; size >= kSmallest; --size) {
    font.setPixelSize(size);
    if (QFontMetricsF(font).horizontalAdvance(text) <= room || size == kSmallest) break;
  }
  edit.setFont(font);
}

}  // namespace velmora::platform
