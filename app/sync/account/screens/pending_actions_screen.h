#pragma once
// The owner's page of the changes that have not reached the cloud: each one
// with what it is, since when it waits and, when it was set aside, why; the
// owner sends one again or drops it (after a confirmation). Reached from the
// sync card of the store settings and from a refused store transfer.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "cloud/queued_action_repository_impl.h"

class QLabel;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppDialog;

struct PendingActionsEnv {
  std::function<Result<QList<QueuedActionEntry>>()> load;
  // Sends the action again with the next replay (and starts one).
  std::function<Result<Unit>(const QueuedActionEntry& entry)> retry;
  // Deletes the action for good and writes it to the device log.
  std::function<Result<Unit>(const QueuedActionEntry& entry)> drop;
  std::function<bool()> canEdit;  // the owner
  std::function<void()> back;
  // Calls onChange whenever the queue may have changed, while receiver lives.
  std::function<void(QObject* receiver, std::function<void()> onChange)> watch;
};

// The sentence of a parked action's error (its text key).
QString parkedErrorKey(const ParkedQueuedAction& parked);
// "{queued} changes waiting" and, with parked ones, "{parked} could not be sent".
QString pendingActionsSummary(qint64 queued, qint64 parked);

class PendingActionsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PendingActionsScreen(PendingActionsEnv env, QWidget* parent = nullptr);
  void reload();
  const QList<QueuedActionEntry>& entries() const { return entries_; }
  QString summaryText() const;
  // The row buttons (tests): retry and drop of the row at index.
  AppButton* retryButton(int row) const;
  AppButton* dropButton(int row) const;
  // The open drop confirmation, if any.
  AppDialog* confirmation() const;
  void askDrop(int row);

 private:
  QWidget* rowFor(const QueuedActionEntry& entry, int index, bool canEdit);
  void retry(int row);
  void dropNow(const QueuedActionEntry& entry);

  PendingActionsEnv env_;
  QList<QueuedActionEntry> entries_;
  QLabel* summary_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<QPointer<AppButton>> retryButtons_, dropButtons_;
  QPointer<AppDialog> confirm_;
};

}  // namespace pos
