#include "platform/report_list_view.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>

#include <memory>

namespace velmora::platform {

QFont ProgramFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                    QStringLiteral("SimSun")});
  font.setPixelSize(12);
  return font;
}

void SetUpReportListView(QTableView& view, QAbstractItemModel& model,
                         std::initializer_list<int> columnWidths) {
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
  view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
  QHeaderView& header = *view.horizontalHeader();
  header.setSectionsClickable(true);
  header.setSortIndicatorShown(false);
  header.setHighlightSections(false);
  header.setStretchLastSection(false);
  header.setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  int column = 0;
  for (int width : columnWidths) header.resizeSection(column++, width);
  QPalette palette = view.palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  view.setPalette(palette);
}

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
  const qreal room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                         .width() -
                     margins.left() - margins.right() - 2 * 2 - 1;
  QFont font = edit.font();
  const int largest =
      font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(QFontMetricsF(font).height());
  constexpr int kSmallest = 8;
  for (int size = largest; size >= kSmallest; --size) {
    font.setPixelSize(size);
    if (QFontMetricsF(font).horizontalAdvance(text) <= room || size == kSmallest) break;
  }
  edit.setFont(font);
}

}  // namespace velmora::platform
