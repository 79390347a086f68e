// The rows of a list view, stored compactly: every cell's text back to back
// in one buffer, and where each cell ends. A row costs its bytes and 4 bytes
// per cell instead of a string object (and often a heap block) per cell, so
// a sales log of 100,000 rows stays a few megabytes, and copying, comparing
// or writing out rows is copying or comparing bytes. No Qt, no locking: the
// list view's store and its GUI mirror each keep one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

class ListRows {
 public:
  // At least one column.
  explicit ListRows(int columnCount);

  [[nodiscard]] int ColumnCount() const { return columns_; }
  [[nodiscard]] int RowCount() const {
    return static_cast<int>(ends_.size() / static_cast<std::size_t>(columns_));
  }
  [[nodiscard]] bool Empty() const { return ends_.empty(); }
  // Bytes of all cells together.
  [[nodiscard]] std::size_t ByteCount() const { return bytes_.size(); }

  // The cell's text; empty when row or column is out of range.
  [[nodiscard]] std::string_view Cell(int row, int column) const;

  // One row as the list's readers see it: row[column] is the cell's text.
  class Row {
   public:
    [[nodiscard]] std::string_view operator[](int column) const {
      return rows_->Cell(row_, column);
    }
    [[nodiscard]] int size() const { return rows_->ColumnCount(); }

   private:
    friend class ListRows;
    Row(const ListRows* rows, int row) : rows_(rows), row_(row) {}
    const ListRows* rows_;
    int row_;
  };
  [[nodiscard]] Row operator[](int row) const { return Row(this, row); }

  // Appends one row of `cells`, cut or padded with empty cells to the column
  // count. False, and nothing appended, when the rows would pass
  // kMostRows rows or kMostBytes bytes; may throw std::bad_alloc.
  bool AppendRow(std::initializer_list<std::string_view> cells);
  template <typename Cells>
  bool AppendRow(const Cells& cells) {
    std::size_t bytes = 0;
    std::size_t column = 0;
    for (const auto& cell : cells) {
      if (column++ == static_cast<std::size_t>(columns_)) break;
      bytes += std::string_view(cell).size();
    }
    if (!HasRoomFor(1, bytes)) return false;
    column = 0;
    for (const auto& cell : cells) {
      if (column == static_cast<std::size_t>(columns_)) break;
      PushCell(std::string_view(cell));
      ++column;
    }
    for (; column < static_cast<std::size_t>(columns_); ++column) PushCell({});
    return true;
  }
  // Appends every row of `other`, which has the same column count. False,
  // and nothing appended, past the limits.
  bool Append(const ListRows& other);

  // Replaces one cell's text. False when row or column is out of range or
  // the rows would pass kMostBytes. Cheap for the last row; a cell further
  // up moves every later byte.
  bool SetCell(int row, int column, std::string_view text);

  // Keeps the first `rowCount` rows.
  void Truncate(int rowCount);
  void Clear();
  void Reserve(int rows, std::size_t bytes);

  // Whether row `row` here and row `otherRow` of `other` hold the same texts
  // in their first `columns` columns.
  [[nodiscard]] bool SameRow(int row, const ListRows& other, int otherRow) const;

  friend bool operator==(const ListRows&, const ListRows&) = default;

  static constexpr std::size_t kMostBytes = UINT32_MAX;
  static constexpr int kMostRows = INT32_MAX;

 private:
  [[nodiscard]] bool HasRoomFor(std::size_t rows, std::size_t bytes) const;
  void PushCell(std::string_view text);
  [[nodiscard]] std::size_t Start(std::size_t cell) const { return cell == 0 ? 0 : ends_[cell - 1]; }

  int columns_;
  std::string bytes_;
  // Where each cell ends in bytes_, row by row.
  std::vector<std::uint32_t> ends_;
};

}  // namespace velmora::platform
