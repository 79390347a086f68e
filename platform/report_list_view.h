// The look shared by the window's widgets: the program font and the
// report-style list view.
#pragma once

#include <QFont>

#include <initializer_list>

class QAbstractItemModel;
class QAbstractItemView;
class QLineEdit;
class QString;
class QTableView;

namespace velmora::platform {

// A 12-pixel font that holds the CJK characters itself; a font without them
// would send every Chinese cell through font fallback on each paint.
QFont ProgramFont();

// Turns `view` into a report-style list view over `model`: column headers
// shown and clickable but never sorting, grid lines, full-row single
// selection, no editing, no row headers, black text on white, and the given
// column widths from column 0 on.
void SetUpReportListView(QTableView& view, QAbstractItemModel& model,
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
