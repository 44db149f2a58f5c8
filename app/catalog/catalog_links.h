#pragma once
// The catalog's helpers over the offline queue: the row ids its queued
// actions name and the builders of its actions. CloudGate itself lives in
// cloud/cloud_gate.h.

#include <QList>
#include <QSet>
#include <functional>

#include "cloud/cloud_gate.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/entities/queued_action.h"

namespace pos {

// The row ids that a repository's queued actions name. The delete method's
// param is the id as decimal text; the others carry the row as JSON with its
// "id". Unreadable params are skipped.
struct QueuedIds {
  QSet<qint64> createdOffline;
  QSet<qint64> touched;
};
QueuedIds queuedIdsOf(const QList<QueuedActionModel>& actions, const QString& repository, const QString& createMethod,
                      const QString& deleteMethod);

// A new critical action (a fresh row id, the device's time); create and
// update params are the compact JSON of the row map, delete params the id.
QueuedAction catalogQueuedAction(QueuedOperation op, const QString& param);
QString rowMapParam(const RowMap& map);

}  // namespace pos
