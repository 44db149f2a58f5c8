#include "lan/sync/push_request.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>

#include "data/db/sync_triggers.h"
#include "data/json_sql_value.h"
#include "data/row_keys.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

// ---- clock --------------------------------------------------------------

// The digits after the milliseconds of a time text ("…:05.123456" -> 456);
// Qt's own reading stops at the milliseconds.
int extraMicrosOf(const QString& text) {
  static const QRegularExpression fraction(QStringLiteral("\\.\\d{3}(\\d{1,3})"));
  const auto m = fraction.match(text);
  if (!m.hasMatch()) return 0;
  return m.captured(1).leftJustified(3, QLatin1Char('0')).toInt();
}

qint64 microsOf(const QDateTime& at, const QString& text) {
  return at.toMSecsSinceEpoch() * 1000 + extraMicrosOf(text);
}

// ---- decode -------------------------------------------------------------

}  // namespace

qint64 pushClockShiftMicros(const QJsonValue& deviceClock, const QDateTime& hostNow) {
  if (!deviceClock.isString()) return 0;
  const auto device = parseTimestamp(deviceClock.toString());
  if (!device) return 0;
  const qint64 diffUs = hostNow.toMSecsSinceEpoch() * 1000 - microsOf(*device, deviceClock.toString());
  if (diffUs / 1000000 >= -1 && diffUs / 1000000 <= 1) return 0;  // equal below 2 seconds
  return diffUs;
}

QString shiftedTimestampText(const QString& original, qint64 shiftUs) {
  if (shiftUs == 0) return original;
  const QString text = original.trimmed();
  const auto at = parseTimestamp(text);
  if (!at) return original;
  // Whole microseconds: rows written within one millisecond keep their order.
  const qint64 movedUs = microsOf(*at, text) + shiftUs;
  const qint64 micros = ((movedUs % 1000) + 1000) % 1000;
  const QDateTime moved =
      QDateTime::fromMSecsSinceEpoch((movedUs - micros) / 1000, at->timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
  // Keep the row's own time basis: UTC stays UTC, local stays local.
  if (at->timeSpec() == Qt::UTC && text.endsWith(QLatin1Char('Z'))) {
    QString out = moved.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros > 0) out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return out + QLatin1Char('Z');
  }
  return timestampText(moved, int(micros));
}

PushRequest decodePush(const QJsonArray& changes, const QJsonObject& rows, qint64 clockShiftUs) {
  PushRequest request;
  request.clockShiftUs = clockShiftUs;
  request.changes.reserve(changes.size());
  for (const QJsonValue& value : changes) {
    if (!value.isObject()) continue;
    const QJsonObject change = value.toObject();
    const auto seq = jsonInteger(change.value(QLatin1String("seq")));
    if (!seq) continue;
    PushedChange typed{*seq,
                       jsonValueText(change.value(QLatin1String("tableName"))),
                       jsonValueText(change.value(QLatin1String("rowKey"))),
                       jsonValueText(change.value(QLatin1String("op"))),
                       0,
                       0,
                       {}};
    // A missing or null delta counts 0; any other value that is no integer
    // refuses the row rather than counting 0.
    qint64* deltas[] = {&typed.delta1, &typed.delta2};
    const QLatin1String names[] = {QLatin1String("delta1"), QLatin1String("delta2")};
    for (int i = 0; i < 2; ++i) {
      const QLatin1String name = names[i];
      const QJsonValue v = change.value(name);
      if (v.isUndefined() || v.isNull()) continue;
      if (const auto n = jsonInteger(v))
        *deltas[i] = *n;
      else if (typed.badDelta.isEmpty())
        typed.badDelta = QString(name) + QStringLiteral(" = ") + jsonValueText(v);
    }
    request.changes << std::move(typed);
  }
  const QList<SyncTableSpec> specs = syncTableSpecs();
  request.rows.reserve(rows.size());
  auto spec = specs.cend();
  // What each column of the last row shape is (a table's rows nearly always
  // share one): the integer key, another id column, or neither.
  enum : quint8 { kKey = 1, kId = 2 };
  QStringList shapeNames;
  QList<quint8> shapeKinds;
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (!it.value().isObject()) continue;
    const QString rowKey = it.key();
    const QStringView key(rowKey);
    const QStringView table = key.left(key.indexOf(QLatin1Char('|')));
    // The members come sorted by name, so a table's rows come together.
    if (spec == specs.cend() || spec->table != table) {
      spec = std::find_if(specs.cbegin(), specs.cend(), [&](const SyncTableSpec& s) { return s.table == table; });
      shapeNames.clear();
      shapeKinds.clear();
    }
    if (spec == specs.cend()) continue;
    const QJsonObject row = it.value().toObject();
    PushedRow typed;
    typed.values.reserve(int(row.size()));
    typed.ids.reserve(4);  // the key and a few references
    // One pass: each cell typed, and the id columns as WireRowCheck reads
    // them (the integer key, never null, and the references that are not null).
    bool sameShape = shapeNames.size() == row.size();
    QVarLengthArray<quint8, 32> kinds;
    int place = 0;
    for (auto cell = row.begin(); cell != row.end(); ++cell, ++place) {
      const QString column = cell.key();
      const QJsonValue v = cell.value();
      sameShape = sameShape && shapeNames.at(place) == column;
      // The rows of one shape share their names: later comparisons of them
      // find the same text.
      typed.values.append(sameShape ? shapeNames.at(place) : column, sqlValueFromJson(v));  // names are unique
      const quint8 kind = sameShape ? shapeKinds.at(place)
                                    : quint8((WireRowCheck::isIntegerKey(*spec, column) ? kKey : 0) |
                                             (WireRowCheck::isIdColumn(*spec, column) ? kId : 0));
      kinds.append(kind);
      if (!(kind & kKey) && (v.isNull() || !(kind & kId))) continue;
      const auto id = jsonIdValue(v);
      typed.ids << PushedId{column, id, id ? QString() : v.isString() ? v.toString() : jsonValueText(v)};
    }
    if (!sameShape) {
      shapeNames = typed.values.keys();
      shapeKinds = QList<quint8>(kinds.cbegin(), kinds.cend());
    }
    request.rows.emplace(rowKey, std::move(typed));
  }
  return request;
}

std::optional<PushRequest> decodePushBody(const QJsonObject& body, const QDateTime& hostNow) {
  const QJsonValue changes = body.value(QStringLiteral("changes"));
  const QJsonValue rows = body.value(QStringLiteral("rows"));
  if (!changes.isArray() || !rows.isObject()) return std::nullopt;
  return decodePush(changes.toArray(), rows.toObject(),
                    pushClockShiftMicros(body.value(QStringLiteral("clock")), hostNow));
}

}  // namespace pos
