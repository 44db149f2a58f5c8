/*
 * Works out which rows still have changes waiting in the offline queue, and builds the params that
 * queuedIdsOf later reads back.
 */
#include "catalog/catalog_links.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "catalog/catalog_input.h"
#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

QueuedIds queuedIdsOf(const QList<QueuedActionModel>& actions, const QString& repository, const QString& createMethod,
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
    // The id may be written as text or as a JSON number; both forms are accepted, and an action
    // whose id can't be read adds nothing.
    if (v.isString())
      id = parseWholeNumber(v.toString());
    else if (v.isDouble())
      id = lenientInt(v.toVariant());
    if (!id) continue;
    ids.touched.insert(*id);
    // A create puts its id in both sets; an update goes into touched alone.
    if (a.method == createMethod) ids.createdOffline.insert(*id);
  }
  return ids;
}

QueuedAction catalogQueuedAction(QueuedOperation op, const QString& param) { return makeQueuedAction(op, param, true); }

QString rowMapParam(const RowMap& map) {
  return QString::fromUtf8(QJsonDocument(map.toJson()).toJson(QJsonDocument::Compact));
}

}  // namespace pos
