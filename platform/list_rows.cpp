/*
 * Keeps every cell's text back to back in one buffer, with each cell's end offset in a parallel
 * vector; cell r, c is index r × columns + c, and it starts where the cell before it ends. Appends
 * push bytes and ends, SetCell splices the buffer and shifts the ends after it, and Truncate cuts
 * both vectors at the first dropped cell. The size limits are checked before the buffer changes,
 * so a false return leaves the rows as they were.
 */
#include "platform/list_rows.h"

#include <algorithm>

namespace velmora::platform {

// A count below 1 becomes 1, so RowCount never divides by zero.
ListRows::ListRows(int columnCount) : columns_(columnCount < 1 ? 1 : columnCount) {}

std::string_view ListRows::Cell(int row, int column) const {
  if (row < 0 || column < 0 || column >= columns_ || row >= RowCount()) return {};
  // With 3 columns, row 2 column 1 is cell 7, whose text runs from ends_[6] to ends_[7].
  const std::size_t cell =
      static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
      static_cast<std::size_t>(column);
  const std::size_t start = Start(cell);
  return std::string_view(bytes_).substr(start, ends_[cell] - start);
}

bool ListRows::HasRoomFor(std::size_t rows, std::size_t bytes) const {
  // Comparing against the room left, not adding to the current size, keeps each side from
  // overflowing.
  return rows <= static_cast<std::size_t>(kMostRows - RowCount()) &&
         bytes <= kMostBytes - bytes_.size();
}

void ListRows::PushCell(std::string_view text) {
  bytes_ += text;
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

bool ListRows::AppendRow(std::initializer_list<std::string_view> cells) {
  return AppendRow<std::initializer_list<std::string_view>>(cells);
}

bool ListRows::Append(const ListRows& other) {
  if (other.columns_ != columns_) return false;
  if (!HasRoomFor(static_cast<std::size_t>(other.RowCount()), other.bytes_.size())) return false;
  // The other list's ends count from its own buffer, so each moves by our old size: with 10 bytes
  // here, ends {3, 5} become {13, 15}.
  const auto offset = static_cast<std::uint32_t>(bytes_.size());
  bytes_ += other.bytes_;
  const std::size_t first = ends_.size();
  ends_.insert(ends_.end(), other.ends_.begin(), other.ends_.end());
  for (std::size_t cell = first; cell < ends_.size(); ++cell) ends_[cell] += offset;
  return true;
}

bool ListRows::SetCell(int row, int column, std::string_view text) {
  if (row < 0 || column < 0 || column >= columns_ || row >= RowCount()) return false;
  const std::size_t cell =
      static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
      static_cast<std::size_t>(column);
  const std::size_t start = Start(cell);
  const std::size_t oldSize = ends_[cell] - start;
  // Only a longer text can pass the limit.
  if (text.size() > oldSize && text.size() - oldSize > kMostBytes - bytes_.size()) return false;
  bytes_.replace(start, oldSize, text);
  // The ends of this cell and of every later one move by the same amount
  // (unsigned arithmetic wraps back for a shorter text).
  const auto shift = static_cast<std::uint32_t>(text.size() - oldSize);
  // Shrinking 5 bytes to 2 gives shift 2^32 − 3, so an end of 8 becomes 5.
  for (std::size_t later = cell; later < ends_.size(); ++later) ends_[later] += shift;
  return true;
}

void ListRows::Truncate(int rowCount) {
  if (rowCount < 0) rowCount = 0;
  if (rowCount >= RowCount()) return;
  const std::size_t cells = static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(columns_);
  // Start(cells) is where the first dropped cell begins, 0 when no rows are kept.
  bytes_.resize(Start(cells));
  ends_.resize(cells);
}

void ListRows::Clear() {
  bytes_.clear();
  ends_.clear();
}

void ListRows::Reserve(int rows, std::size_t bytes) {
  if (rows > 0) {
    ends_.reserve(ends_.size() + static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns_));
  }
  bytes_.reserve(bytes_.size() + std::min(bytes, kMostBytes));
}

bool ListRows::SameRow(int row, const ListRows& other, int otherRow) const {
  const int columns = std::min(columns_, other.columns_);
  for (int column = 0; column < columns; ++column) {
    // An out-of-range row reads as empty cells, so it equals a row of empty texts.
    if (Cell(row, column) != other.Cell(otherRow, column)) return false;
  }
  return true;
}

}  // namespace velmora::platform
