/*
 * Turns a queued action into what a list can show: a text key for the kind of record, the kind of
 * change, and the record's id and name where the param holds them. The repository gives the
 * record, the start of the method name gives the change, and the param is read as a bare number or
 * a JSON object. Nothing here reports an error: what cannot be read keeps the summary's default.
 */
#include "cloud/queued_action_summary.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/queued_action_vocabulary.h"
#include "data/entities/record_reader.h"

namespace pos {

namespace {
QString recordOf(const QueuedAction& a) {
  static const QHash<QString, QString> byRepository = {
      {queued_repo::kUser, QStringLiteral("storeProfile")}, {queued_repo::kTransaction, QStringLiteral("sale")},
      {queued_repo::kProduct, QStringLiteral("product")},   {queued_repo::kPurchase, QStringLiteral("purchase")},
      {queued_repo::kExpense, QStringLiteral("expense")},   {queued_repo::kCustomer, QStringLiteral("customer")},
      {queued_repo::kSupplier, QStringLiteral("supplier")}, {queued_repo::kCategory, QStringLiteral("category")},
  };
  // This repository's actions cover two kinds of record, so the method name has to tell them
  // apart.
  if (a.repository == queued_repo::kCustomerAccount)
    return a.method.contains(QLatin1String("Movement")) ? QStringLiteral("accountMovement")
                                                        : QStringLiteral("customerAccount");
  return byRepository.value(a.repository, QStringLiteral("other"));
}

QueuedChange changeOf(const QString& method) {
  if (method.startsWith(QLatin1String("create"))) return QueuedChange::create;
  if (method.startsWith(QLatin1String("update"))) return QueuedChange::update;
  if (method.startsWith(QLatin1String("delete"))) return QueuedChange::remove;
  return QueuedChange::other;
}
}  // namespace

QueuedActionSummary summarizeQueuedAction(const QueuedAction& a) {
  QueuedActionSummary s;
  s.recordKey = QStringLiteral("queuedRecord_") + recordOf(a);
  s.operation = changeOf(a.method);
  bool isNumber = false;
  const qint64 id = a.param.trimmed().toLongLong(&isNumber);
  // A bare number carries no name, so the summary ends with the id.
  if (isNumber) {
    s.recordId = id;
    return s;
  }
  const auto json = decodeJsonValue(a.param);
  if (!json || !json->isObject()) return s;
  const QJsonObject o = json->toObject();
  // Same keys in the same order as entityIdsFor, so both find the same id in a param.
  for (const char* key : {"id", "customerId"}) {
    const QVariant v = o.value(QLatin1String(key)).toVariant();
    if (isStrictInt(v)) {
      s.recordId = v.toLongLong();
      break;
    }
  }
  // The first text that is not blank wins: a `name` of spaces with `purchaseNumber` "A-7" gives
  // "A-7". Long texts are cut to 80 characters.
  for (const char* key : {"name", "purchaseNumber", "storeName"}) {
    const QString text = o.value(QLatin1String(key)).toString().trimmed();
    if (!text.isEmpty()) {
      s.name = text.left(80);
      break;
    }
  }
  return s;
}

QString queuedOperationKey(QueuedChange operation) {
  switch (operation) {
    case QueuedChange::create: return QStringLiteral("queuedOperation_create");
    case QueuedChange::update: return QStringLiteral("queuedOperation_update");
    case QueuedChange::remove: return QStringLiteral("queuedOperation_delete");
    // Leaves the switch for the return below, which also catches a value outside the enum.
    case QueuedChange::other: break;
  }
  return QStringLiteral("queuedOperation_other");
}

}  // namespace pos
