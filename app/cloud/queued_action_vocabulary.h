#pragma once
// The builders of the offline queue's actions (their operations and the
// texts rows store: cloud/queued_operation.h). Create and update params are
// the JSON text of the row map; delete params the decimal text of the id (the cloud user id for
// deleteUser). An updateProduct param may carry `_stockDelta`, the stock
// change to apply as an increment.

#include <QString>

#include "data/entities/queued_action.h"
#include "data/entities/queued_operation.h"
#include "data/row_map.h"

namespace pos {

inline const QString kStockDeltaKey = QStringLiteral("_stockDelta");
// What a stock delta corrects, when more than one device may send it (an
// inventory count approved on two devices): the cloud applies one delta per
// product and operation. Without it the action's own id is the operation.
inline const QString kStockOperationKey = QStringLiteral("_stockOperation");

// Compact JSON of a row map (64-bit integers exact).
QString queuedJsonParam(const RowMap& map);
QString queuedIdParam(qint64 id);
// A new action from stored texts: a fresh row id and the device's local time
// (no server offset). The program's own writes name their operation instead.
QueuedAction makeQueuedAction(const QString& repository, const QString& method, const QString& param,
                              bool isCritical = true);
// `createdAt` text ascending, then `id` ascending.
bool queuedActionBefore(const QueuedAction& a, const QueuedAction& b);

}  // namespace pos
