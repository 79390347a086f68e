// A report-style list view as state that any thread may read and write.
//
// The rows live in ListViewModel, guarded by a mutex held only for one
// operation; that store is the truth poll cycles read back. The GUI thread
// shows them through ListViewTableModel, a mirror kept up to date by queued
// append / set / clear operations posted in the store's own order, so a
// worker never waits for the GUI thread and the view only ever touches rows
// it has been told about (one row appended costs one insert, not a reset).
// Store and mirror keep their rows compactly (ListRows): a row costs its
// bytes and a few more, and handing rows over is copying bytes.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/list_rows.h"
#include "text/text.h"

namespace velmora::platform {

class ListViewTableModel;

class ListViewModel {
 public:
  explicit ListViewModel(int columnCount);
  ListViewModel(const ListViewModel&) = delete;
  ListViewModel& operator=(const ListViewModel&) = delete;

  [[nodiscard]] int ColumnCount() const { return columnCount_; }

  // Appends a row of empty cells; returns its 0-based index, -1 on failure.
  int AppendRow();
  // Appends whole rows at once, each cut or padded with empty cells to the
  // column count; returns the index of the first, -1 on failure (nothing
  // appended). One lock and one update of the view for the lot, so a
  // cycle listing thousands of SKUs does not pay per row.
  int AppendRows(const std::vector<std::vector<Text>>& rows);
  // The same for rows already stored compactly, with this list's column
  // count (others fail).
  int AppendRows(ListRows rows);
  // Sets one cell; false when row or column is out of range.
  bool SetCell(int row, int column, Text text);
  // The whole text of one cell; empty when row or column is out of range.
  [[nodiscard]] Text Cell(int row, int column) const;
  // The number of rows.
  [[nodiscard]] int RowCount() const;
  // Removes every row.
  void DeleteAllRows();
  // Removes every row for a new listing of the same list that the next
  // AppendRows brings: every reader of the list finds it empty at once, but
  // the view goes on showing the old rows until that AppendRows, and then
  // shows the change from the old rows to the new ones, repainting only
  // cells that differ (a listing equal to the last costs the view nothing).
  // Call AppendRows even when there is no row to list, so that the view
  // empties too; any other write before it empties the view first.
  void DeleteAllRowsForRelisting();
  // Calls visit(row) for every row in order, as one read; row[column] is the
  // cell's text, lent, not copied, so a long list is read at the cost of the
  // bytes. The list is locked meanwhile; `visit` must not call back into it.
  template <typename Visit>
  void ForEachRow(Visit&& visit) const {
    std::lock_guard lock(mutex_);
    const int count = rows_.RowCount();
    for (int row = 0; row < count; ++row) visit(rows_[row]);
  }
  // Calls read(rows) with all rows, as one read, and returns what it
  // returns; `revision`, when given, receives Revision() as of that read.
  // The list is locked meanwhile; `read` must not call back into it.
  template <typename Read>
  auto ReadRows(Read&& read, std::uint64_t* revision = nullptr) const {
    std::lock_guard lock(mutex_);
    if (revision != nullptr) *revision = revision_;
    return read(static_cast<const ListRows&>(rows_));
  }
  // Counts the writes to the list: any write (a row, a cell, a deletion)
  // makes it larger, so two equal revisions mean the same rows.
  [[nodiscard]] std::uint64_t Revision() const;

 private:
  friend class ListViewTableModel;

  // Only the GUI-side mirror attaches, on its own thread.
  void AttachView(ListViewTableModel* view);
  void DetachView();
  // With mutex_ held: a relisting still waiting for its rows ends without
  // any, so the view empties before the next operation reaches it.
  void EndRelistingLocked();

  const int columnCount_;
  mutable std::mutex mutex_;
  ListRows rows_;
  ListViewTableModel* view_ = nullptr;
  // DeleteAllRowsForRelisting ran and the view still shows the old rows,
  // kept here: a new listing equal to them is not even posted to the view.
  bool relisting_ = false;
  ListRows shownRows_;
  std::uint64_t revision_ = 0;
};

// The GUI thread's mirror of one ListViewModel, for a QTableView. Attaches to
// the store on construction (taking a snapshot of its rows) and detaches on
// destruction; live on the GUI thread only. Cells are read-only and the model
// never sorts.
class ListViewTableModel : public QAbstractTableModel {
 public:
  ListViewTableModel(ListViewModel& store, QStringList headers,
                     QObject* parent = nullptr);
  ~ListViewTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  friend class ListViewModel;

  void ApplyAppend();
  void ApplyAppendRows(const ListRows& rows);
  void ApplySet(int row, int column, const Text& text);
  void ApplyClear();
  // The rows of a new listing in place of the shown ones: rows removed or
  // inserted at the end, and a change signal for the cells that differ only.
  void ApplyRelisted(ListRows rows);

  ListViewModel& store_;
  const QStringList headers_;
  // GBK, as in the store; converted for display only when painted.
  ListRows rows_;
};

}  // namespace velmora::platform
