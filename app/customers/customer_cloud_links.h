#pragma once
// What the customer repositories need beyond the local database: the online
// test, the live flag of the realtime mirror, the cloud document database and
// the offline queue. The app fills them from the shell and cloud pieces;
// tests give their own.

#include <QList>
#include <functional>

#include "data/entities/queued_action.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

class AppDatabase;
class CloudDocumentStore;

struct CustomerCloudLinks {
  // The network monitor's online test: false outside cloud mode. Empty = offline.
  std::function<bool()> isOnline;
  // True while the realtime mirror keeps every collection current.
  std::function<bool()> mirrorLive;
  // The cloud document database; may throw when none is installed.
  std::function<CloudDocumentStore&()> cloudStore;
  // Stores the action only in cloud mode; answers its id either way.
  std::function<Result<qint64>(const QueuedAction&)> enqueue;
  // Every queued action.
  std::function<Result<QList<QueuedAction>>()> queuedActions;

  bool online() const { return isOnline && isOnline(); }
  bool live() const { return mirrorLive && mirrorLive(); }
};

// The links of the running program: the given online test, the mirror's live
// flag, the installed cloud database and the queue table of db.
CustomerCloudLinks defaultCustomerCloudLinks(AppDatabase& db, std::function<bool()> isOnline);

// A new critical action of a repository, stamped with the plain device time.
QueuedAction makeCustomerQueuedAction(const QString& repository, const QString& method, const QString& param);
// Online: the cloud write, and done when it succeeds. Otherwise (or when it
// fails) the write is queued as repository.method(param) for later.
Result<Unit> sendOrQueueCustomerWrite(const CustomerCloudLinks& links, const QString& repository,
                                      const QString& method, const std::function<Result<Unit>()>& cloudWrite,
                                      const QString& param);
// Compact JSON of a row map.
QString customerRowJson(const RowMap& map);

}  // namespace pos
