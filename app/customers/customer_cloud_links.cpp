/*
 * Connects the customer code to the realtime mirror, the cloud store and the queue table, and
 * carries out the choice between sending a write and queueing it. A write goes to the cloud first
 * when online; if that fails or there is no connection, it is turned into a queued action made of
 * repository, method and parameter text.
 */
#include "customers/customer_cloud_links.h"

#include "data/platform/log.h"

#include <QJsonDocument>

#include "cloud/cloud_realtime_sync.h"
#include "cloud/cloud_services.h"
#include "cloud/queued_action_local_data_source.h"
#include "data/row_keys.h"
#include "data/row_map.h"

namespace pos {

CustomerCloudLinks defaultCustomerCloudLinks(AppDatabase& db, std::function<bool()> isOnline) {
  CustomerCloudLinks links;
  links.isOnline = std::move(isOnline);
  links.mirrorLive = [] { return CloudRealtimeSync::isLive(); };
  links.cloudStore = []() -> CloudDocumentStore& { return readCloudDatabase(); };
  // Holds db by reference, as does queuedActions below, so the database must outlive the links.
  links.enqueue = [&db](const QueuedAction& action) {
    QueuedActionLocalDataSource source(db);
    return enqueueQueuedAction(source, action);
  };
  links.queuedActions = [&db]() -> Result<QList<QueuedAction>> {
    QueuedActionLocalDataSource source(db);
    const auto rows = source.getAll();
    if (rows.isFailure()) return Failure(rows.error());
    QList<QueuedAction> out;
    for (const auto& m : rows.data()) out.append(QueuedAction::fromModel(m));
    return Success(out);
  };
  return links;
}

QueuedAction makeCustomerQueuedAction(const QString& repository, const QString& method, const QString& param) {
  QueuedAction a;
  a.id = generateRowId();
  a.repository = repository;
  a.method = method;
  a.param = param;
  a.isCritical = true;
  a.createdAt = deviceNowText();
  return a;
}

QString customerRowJson(const RowMap& map) {
  return QString::fromUtf8(QJsonDocument(map.toJson()).toJson(QJsonDocument::Compact));
}

Result<Unit> sendOrQueueCustomerWrite(const CustomerCloudLinks& links, const QString& repository,
                                      const QString& method, const std::function<Result<Unit>()>& cloudWrite,
                                      const QString& param) {
  if (links.online()) {
    // Two layers of Result: the outer one catches what cloudWrite throws, the inner one is what it
    // returns. A failure in either leads on to the queue.
    const auto sent = guarded([&] { return cloudWrite(); });
    if (sent.isSuccess() && sent.data().isSuccess()) return Success();
  }
  if (!links.enqueue) return Success();
  const auto queued = links.enqueue(makeCustomerQueuedAction(repository, method, param));
  // A failed send is not reported to the caller; a failure to queue is, because the write would
  // then be kept nowhere for later.
  if (queued.isFailure()) {
    logError(repository + QLatin1Char('.') + method + QStringLiteral(": ") + queued.error().toString());
    return Failure(queued.error());
  }
  return Success();
}

}  // namespace pos
