#include "platform/list_view_model.h"

#include <QMetaObject>
#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/qt_text.h"
#include "text/gbk_codec.h"

namespace velmora::platform {
namespace {

// A cell is painted from at most this many bytes, as the system's own list
// control shows at most 259 characters of an item. The store keeps the whole
// text; a cell that took in a megabyte of a minified page would otherwise be
// converted and laid out again on every repaint, for seconds each time.
constexpr std::size_t kMostShownBytes = 512;

// The shown part of a cell: all of it when short, otherwise the characters
// that fit in kMostShownBytes (never half of one), then an ellipsis.
QString ShownText(std::string_view cell) {
  if (cell.size() <= kMostShownBytes) return ToQString(cell);
  std::size_t end = 0;
  for (;;) {
    const std::size_t next = end + GbkCharLength(cell, end);
    if (next > kMostShownBytes) break;
    end = next;
  }
  return ToQString(cell.substr(0, end)) + QChar(0x2026);
}

}  // namespace

ListViewModel::ListViewModel(int columnCount)
    : columnCount_(columnCount < 1 ? 1 : columnCount),
      rows_(columnCount_),
      shownRows_(columnCount_) {}

void ListViewModel::EndRelistingLocked() {
  if (!relisting_) return;
  relisting_ = false;
  shownRows_.Clear();
  ListViewTableModel* view = view_;
  QMetaObject::invokeMethod(
      view, [view, columns = columnCount_] { view->ApplyRelisted(ListRows(columns)); },
      Qt::QueuedConnection);
}

int ListViewModel::AppendRow() {
  std::lock_guard lock(mutex_);
  EndRelistingLocked();
  try {
    if (!rows_.AppendRow({})) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  ++revision_;
  // Posting under the mutex keeps the mirror's operations in store order,
  // whichever threads make them; postEvent never blocks on the GUI thread.
  if (view_ != nullptr) {
    ListViewTableModel* view = view_;
    QMetaObject::invokeMethod(view, [view] { view->ApplyAppend(); },
                              Qt::QueuedConnection);
  }
  return rows_.RowCount() - 1;
}

int ListViewModel::AppendRows(const std::vector<std::vector<Text>>& rows) {
  ListRows compact(columnCount_);
  try {
    std::size_t bytes = 0;
    for (const std::vector<Text>& row : rows) {
      for (const Text& cell : row) bytes += cell.size();
    }
    compact.Reserve(static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX)), bytes);
    for (const std::vector<Text>& row : rows) {
      if (!compact.AppendRow(row)) return -1;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return AppendRows(std::move(compact));
}

int ListViewModel::AppendRows(ListRows rows) {
  if (rows.ColumnCount() != columnCount_) return -1;
  std::lock_guard lock(mutex_);
  const int first = rows_.RowCount();
  try {
    if (relisting_) {
      // Nothing has touched the list since it was emptied: the new rows are
      // the whole list, and the view turns its old rows into them, unless
      // they are the old rows.
      relisting_ = false;
      rows_ = rows;
      ++revision_;
      const bool unchanged = rows == shownRows_;
      shownRows_.Clear();
      if (unchanged) return first;
      ListViewTableModel* view = view_;
      QMetaObject::invokeMethod(
          view, [view, shown = std::move(rows)]() mutable { view->ApplyRelisted(std::move(shown)); },
          Qt::QueuedConnection);
      return first;
    }
    if (rows.Empty()) return first;
    if (!rows_.Append(rows)) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  ++revision_;
  if (view_ != nullptr) {
    ListViewTableModel* view = view_;
    QMetaObject::invokeMethod(
        view, [view, shown = std::move(rows)] { view->ApplyAppendRows(shown); },
        Qt::QueuedConnection);
  }
  return first;
}

bool ListViewModel::SetCell(int row, int column, Text text) {
  std::lock_guard lock(mutex_);
  EndRelistingLocked();
  try {
    if (!rows_.SetCell(row, column, text)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++revision_;
  if (view_ != nullptr) {
    // The mirror keeps GBK too and converts only the cells it paints, so a
    // cycle filling thousands of rows does no display work of its own.
    ListViewTableModel* view = view_;
    QMetaObject::invokeMethod(
        view,
        [view, row, column, shown = std::move(text)] { view->ApplySet(row, column, shown); },
        Qt::QueuedConnection);
  }
  return true;
}

Text ListViewModel::Cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  return Text(rows_.Cell(row, column));
}

std::uint64_t ListViewModel::Revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

int ListViewModel::RowCount() const {
  std::lock_guard lock(mutex_);
  return rows_.RowCount();
}

void ListViewModel::DeleteAllRows() {
  std::lock_guard lock(mutex_);
  relisting_ = false;
  shownRows_.Clear();
  rows_.Clear();
  ++revision_;
  if (view_ != nullptr) {
    ListViewTableModel* view = view_;
    QMetaObject::invokeMethod(view, [view] { view->ApplyClear(); },
                              Qt::QueuedConnection);
  }
}

void ListViewModel::DeleteAllRowsForRelisting() {
  std::lock_guard lock(mutex_);
  // Without a view there is nothing to keep showing. A second relisting in a
  // row keeps what the view shows from the first.
  if (view_ != nullptr && !relisting_) std::swap(shownRows_, rows_);
  relisting_ = view_ != nullptr;
  rows_.Clear();
  ++revision_;
}

void ListViewModel::AttachView(ListViewTableModel* view) {
  std::lock_guard lock(mutex_);
  view_ = view;
  relisting_ = false;
  shownRows_.Clear();
  view->rows_ = rows_;
}

void ListViewModel::DetachView() {
  // Operations already posted are dropped with the view object itself.
  std::lock_guard lock(mutex_);
  view_ = nullptr;
  relisting_ = false;
  shownRows_.Clear();
}

ListViewTableModel::ListViewTableModel(ListViewModel& store, QStringList headers,
                                       QObject* parent)
    : QAbstractTableModel(parent),
      store_(store),
      headers_(std::move(headers)),
      rows_(store.ColumnCount()) {
  store_.AttachView(this);
}

ListViewTableModel::~ListViewTableModel() { store_.DetachView(); }

int ListViewTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.RowCount();
}

int ListViewTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : store_.ColumnCount();
}

QVariant ListViewTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.RowCount() ||
      index.column() >= store_.ColumnCount()) {
    return {};
  }
  const std::string_view cell = rows_.Cell(index.row(), index.column());
  switch (role) {
    case Qt::DisplayRole:
      return ShownText(cell);
    case Qt::ToolTipRole:
      // Qt reads a tooltip that looks like markup as rich text and would
      // load the images a page's "<img src=...>" names; cells come from
      // pages, so the tooltip is always plain text made safe.
      if (cell.empty()) return {};
      return Qt::convertFromPlainText(ShownText(cell), Qt::WhiteSpaceNormal);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant ListViewTableModel::headerData(int section, Qt::Orientation orientation,
                                        int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole && section >= 0 && section < headers_.size()) {
    return headers_[section];
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags ListViewTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ListViewTableModel::ApplyAppend() {
  const int row = rows_.RowCount();
  beginInsertRows({}, row, row);
  rows_.AppendRow({});
  endInsertRows();
}

void ListViewTableModel::ApplyAppendRows(const ListRows& rows) {
  if (rows.Empty()) return;
  const int first = rows_.RowCount();
  beginInsertRows({}, first, first + rows.RowCount() - 1);
  rows_.Append(rows);
  endInsertRows();
}

void ListViewTableModel::ApplySet(int row, int column, const Text& text) {
  if (!rows_.SetCell(row, column, text)) return;
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

void ListViewTableModel::ApplyClear() {
  if (rows_.Empty()) return;
  beginResetModel();
  rows_.Clear();
  endResetModel();
}

void ListViewTableModel::ApplyRelisted(ListRows rows) {
  const int oldCount = rows_.RowCount();
  const int newCount = rows.RowCount();
  const int kept = std::min(oldCount, newCount);
  // The kept rows whose cells changed, as runs of consecutive rows with the
  // columns they span; found before the old rows go.
  struct Run {
    int firstRow;
    int lastRow;
    int firstColumn;
    int lastColumn;
  };
  std::vector<Run> changed;
  const int columns = rows_.ColumnCount();
  for (int row = 0; row < kept; ++row) {
    if (rows_.SameRow(row, rows, row)) continue;
    int first = columns;
    int last = -1;
    for (int column = 0; column < columns; ++column) {
      if (rows_.Cell(row, column) == rows.Cell(row, column)) continue;
      first = std::min(first, column);
      last = column;
    }
    if (!changed.empty() && changed.back().lastRow == row - 1) {
      Run& run = changed.back();
      run.lastRow = row;
      run.firstColumn = std::min(run.firstColumn, first);
      run.lastColumn = std::max(run.lastColumn, last);
    } else {
      changed.push_back({row, row, first, last});
    }
  }
  if (newCount < oldCount) {
    beginRemoveRows({}, newCount, oldCount - 1);
    rows_.Truncate(newCount);
    endRemoveRows();
  }
  if (newCount > oldCount) {
    beginInsertRows({}, oldCount, newCount - 1);
    rows_ = std::move(rows);
    endInsertRows();
  } else {
    rows_ = std::move(rows);
  }
  for (const Run& run : changed) {
    emit dataChanged(index(run.firstRow, run.firstColumn), index(run.lastRow, run.lastColumn),
                     {Qt::DisplayRole, Qt::ToolTipRole});
  }
}

}  // namespace velmora::platform
