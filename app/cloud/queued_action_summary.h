#pragma once
// What a queued action is, told to the owner: the kind of record, what was
// done to it and the record's name or number, read from the action's param.

#include <QString>
#include <optional>

#include "data/entities/queued_action.h"

namespace pos {

// What was done to the record, as the owner is told it.
enum class QueuedChange { create, update, remove, other };

struct QueuedActionSummary {
  // The record's text key: "queuedRecord_" + the repository's record
  // ("sale", "product", "purchase", "expense", "customer", "customerAccount",
  // "accountMovement", "supplier", "category", "storeProfile"), or
  // "queuedRecord_other" for a name this program does not know.
  QString recordKey;
  QueuedChange operation = QueuedChange::other;
  // The record's name (or a purchase's number) when the param holds one.
  QString name;
  std::optional<qint64> recordId;
};

QueuedActionSummary summarizeQueuedAction(const QueuedAction& action);
// "queuedOperation_create" / "_update" / "_delete" / "_other".
QString queuedOperationKey(QueuedChange operation);

}  // namespace pos
