#include "app/poll_health.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QStringList>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>

#include <utility>

#include "platform/qt_text.h"

namespace velmora {
namespace {

// A status text is a server's reason phrase and may be of any length; a
// tooltip shows its start.
constexpr qsizetype kMostOutcomeCharacters = 160;

QString ClockText(std::int64_t utcMs) {
  return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString OutcomeText(const LastPoll& poll) {
  QString outcome = platform::ToQString(poll.outcome);
  if (outcome.size() > kMostOutcomeCharacters) {
    outcome.truncate(kMostOutcomeCharacters);
    outcome.append(QChar(0x2026));
  }
  return outcome;
}

QString StateLine(const PollHealthSnapshot& snapshot) {
  switch (snapshot.State()) {
    case PollHealthState::kIdle:
      return snapshot.polling ? QStringLiteral("已开始轮询，等待第一次结果")
                              : QStringLiteral("尚未开始轮询");
    case PollHealthState::kComplete:
      return QStringLiteral("轮询正常：上次读到了每个SKU的库存");
    case PollHealthState::kFailing:
      return QStringLiteral("轮询出错：上次没有读到库存");
    case PollHealthState::kStopped:
      return QStringLiteral("轮询已停止");
  }
  return {};
}

// Tooltips are shown as rich text made from plain text, so nothing a server
// sends (a reason phrase, a page's text in a cell) is ever read as markup.
QString AsToolTip(const QString& plain) {
  return plain.isEmpty() ? QString() : Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

}  // namespace

PollHealthState PollHealthSnapshot::State() const {
  if (!polling) return everStarted ? PollHealthState::kStopped : PollHealthState::kIdle;
  if (!polledSinceStart || !lastPoll) return PollHealthState::kIdle;
  return lastPoll->result == PollResult::kComplete ? PollHealthState::kComplete
                                                    : PollHealthState::kFailing;
}

void PollHealth::SetPolling(bool polling) {
  std::function<void()> refreshNow;
  {
    std::lock_guard lock(mutex_);
    if (polling == state_.polling) return;
    state_.polling = polling;
    if (polling) {
      state_.everStarted = true;
      state_.polledSinceStart = false;
      state_.completeSinceStart = 0;
      state_.failedSinceStart = 0;
    }
    refreshNow = RefreshAfterChange();
  }
  if (refreshNow) refreshNow();
}

void PollHealth::Record(const PollReport& report) {
  std::function<void()> refreshNow;
  {
    std::lock_guard lock(mutex_);
    const PollHealthState before = state_.State();
    state_.lastPoll = LastPoll{report.startedUtcMs, report.durationMs, report.result,
                               report.outcome};
    state_.polledSinceStart = true;
    if (report.complete()) {
      ++state_.completeSinceStart;
    } else {
      ++state_.failedSinceStart;
    }
    // Only the colour is shown at once; the tooltips are made from the
    // state when asked for. So a poll that leaves the state as it was
    // costs the window's thread nothing.
    if (state_.State() != before) refreshNow = RefreshAfterChange();
  }
  if (refreshNow) refreshNow();
}

PollHealthSnapshot PollHealth::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::function<void()> PollHealth::RefreshAfterChange() {
  if (viewContext_ == nullptr) return {};
  if (QThread::currentThread() == viewThread_) return refresh_;
  if (!refreshQueued_) {
    // One queued refresh shows every change made before it runs; posting
    // never waits for the GUI thread.
    refreshQueued_ = true;
    QMetaObject::invokeMethod(viewContext_, [this] { RunPendingRefresh(); },
                              Qt::QueuedConnection);
  }
  return {};
}

void PollHealth::RunPendingRefresh() {
  std::function<void()> refresh;
  {
    std::lock_guard lock(mutex_);
    refreshQueued_ = false;
    refresh = refresh_;
  }
  if (refresh) refresh();
}

void PollHealth::AttachView(QObject* context, std::function<void()> refresh) {
  std::lock_guard lock(mutex_);
  viewContext_ = context;
  viewThread_ = context->thread();
  refresh_ = std::move(refresh);
  refreshQueued_ = false;
}

void PollHealth::DetachView() {
  // A refresh still queued dies with the context object.
  std::lock_guard lock(mutex_);
  viewContext_ = nullptr;
  viewThread_ = nullptr;
  refresh_ = nullptr;
  refreshQueued_ = false;
}

QColor HealthColour(PollHealthState state) {
  switch (state) {
    case PollHealthState::kIdle:
      return {};
    case PollHealthState::kComplete:
      return {0xd2, 0xf0, 0xcc};  // pale green
    case PollHealthState::kFailing:
      return {0xff, 0xcc, 0xc4};  // pale red
    case PollHealthState::kStopped:
      return {0xdc, 0xdc, 0xdc};  // grey
  }
  return {};
}

QString HealthToolTip(const PollHealthSnapshot& snapshot) {
  QStringList lines{StateLine(snapshot)};
  if (snapshot.lastPoll) {
    const LastPoll& poll = *snapshot.lastPoll;
    lines.append(QStringLiteral("上次轮询：%1（本机时钟），用时 %2 毫秒")
                     .arg(ClockText(poll.startedUtcMs))
                     .arg(poll.durationMs));
    lines.append(QStringLiteral("结果：") + OutcomeText(poll));
  }
  if (snapshot.everStarted) {
    lines.append(QStringLiteral("自开始以来：成功 %1 次，失败 %2 次")
                     .arg(snapshot.completeSinceStart)
                     .arg(snapshot.failedSinceStart));
  }
  return lines.join(u'\n');
}

QString SkuListToolTip(const PollHealthSnapshot& snapshot) {
  if (!snapshot.lastPoll) return {};
  const LastPoll& poll = *snapshot.lastPoll;
  QStringList lines{QStringLiteral("这些行读取于 %1（本机时钟）").arg(ClockText(poll.startedUtcMs))};
  if (poll.result != PollResult::kComplete) {
    lines.append(QStringLiteral("那次轮询没有读完：") + OutcomeText(poll));
  }
  if (!snapshot.polling) lines.append(QStringLiteral("轮询已停止，这些行不再更新"));
  return lines.join(u'\n');
}

PollHealthView::PollHealthView(PollHealth& health, QLineEdit& lastTotalBox,
                               QAbstractItemView& skuList)
    : health_(health), lastTotalBox_(&lastTotalBox), skuList_(skuList) {
  lastTotalBox_->installEventFilter(this);
  skuList_.viewport()->installEventFilter(this);
  health_.AttachView(this, [this] { Show(); });
  Show();
}

PollHealthView::~PollHealthView() { health_.DetachView(); }

void PollHealthView::Show() {
  if (lastTotalBox_.isNull()) return;
  const PollHealthSnapshot snapshot = health_.Snapshot();
  const QColor colour = HealthColour(snapshot.State());
  // The box gets a new palette only when its colour changes. A palette that
  // sets nothing but the background, or nothing at all (idle): every other
  // role, and idle's background, come from the window as before.
  if (!shownColour_ || *shownColour_ != colour) {
    QPalette palette;
    if (colour.isValid()) palette.setColor(QPalette::Base, colour);
    lastTotalBox_->setPalette(palette);
    shownColour_ = colour;
  }
}

bool PollHealthView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  if (watched == lastTotalBox_) {
    QToolTip::showText(help->globalPos(), AsToolTip(HealthToolTip(health_.Snapshot())),
                       lastTotalBox_);
    return true;
  }
  if (watched != skuList_.viewport()) return false;
  // Over a cell, the cell's own text comes first, then when the rows were read.
  const QModelIndex index = skuList_.indexAt(help->pos());
  const QString cellTip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
  const QString tip = cellTip + AsToolTip(SkuListToolTip(health_.Snapshot()));
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), tip, skuList_.viewport(),
                       index.isValid() ? skuList_.visualRect(index) : QRect());
  }
  return true;
}

}  // namespace velmora
