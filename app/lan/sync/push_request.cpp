#include "lan/sync/push_request.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

#include "data/db/sync_triggers.h"
#include "data/json_sql_value.h"
#include "data/json_text_reader.h"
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

// A body the streamed reading leaves to the document reader.
struct NotPlain {};

[[noreturn]] void notPlain() { throw NotPlain{}; }

// The QJsonValue Qt's parser makes of a scalar as the text reader gives it.
QJsonValue jsonOfScalar(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::LongLong: return QJsonValue(qint64(v.toLongLong()));
    case QMetaType::Double: return QJsonValue(v.toDouble());
    case QMetaType::Bool: return QJsonValue(v.toBool());
    case QMetaType::QString: return QJsonValue(v.toString());
    default: return QJsonValue(QJsonValue::Null);
  }
}

// The text of a scalar where a wire reads text, as jsonValueText.
QString scalarText(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) return v.toString();
  return jsonValueText(jsonOfScalar(v));
}

// Reads a push body in one pass. Qt's parser and this reader take the same
// texts and give the same scalars (data/json_text_reader.h); what the two
// could make differently is refused with NotPlain: a repeated member (Qt keeps
// one of them), members not in increasing name order (Qt sorts them), a
// nested value in a change or a row, a surrogate's escape (Qt keeps a lone
// half, the reader makes U+FFFD of it), and anything malformed or past the
// reader's depth. A device's own body, written by Qt, is always plain.
class PushTextDecoder {
 public:
  explicit PushTextDecoder(const QByteArray& body)
      : body_(body.constData()),
        reader_(QByteArrayView(body), JsonReadErrors{[] { notPlain(); }, [] { notPlain(); }}),
        specs_(syncTableSpecs()) {}

  PushRequest read(const QDateTime& hostNow) {
    PushRequest request;
    constexpr unsigned kChanges = 1, kRows = 2, kClock = 4;
    unsigned seen = 0;
    QVariant clock;
    if (reader_.peek() != '{') notPlain();
    if (reader_.beginObject()) do {
        const QByteArrayView name = memberName();
        reader_.expect(':');
        const unsigned member = name == "changes" ? kChanges : name == "rows" ? kRows : name == "clock" ? kClock : 0;
        if (member & seen) notPlain();
        seen |= member;
        if (member == kChanges)
          readChanges(request);
        else if (member == kRows)
          readRows(request);
        else if (member == kClock)
          clock = scalar();
        else
          reader_.skipValue();
      } while (reader_.moreMembers());
    if (!reader_.atEnd()) notPlain();
    // Without changes or rows the body is no push: the document reader says so.
    if ((seen & (kChanges | kRows)) != (kChanges | kRows)) notPlain();
    request.clockShiftUs = pushClockShiftMicros(jsonOfScalar(clock), hostNow);
    return request;
  }

 private:
  // A member name; one with an escape must not hold a surrogate's.
  QByteArrayView memberName() {
    reader_.peek();
    const qint64 from = reader_.position();
    const QByteArrayView name = reader_.readName();
    checkEscapes(from, name);
    return name;
  }

  QString text() {
    const QByteArrayView utf8 = memberName();
    return QString::fromUtf8(utf8);
  }

  // `read` is the text read from the quote at `from`: in place when the text
  // has no escape.
  void checkEscapes(qint64 from, QByteArrayView read) const {
    const char* quote = body_ + from;
    if (read.data() == quote + 1) return;
    const char* end = body_ + reader_.position();
    for (const char* p = quote + 1; p < end; ++p) {
      if (*p != '\\') continue;
      ++p;
      if (*p == 'u' && end - p > 2 && (p[1] == 'd' || p[1] == 'D') &&
          ((p[2] >= '8' && p[2] <= '9') || (p[2] >= 'a' && p[2] <= 'f') || (p[2] >= 'A' && p[2] <= 'F')))
        notPlain();
    }
  }

