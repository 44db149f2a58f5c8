#pragma once
// The host's merge of a linked device's push, in three steps:
//
//   decode  the request's JSON into typed changes and rows (ids, money and
//           counters as 64-bit integers, never a double) and the device's
//           clock offset (lan/sync/push_request.h, which the host reads);
//   plan    a pure decision per row, from the request and the facts the
//           store file holds (PushFacts): what is written, deleted, logged
//           and sent back;
//   apply   the plan written in one transaction (PushRowStore), behind
//           LanRowMerge (PushRowMerge), which SyncChangeLog calls.
//
// The rules of the plan: DeviceLog is never taken from a device, User and
// LocalUser only with the owner's permit, and the owner's LocalUser row only
// as an active owner; User, Transaction and OrderedProduct rows are never
// deleted; a row of another store is left alone; counters add the device's
// deltas; the other columns take the pushed row unless its time is older
// than the stored row's (equal times take the pushed row); a pushed row's
// time first moves by the device's clock offset when that is 2 s or more. A
// refused row goes back to every device as the host has it.
//
// A row the host cannot take (an id that is no integer, a reference to a row
// of another store, a counter past the 64-bit range, a value of the wrong
// type, a table this host does not share, a row the store file refuses, a
// row without a value its table's row model needs, as the history and the
// lists would read it back) is refused alone: it is acknowledged with the
// rest of the batch, so the device moves past it, and named once in the
// device log ("syncRefused"). It goes back to the devices when the host holds
// that row; one the host does not hold stays on the device as it is. The
// other rows of the batch are applied.
//
// Nothing here touches a database or the screens.

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "data/row_map.h"
#include "lan/sync/push_request.h"
#include "lan/sync/wire_row_check.h"

namespace pos {

// What the store file holds for the rows of one request. PushRowStore reads
// it in the apply transaction; a test writes it by hand.
struct PushFacts {
  qint64 lastPushSeq = 0;                         // of this device
  QHash<QString, QSet<QString>> columns;          // table -> the columns the store file has
  QHash<QString, QSet<QString>> integerColumns;   // table -> those of them declared INTEGER
  // table -> what the store file puts in a column a row leaves out (none
  // when the column has no default), as the row will be read back
  QHash<QString, RowMap> defaults;
  QHash<QString, RowMap> stored;                  // "Table|key" -> the stored row
  QHash<QString, QString> countStatus;            // InventoryCount id -> its status
  QSet<QString> heldMovements;                    // StockMovement ids
  QSet<QString> heldCountMovements;               // countMovementKey of the count movements held
  QHash<QString, QStringList> usernameHolders;    // usernameKey -> the LocalUser ids with that name
  QHash<QString, QHash<qint64, QString>> owners;  // table -> id -> createdById ("" for none)
  QSet<QString> otherStoreTables;                 // tables holding rows of another store (that the rows point at)
};

inline QString countMovementKey(const QString& countId, const QString& productId) {
  return countId + QLatin1Char('|') + productId;
}
inline QString usernameKey(const QString& storeId, const QString& username) {
  return storeId + QLatin1Char('\x1f') + username;
}

struct PushLogEntry {
  QString action;  // "ownerEdit", "price"
  QVariantMap details;
  bool operator==(const PushLogEntry&) const = default;
};

struct PushStep {
  enum class Kind { remove, insert, update };
  Kind kind = Kind::update;
  QString table;  // a captured table
  QString key;
  // insert: the row; update: the columns to set; remove: the stored row.
  RowMap values;
  // remove: a "delete" entry describing the stored row goes to the log.
  bool logDeleted = false;
  // Written before the step; after it for an insert.
  QList<PushLogEntry> logs;
};

// A pushed row refused for what it holds: one "syncRefused" entry.
struct PushRefusal {
  QString table;  // as pushed: may name no shared table
  QString key;
  SyncDataError kind = SyncDataError::notAnId;
  QString detail;  // the column and value at fault
  QString name;    // the row's "name" as pushed or held, for the owner; may be empty
};

struct PushPlan {
  QList<PushStep> steps;                        // deletes first (children first), then upserts
  QList<std::pair<QString, QString>> sendBack;  // table, key: the host's version goes to every device
  QList<PushRefusal> refused;
  qint64 pushedSeq = 0;  // the device's new acknowledged change
  int applied = 0;
};

struct PushContext {
  QString storeId;
  bool ownerPermit = false;  // the device's owner permit held
};

// Never throws for what the request holds: a bad row is in `refused`.
PushPlan planPush(const PushRequest& request, const PushFacts& facts, const PushContext& context);

// The text of a typed cell as the wire reads it (an integer digit for digit).
QString pushedCellText(const QVariant& value);

// A pushed stock movement of an inventory count: its row, the count and the
// product. None when the row was not pushed, is another kind or names no count.
struct PushedCountMovement {
  const RowMap* row = nullptr;
  QString countId;
  QString productId;
};
std::optional<PushedCountMovement> pushedCountMovement(const PushRequest& request, const QString& key);

}  // namespace pos
