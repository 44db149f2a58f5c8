#pragma once
// A linked device's push as the host reads it: the request's JSON decoded
// into typed changes and rows (ids, money and counters as 64-bit integers,
// never a double) and the device's clock offset, who sent it, and what the
// merge made of it. The merge itself (the plan and its writes) knows every
// table and lives above the subsystems (LanRowMerge, lan_row_merge.h).
//
// Nothing here touches a database or the screens.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <charconv>
#include <optional>

#include "data/row_map.h"

namespace pos {

// "Table|key", made in one allocation: every pushed change makes a few.
inline QString rowKeyText(const QString& table, const QString& key) {
  QString out(table.size() + 1 + key.size(), Qt::Uninitialized);
  QChar* at = out.data();
  std::copy_n(table.constData(), table.size(), at);
  at[table.size()] = QLatin1Char('|');
  std::copy_n(key.constData(), key.size(), at + table.size() + 1);
  return out;
}

// The same for an integer key, its digits written in place.
inline QString rowKeyText(const QString& table, qint64 id) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, id).ptr;
  const qsizetype n = end - digits;
  QString out(table.size() + 1 + n, Qt::Uninitialized);
  QChar* at = out.data();
  std::copy_n(table.constData(), table.size(), at);
  at[table.size()] = QLatin1Char('|');
  for (qsizetype i = 0; i < n; ++i) at[table.size() + 1 + i] = QLatin1Char(digits[i]);
  return out;
}

// One line of the device's change log.
struct PushedChange {
  qint64 seq = 0;
  QString table;  // as sent: may name no captured table
  QString key;    // the row key as text
  QString op;     // "upsert" or "delete"
  qint64 delta1 = 0;
  qint64 delta2 = 0;
  // A delta that was sent but is no integer, as sent (empty: both are fine).
  QString badDelta;
};

// An id column of a pushed row (the table's integer key, or a column that
// names another row): the id, or none with the value as it was sent.
struct PushedId {
  QString column;
  std::optional<qint64> id;
  QString shown;
};

struct PushedRow {
  RowMap values;        // every member, typed by the JSON-SQL codec
  QList<PushedId> ids;  // its id columns, checked before the row is written
};

struct PushRequest {
  QList<PushedChange> changes;     // the ones with an integer seq, in order
  QHash<QString, PushedRow> rows;  // "Table|key" -> the row as it is now, captured tables only
  qint64 clockShiftUs = 0;         // add to the device's times; 0 below 2 s
};

// The body {"changes": [...], "rows": {...}, "clock": "..."}; none when the
// changes are no array or the rows no object.
std::optional<PushRequest> decodePushBody(const QJsonObject& body, const QDateTime& hostNow);
// The body as it came over the wire: the same request, refused (none) in
// the same cases, as jsonBodyObject then decodePushBody give, read in one
// pass straight into the typed changes and rows. A body that is not plain
// (a repeated member, members out of name order, a nested value in a cell,
// an escaped lone surrogate, malformed text) is read that other way.
std::optional<PushRequest> decodePushText(const QByteArray& body, const QDateTime& hostNow);
// A request body's JSON object, as the host takes one: strict UTF-8, one
// well-formed JSON object; none for anything else, an empty body too.
std::optional<QJsonObject> jsonBodyObject(const QByteArray& bytes);
// The same without a clock (the rows keep their times).
PushRequest decodePush(const QJsonArray& changes, const QJsonObject& rows, qint64 clockShiftUs = 0);

// Microseconds to add to the device's times: the host's time minus the
// device's clock text, or 0 when there is no readable clock or the two are
// within 2 s of each other.
qint64 pushClockShiftMicros(const QJsonValue& deviceClock, const QDateTime& hostNow);
// A time text moved by shiftUs, to the microsecond, in the text's own basis
// (UTC stays UTC, local stays local); a text that is no time stays as it is.
QString shiftedTimestampText(const QString& text, qint64 shiftUs);

// Who pushed, for the device log and the acknowledged change number.
struct PushSender {
  QString storeId;
  QString deviceId;
  std::optional<QString> deviceName;
  bool ownerPermitValid = false;
};

struct PushApplyResult {
  int applied = 0;
  qint64 pushedSeq = 0;
  int refused = 0;  // rows named in the device log as "syncRefused"
  QSet<QString> tables;  // of the rows written or deleted
};

}  // namespace pos