  // A scalar as the JSON-SQL codec reads Qt's value of it; a nested value is
  // not plain.
  QVariant scalar() {
    const char c = reader_.peek();
    if (c == '"') return text();
    if (c == '[' || c == '{') notPlain();
    QVariant v = reader_.readSqlValue();
    // Qt's parser keeps a real with a whole value within qint64 as that
    // integer (7.0, 1e2, 1e18, -0.0).
    if (v.typeId() == QMetaType::Double) {
      const double d = v.toDouble();
      if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d) v = qlonglong(d);
    }
    return v;
  }

  // A text every change repeats (a table's name, the op), shared with the
  // names known rather than one copy each.
  QVariant knownText() {
    if (reader_.peek() != '"') return scalar();
    const QByteArrayView utf8 = memberName();
    if (utf8 == "upsert") return upsert_;
    if (utf8 == "delete") return delete_;
    for (const SyncTableSpec& s : specs_)
      if (s.table.size() == utf8.size() && QLatin1StringView(utf8) == s.table) return s.table;  // ASCII names
    return QString::fromUtf8(utf8);
  }

  // The text at the reader; the same text as the column's last one is shared.
  QString cellText(QString& last) {
    const QByteArrayView utf8 = memberName();
    if (last.size() == utf8.size() && !utf8.isEmpty()) {
      bool ascii = true;
      for (const char b : utf8) ascii = ascii && uchar(b) < 0x80;
      if (ascii && QLatin1StringView(utf8) == last) return last;
    }
    last = QString::fromUtf8(utf8);
    return last;
  }

  void readChanges(PushRequest& request) {
    if (reader_.peek() != '[') notPlain();
    if (!reader_.beginArray()) return;
    request.changes.reserve(2048);
    do {
      if (reader_.peek() != '{') {
        reader_.skipValue();  // no change: left out, as the document reader does
        continue;
      }
      enum Field { kSeq, kTable, kKey, kOp, kDelta1, kDelta2, kFields };
      QVariant values[kFields];
      unsigned seen = 0;
      if (reader_.beginObject()) do {
          const QByteArrayView name = memberName();
          reader_.expect(':');
          const int field = name == "seq"         ? kSeq
                            : name == "tableName" ? kTable
                            : name == "rowKey"    ? kKey
                            : name == "op"        ? kOp
                            : name == "delta1"    ? kDelta1
                            : name == "delta2"    ? kDelta2
                                                  : -1;
          if (field < 0) {
            reader_.skipValue();
            continue;
          }
          if (seen & (1u << field)) notPlain();
          seen |= 1u << field;
          values[field] = field == kTable || field == kOp ? knownText() : scalar();
        } while (reader_.moreMembers());
      if (values[kSeq].typeId() != QMetaType::LongLong) continue;
      PushedChange typed{values[kSeq].toLongLong(), scalarText(values[kTable]), scalarText(values[kKey]),
                         scalarText(values[kOp]), 0, 0, {}};
      qint64* deltas[] = {&typed.delta1, &typed.delta2};
      const char* names[] = {"delta1", "delta2"};
      for (int i = 0; i < 2; ++i) {
        const QVariant& v = values[kDelta1 + i];
        if (!v.isValid()) continue;  // missing or null: 0
        if (v.typeId() == QMetaType::LongLong)
          *deltas[i] = v.toLongLong();
        else if (typed.badDelta.isEmpty())
          typed.badDelta = QString::fromLatin1(names[i]) + QStringLiteral(" = ") + scalarText(v);
      }
      request.changes << std::move(typed);
    } while (reader_.moreItems());
  }

  void readRows(PushRequest& request) {
    if (reader_.peek() != '{') notPlain();
    if (!reader_.beginObject()) return;
    request.rows.reserve(2048);
    auto spec = specs_.cend();
    QString lastKey;
    do {
      QString rowKey = text();
      reader_.expect(':');
      if (!lastKey.isNull() && !(lastKey < rowKey)) notPlain();
      lastKey = rowKey;
      const QStringView key(rowKey);
      const QStringView table = key.left(key.indexOf(QLatin1Char('|')));
      if (spec == specs_.cend() || spec->table != table) {
        spec = std::find_if(specs_.cbegin(), specs_.cend(), [&](const SyncTableSpec& s) { return s.table == table; });
        shape_.clear();
      }
      if (spec == specs_.cend() || reader_.peek() != '{') {
        reader_.skipValue();  // a table not shared, or no row: left out
        continue;
      }
      request.rows.emplace(std::move(rowKey), readRow(*spec));
    } while (reader_.moreMembers());
  }

  // What each column of the last row shape is (a table's rows nearly always
  // share one): the integer key, another id column, or neither.
  enum : quint8 { kKey = 1, kId = 2 };
  struct ShapeColumn {
    QByteArray utf8;
    QString name;
    quint8 kind = 0;
    QString last;  // the text the column held in the last row
  };

  PushedRow readRow(const SyncTableSpec& spec) {
    PushedRow typed;
    typed.values.reserve(int(shape_.size()));
    typed.ids.reserve(4);  // the key and a few references
    bool sameShape = true;
    QVarLengthArray<ShapeColumn, 32> columns;
    int place = 0;
    if (reader_.beginObject()) do {
        const QByteArrayView name = memberName();
        reader_.expect(':');
        sameShape = sameShape && place < shape_.size() && shape_.at(place).utf8 == name;
        if (!sameShape) {
          if (columns.isEmpty())
            for (int i = 0; i < place; ++i) columns.append(shape_.at(i));
          // Qt orders names by their UTF-16 units; past ASCII the two orders
          // may part.
          for (const char b : name)
            if (uchar(b) >= 0x80) notPlain();
          ShapeColumn column{name.toByteArray(), QString::fromUtf8(name), 0, {}};
          // Qt sorts the members and keeps one of a repeated name.
          if (!columns.isEmpty() && !(columns.back().name < column.name)) notPlain();
          column.kind = quint8((WireRowCheck::isIntegerKey(spec, column.name) ? kKey : 0) |
                               (WireRowCheck::isIdColumn(spec, column.name) ? kId : 0));
          columns.append(std::move(column));
        }
        ShapeColumn& column = sameShape ? shape_[place] : columns.back();
        const char c = reader_.peek();
        QVariant v;
        if (c == '"') {
          v = cellText(column.last);
        } else if (c == 't' || c == 'f') {
          v = qlonglong(reader_.readSqlValue().toBool() ? 1 : 0);  // as sqlValueFromJson
        } else {
          v = scalar();
        }
        ++place;
        const bool isNull = c == 'n';
        if ((column.kind & kKey) || (!isNull && (column.kind & kId))) {
          std::optional<qint64> id;
          QString shown;
          if (c == '"') {
            id = sqlIdValue(v);
            if (!id) shown = v.toString();
          } else if (v.typeId() == QMetaType::LongLong && c != 't' && c != 'f') {
            id = v.toLongLong();
          } else {
            shown = isNull ? QString() : c == 't' ? QStringLiteral("true") : c == 'f' ? QStringLiteral("false")
                                                                                    : scalarText(v);
          }
          typed.ids << PushedId{column.name, id, std::move(shown)};
        }
        typed.values.append(column.name, std::move(v));  // names are unique
      } while (reader_.moreMembers());
    if (!sameShape || place != shape_.size()) {
      if (sameShape) columns.append(shape_.data(), place);
      shape_ = QList<ShapeColumn>(columns.cbegin(), columns.cend());
    }
    return typed;
  }

  const char* body_;
  JsonTextReader reader_;
  const QList<SyncTableSpec> specs_;
  QList<ShapeColumn> shape_;
  const QString upsert_ = QStringLiteral("upsert");
  const QString delete_ = QStringLiteral("delete");
};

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

namespace pos {

std::optional<QJsonObject> jsonBodyObject(const QByteArray& bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = strict(bytes);
  Q_UNUSED(text);
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (strict.hasError() || err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

std::optional<PushRequest> decodePushText(const QByteArray& body, const QDateTime& hostNow) {
  try {
    return PushTextDecoder(body).read(hostNow);
  } catch (const NotPlain&) {
  }
  const std::optional<QJsonObject> object = jsonBodyObject(body);
  if (!object) return std::nullopt;
  return decodePushBody(*object, hostNow);
}

}  // namespace pos
