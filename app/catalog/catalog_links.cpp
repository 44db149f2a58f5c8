#include "catalog/catalog_links.h"

#include "data/db/app_database.h"
#include <QJsonDocument>
#include <QJsonObject>

#include "catalog/catalog_input.h"
#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

Result<qint64> LocalQueuedActions::enqueue(const QueuedAction& action) {
  return guarded([&] {
    if (storesActions_ && storesActions_()) {
      const RowMap row = QueuedActionModel::fromEntity(action).toMap();
      db_.run(QStringLiteral("INSERT OR REPLACE INTO \"QueuedAction\" (\"id\", \"repository\", \"method\", \"param\", "
                             "\"isCritical\", \"createdAt\") VALUES (?, ?, ?, ?, ?, ?)"),
              {row["id"], row["repository"], row["method"], row["param"], row["isCritical"], row["createdAt"]});
    }
    return action.id;
  });
}

Result<QList<QueuedAction>> LocalQueuedActions::getAll() {
  return guarded([&] {
    QList<QueuedAction> actions;
    for (const auto& row : db_.select(QStringLiteral("SELECT * FROM \"QueuedAction\" ORDER BY rowid")))
      actions.append(QueuedAction::fromModel(unwrapRecord(QueuedActionModel::fromMap(row))));
    return actions;
  });
}

QueuedIds queuedIdsOf(const QList<QueuedAction>& actions, const QString& repository, const QString& createMethod,
                      const QString& deleteMethod) {
  QueuedIds ids;
  for (const auto& a : actions) {
    if (a.repository != repository) continue;
    if (a.method == deleteMethod) {
      if (const auto id = parseWholeNumber(a.param)) ids.touched.insert(*id);
      continue;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(a.param.toUtf8());
    if (!doc.isObject()) continue;
    const QJsonValue v = doc.object().value(QStringLiteral("id"));
    std::optional<qint64> id;
    if (v.isString()) id = parseWholeNumber(v.toString());
    else if (v.isDouble()) id = lenientInt(v.toVariant());
    if (!id) continue;
    ids.touched.insert(*id);
    if (a.method == createMethod) ids.createdOffline.insert(*id);
  }
  return ids;
}

QueuedAction makeQueuedAction(const QString& repository, const QString& method, const QString& param) {
  QueuedAction a;
  a.id = generateRowId();
  a.repository = repository;
  a.method = method;
  a.param = param;
  a.isCritical = true;
  a.createdAt = deviceNowText();
  return a;
}

}  // namespace pos
