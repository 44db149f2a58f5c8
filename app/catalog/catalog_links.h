#pragma once
// What the catalog repositories need of the rest of the program: the online
// test, the live flag of the realtime mirror, and the offline queue with its
// write path (cloud mode). The app scope fills them in.

#include <QList>
#include <QSet>
#include <functional>

#include "cloud/queued_action_repository_impl.h"
#include "data/entities/queued_action.h"

namespace pos {

struct CloudGate {
  // NetworkMonitor.isConnected: false unless the store signed in to the cloud
  // in this run. Empty counts as offline.
  std::function<bool()> isConnected;
  // Whether the realtime mirror is live (list reads then skip the cloud).
  // Empty: CloudRealtimeSync::isLive.
  std::function<bool()> mirrorLive;
  // The offline queue and the remote sources it replays through; null for a
  // store without a cloud (every write is then local only).
  QueuedActionRepositoryImpl* queue = nullptr;

  bool online() const { return queue && isConnected && isConnected(); }
  bool live() const;
};

// The row ids that a repository's queued actions name. The delete method's
// param is the id as decimal text; the others carry the row as JSON with its
// "id". Unreadable params are skipped.
struct QueuedIds {
  QSet<qint64> createdOffline;
  QSet<qint64> touched;
};
QueuedIds queuedIdsOf(const QList<QueuedActionModel>& actions, const QString& repository,
                      const QString& createMethod, const QString& deleteMethod);

// A new critical action (a fresh row id, the device's time); create and
// update params are the compact JSON of the row map, delete params the id.
QueuedAction catalogQueuedAction(const QString& repository, const QString& method, const QString& param);
QString rowMapParam(const RowMap& map);

}  // namespace pos
