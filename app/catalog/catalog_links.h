#pragma once
// What the catalog repositories need of the rest of the program, as small
// values the app scope fills in: the online test, the live flag of the
// realtime mirror, and the offline queue.

#include <QList>
#include <QSet>
#include <functional>

#include "data/entities/queued_action.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

struct CloudGate {
  // NetworkMonitor.isConnected: false unless the store signed in to the cloud
  // in this run. Empty counts as offline.
  std::function<bool()> isConnected;
  // CloudRealtimeSync::isLive: list reads skip the cloud while it is true.
  std::function<bool()> mirrorLive;

  bool online() const { return isConnected && isConnected(); }
  bool live() const { return mirrorLive && mirrorLive(); }
};

// The offline queue of cloud actions.
class QueuedActionSink {
 public:
  virtual ~QueuedActionSink() = default;
  // Stores the action while the store runs in cloud mode; otherwise stores
  // nothing. Both answer the action's id.
  virtual Result<qint64> enqueue(const QueuedAction& action) = 0;
  // All queued actions in table order.
  virtual Result<QList<QueuedAction>> getAll() = 0;
};

// The queue on table QueuedAction of the local database.
class LocalQueuedActions : public QueuedActionSink {
 public:
  // `storesActions`: whether the store runs in cloud mode in this run.
  LocalQueuedActions(AppDatabase& db, std::function<bool()> storesActions)
      : db_(db), storesActions_(std::move(storesActions)) {}
  Result<qint64> enqueue(const QueuedAction& action) override;
  Result<QList<QueuedAction>> getAll() override;

 private:
  AppDatabase& db_;
  std::function<bool()> storesActions_;
};

// The row ids that a repository's queued actions name. The delete method's
// param is the id as decimal text; the others carry the row as JSON with its
// "id". Unreadable params are skipped.
struct QueuedIds {
  QSet<qint64> createdOffline;
  QSet<qint64> touched;
};
QueuedIds queuedIdsOf(const QList<QueuedAction>& actions, const QString& repository, const QString& createMethod,
                      const QString& deleteMethod);

// A new critical action of the repository, stamped with the device time.
QueuedAction makeQueuedAction(const QString& repository, const QString& method, const QString& param);

}  // namespace pos
