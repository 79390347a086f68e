// How polling is going, at a glance: the state the window shows in the
// background colour and tooltip of 编辑框2, and the age of the rows in
// 超级列表框1, shown in that list's tooltip.
//
// Cycles report into PollHealth from their worker threads, under the list
// lock, so Record only copies a few fields under a mutex held for the copy
// and posts at most one refresh to the GUI thread; it never waits for it.
// PollHealthView shows the state in the widgets and is the only part that
// touches them.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "app/poll_report.h"
#include "text/text.h"

class QAbstractItemView;
class QLineEdit;
class QThread;

namespace velmora {

enum class PollHealthState {
  kIdle,      // not polling yet, or polling without a poll since 开始
  kComplete,  // polling, and the last poll read every SKU's stock
  kFailing,   // polling, and the last poll fetched nothing usable or found no SKUs
  kStopped,   // polling ran and has been stopped
};

// The last poll, as far as a person is shown it.
struct LastPoll {
  std::int64_t startedUtcMs = 0;
  std::int64_t durationMs = 0;
  PollResult result = PollResult::kFetchFailed;
  // GBK: the fetch's status text, or what the page lacked.
  Text outcome;
};

struct PollHealthSnapshot {
  bool polling = false;
  bool everStarted = false;
  std::optional<LastPoll> lastPoll;
  // Polls reported since polling last began; a poll that was under way at a
  // stop and ends after the next 开始 counts for the new run.
  int completeSinceStart = 0;
  int failedSinceStart = 0;
  // Whether a poll has been reported since polling last began.
  bool polledSinceStart = false;

  [[nodiscard]] PollHealthState State() const;
};

class PollHealth {
 public:
  PollHealth() = default;
  PollHealth(const PollHealth&) = delete;
  PollHealth& operator=(const PollHealth&) = delete;

  // Whether a timer now runs. Going from stopped to running begins a new run
  // (the counts start again at 0); running on does nothing; false stops.
  void SetPolling(bool polling);
  // Takes in what one poll saw. Any thread; quick; never waits for the view.
  void Record(const PollReport& report);
  [[nodiscard]] PollHealthSnapshot Snapshot() const;

  // One view at a time follows the state: after each change of State() (the
  // colour) `refresh` runs on the thread of `context`, at once when the
  // change is made there, else through one queued call however many changes
  // come before it runs. The rest (the last poll, the counts) a view reads
  // through Snapshot when it shows them.
  // Detach before `context` goes.
  void AttachView(QObject* context, std::function<void()> refresh);
  void DetachView();

 private:
  // Called with mutex_ held: the refresh to run now (view on this thread), or
  // none when one was queued for the view's thread or there is no view.
  std::function<void()> RefreshAfterChange();
  void RunPendingRefresh();

  mutable std::mutex mutex_;
  PollHealthSnapshot state_;
  QObject* viewContext_ = nullptr;
  QThread* viewThread_ = nullptr;
  std::function<void()> refresh_;
  bool refreshQueued_ = false;
};

// The background of 编辑框2 in each state; kIdle keeps the style's own.
QColor HealthColour(PollHealthState state);
// Plain text for 编辑框2's tooltip: the state, then the last poll's time
// (this computer's clock), duration and outcome, then the counts since 开始.
QString HealthToolTip(const PollHealthSnapshot& snapshot);
// Plain text for the SKU list's tooltip: when its rows were read, and that
// they are old once polling stopped. Empty before any poll.
QString SkuListToolTip(const PollHealthSnapshot& snapshot);

// Shows a PollHealth in 编辑框2 (colour and tooltip) and in the SKU list's
// tooltip, which a cell's own tooltip then precedes. Owned by its creator
// alone; create and destroy it on the GUI thread, before the widgets and the
// PollHealth go.
class PollHealthView : public QObject {
 public:
  PollHealthView(PollHealth& health, QLineEdit& lastTotalBox, QAbstractItemView& skuList);
  ~PollHealthView() override;
  PollHealthView(const PollHealthView&) = delete;
  PollHealthView& operator=(const PollHealthView&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show();

  PollHealth& health_;
  // Guarded: the box may be deleted before the window's members.
  QPointer<QLineEdit> lastTotalBox_;
  QAbstractItemView& skuList_;
  // The colour the box was last given; none before the first Show.
  std::optional<QColor> shownColour_;
};

}  // namespace velmora
