/*
 * Translates documents, writes and queries between their in-memory types and REST JSON. Values are
 * the base layer: encodeValue and decodeValue recurse through lists and maps, and the field, write
 * and query functions build on them. An outgoing write is divided into plain values, which form
 * the document body and its mask, and sentinels, which become transforms; decodeWrite joins the
 * two in a single map again. Rejected input ends in a CloudException, while the parsers for
 * timestamps, field paths and document names return nullopt and leave the verdict to their caller.
 */
#include "cloud/rest/rest_codec.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

#include "cloud/in_process_cloud_server.h"

namespace pos::rest {
namespace {

// Marked noreturn so that encodeValue and decodeValue may end on a call to it without returning a
// value. The code it throws is the one httpStatusForCode turns into 400.
[[noreturn]] void invalid(const QString& why) { throw CloudException(cloud_code::kInvalidArgument, why); }

// Decides between integerValue and doubleValue, because encodeValue meets both under kind 2. The
// C++ type held by the variant counts, not the number: a qlonglong 5 goes out as the text "5", a
// double 5.0 as a JSON number.
bool isIntegerVariant(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    default: return false;
  }
}

// JSON has no literal for NaN or the infinities, so these three travel as strings that
// decodeDouble recognises. The spellings in the two functions must stay the same.
QJsonValue encodeDouble(double d) {
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return d;
}

double decodeDouble(const QJsonValue& v) {
  if (v.isString()) {
    const QString s = v.toString();
    if (s == QLatin1String("NaN")) return std::nan("");
    if (s == QLatin1String("Infinity")) return INFINITY;
    if (s == QLatin1String("-Infinity")) return -INFINITY;
    return s.toDouble();
  }
  return v.toDouble();
}

// Splits a map into plain values (kept) and sentinels (returned with their paths).
void splitSentinels(const QVariantMap& in, const QStringList& prefix, QVariantMap& plain,
                    QList<QPair<QStringList, CloudFieldValue>>& transforms) {
  // Example: {a: 1, b: {c: sentinel, d: 2}} leaves {a: 1, b: {d: 2}} in plain and one transform
  // with the path [b, c]. The path is copied afresh for each key, so siblings do not pick up each
  // other's segments.
  for (auto it = in.cbegin(); it != in.cend(); ++it) {
    QStringList path = prefix;
    path << it.key();
    if (isFieldSentinel(it.value())) {
      transforms.append({path, it.value().value<CloudFieldValue>()});
    } else if (it.value().typeId() == QMetaType::QVariantMap && !it.value().toMap().isEmpty()) {
      QVariantMap inner;
      splitSentinels(it.value().toMap(), path, inner, transforms);
      // A map that held only sentinels is reached through its transforms alone.
      if (!inner.isEmpty()) plain.insert(it.key(), inner);
    } else {
      // An empty map lands here on purpose: recursing into it would give an empty inner map, and
      // the field would be lost. Lists are not searched, so a sentinel inside one stays in place
      // and encodeValue refuses it later.
      plain.insert(it.key(), it.value());
    }
  }
}

// Collects the quoted paths for a merge's mask. Filled maps are descended into, while an empty map
// counts as a leaf itself: {a: {b: 1, c: {}}} gives a.b and a.c.
void leafPaths(const QVariantMap& map, const QStringList& prefix, QStringList& out) {
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    QStringList path = prefix;
    path << it.key();
    if (it.value().typeId() == QMetaType::QVariantMap && !it.value().toMap().isEmpty())
      leafPaths(it.value().toMap(), path, out);
    else
      out << fieldPath(path);
  }
}

// Whatever is not a server timestamp goes out as an increment, so a further kind of
// CloudFieldValue needs its own branch here. An amount of 5 becomes an integerValue holding the
// text "5", the form decodeWrite reads back.
QJsonObject encodeTransform(const QStringList& path, const CloudFieldValue& f) {
  QJsonObject t{{QStringLiteral("fieldPath"), fieldPath(path)}};
  if (f.kind == CloudFieldValue::Kind::serverTimestamp)
    t.insert(QStringLiteral("setToServerValue"), QStringLiteral("REQUEST_TIME"));
  else
    t.insert(QStringLiteral("increment"), encodeValue(QVariant::fromValue<qlonglong>(f.amount)));
  return t;
}

// Puts a value at a nested path of a map, making the maps on the way.
void putAt(QVariantMap& map, const QStringList& path, const QVariant& value) {
  // The path needs at least one segment, since first() is read without a check. An existing value
  // under the last key is replaced.
  if (path.size() == 1) {
    map.insert(path.first(), value);
    return;
  }
  // The map comes out as a copy, so the changed copy has to be inserted again below or the change
  // would be lost. A missing key, or a value that is not a map, yields an empty map to start from.
  QVariantMap inner = map.value(path.first()).toMap();
  putAt(inner, path.mid(1), value);
  map.insert(path.first(), inner);
}

// Looks a nested path up, keeping an absent field apart from a null one: nullopt means absent,
// while an optional holding an invalid QVariant is a null that is present. A path leading through
// something other than a map counts as absent. The path must not be empty.
std::optional<QVariant> valueAt(const QVariantMap& map, const QStringList& path) {
  const auto it = map.constFind(path.first());
  if (it == map.cend()) return std::nullopt;
  if (path.size() == 1) return it.value();
  if (it.value().typeId() != QMetaType::QVariantMap) return std::nullopt;
  return valueAt(it.value().toMap(), path.mid(1));
}

// decodeQuery compares against these same names, so an operator added here needs a branch there as
// well. The return after the switch serves values outside the listed ones.
const char* opName(FilterOp op) {
  switch (op) {
    case FilterOp::equal: return "EQUAL";
    case FilterOp::greaterOrEqual: return "GREATER_THAN_OR_EQUAL";
    case FilterOp::in: return "IN";
  }
  return "EQUAL";
}

}  // namespace

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back (the calendar QDate counts in).
qint64 daysFromCivil(qint64 y, int m, int d) {
  // Counts January and February as the last months of the year before. The leap day then falls at
  // the very end of a year and does not shift the months that follow.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Taking off 399 first makes the division round down for
  // negative years, which keeps yoe within 0 to 399.
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const qint64 yoe = y - era * 400;
  const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself y is 1969,
  // era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64& y, int& m, int& d) {
  z += 719468;
  const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
  const qint64 doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters for the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where the era's extra day would otherwise push it to
  // year 400.
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year; hence the added m <= 2 below. For doy 306, mp is 10, the day is 1 and the month
  // is 1.
  const qint64 mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the years written with four digits.
constexpr qint64 kFirstFourDigitSecond = -62135596800LL;
constexpr qint64 kLastFourDigitSecond = 253402300799LL;

// Fills the field from its right end, padding with zeros, and moves out behind it: 7 at width 2
// gives "07". The value must not be negative and must fit the width, as higher digits would be
// dropped. The range check in formatTimestamp ensures both.
void putDigits(char*& out, qint64 value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out += width;
}

}  // namespace

// By hand: QDateTime's parser and formatter cost more than the rest of a
// write, and the parser read the digits as the machine's local time first.
QString formatTimestamp(const CloudTimestamp& t) {
  // Sorts out what the fixed-width code below cannot write: a year without exactly four digits, or
  // a fraction that does not fit nine. Such times take the slower way through QDateTime.
  if (t.seconds < kFirstFourDigitSecond || t.seconds > kLastFourDigitSecond || t.nanos < 0 || t.nanos > 999999999) {
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(t.seconds, Qt::UTC);
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') +
           QStringLiteral("%1").arg(t.nanos, 9, 10, QLatin1Char('0')) + QLatin1Char('Z');
  }
  // Rounds down rather than towards zero, so rest stays within 0 to 86399 for times before 1970
  // too. For -1 second, days is -1 and rest is 86399, which reads 1969-12-31T23:59:59.
  const qint64 days = t.seconds >= 0 ? t.seconds / 86400 : -((-t.seconds + 86399) / 86400);
  const qint64 rest = t.seconds - days * 86400;
  qint64 year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(days, year, month, day);
  // The text takes 30 characters: 10 for the date, 8 for the time, 9 for the fraction, and T, the
  // point and Z. No terminator is written, because fromLatin1 is given the length.
  char text[32];
  char* out = text;
  putDigits(out, year, 4);
  *out++ = '-';
  putDigits(out, month, 2);
  *out++ = '-';
  putDigits(out, day, 2);
  *out++ = 'T';
  putDigits(out, rest / 3600, 2);
  *out++ = ':';
  putDigits(out, rest / 60 % 60, 2);
  *out++ = ':';
  putDigits(out, rest % 60, 2);
  *out++ = '.';
  putDigits(out, t.nanos, 9);
  *out++ = 'Z';
  return QString::fromLatin1(text, out - text);
}

// yyyy-MM-ddTHH:mm:ss, then up to nine digits of fraction, then Z or ±HH:MM.
std::optional<CloudTimestamp> parseTimestamp(const QString& text) {
  const QChar* c = text.constData();
  const qsizetype n = text.size();
  qsizetype at = 0;
  // Reads exactly count ASCII digits and moves at past them. After a failure at may stand inside
  // the field, so a caller has to give up then, as the calls below do.
  auto digits = [&](int count, int& value) {
    if (at + count > n) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
      const char16_t ch = c[at].unicode();
      if (ch < u'0' || ch > u'9') return false;
      value = value * 10 + (ch - u'0');
    }
    return true;
  };
  // Consumes the character if it comes next and leaves at alone if not. That makes it usable for
  // optional parts too, such as the point before the fraction and the closing Z.
  auto literal = [&](char16_t ch) {
    if (at >= n || c[at].unicode() != ch) return false;
    ++at;
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(4, year) || !literal(u'-') || !digits(2, month) || !literal(u'-') || !digits(2, day) || !literal(u'T') ||
      !digits(2, hour) || !literal(u':') || !digits(2, minute) || !literal(u':') || !digits(2, second))
    return std::nullopt;
  // Needed because daysFromCivil checks nothing: 2023-02-29 would quietly become March 1. A leap
  // second written as 60 is refused as well.
  if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int nanos = 0;
  // Scales the fraction to nanoseconds: ".5" reads as 5 with a count of 1, and eight
  // multiplications by ten make it 500000000. A point without digits is malformed, and a tenth
  // digit is left unread and fails the zone check.
  if (literal(u'.')) {
    int count = 0;
    while (at < n && count < 9 && c[at].unicode() >= u'0' && c[at].unicode() <= u'9') {
      nanos = nanos * 10 + (c[at].unicode() - u'0');
      ++at;
      ++count;
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) nanos *= 10;
  }
  qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  if (!literal(u'Z')) {
    if (at >= n || (c[at].unicode() != u'+' && c[at].unicode() != u'-')) return std::nullopt;
    // The offset tells how far the written time is ahead of UTC, so it is subtracted:
    // 10:00:00+02:00 becomes 08:00:00Z, and 10:00:00-02:00 becomes 12:00:00Z.
    const int sign = c[at].unicode() == u'-' ? -1 : 1;
    ++at;
    int zoneHours = 0, zoneMinutes = 0;
    if (!digits(2, zoneHours) || !literal(u':') || !digits(2, zoneMinutes)) return std::nullopt;
    seconds -= sign * (zoneHours * 3600 + zoneMinutes * 60);
  }
  // Text left over after the zone makes the whole timestamp invalid instead of being ignored.
  if (at != n) return std::nullopt;
  return CloudTimestamp{seconds, static_cast<qint32>(nanos)};
}

QJsonObject encodeValue(const QVariant& v) {
  // Sentinels have to be taken out by splitSentinels beforehand. One that still arrives here sat
  // inside a list or was used as a value in a query.
  if (isFieldSentinel(v)) invalid(QStringLiteral("A write-only value cannot be sent as a value"));
  // The cases rely on the numbers cloudValueKind returns, so a change to its numbering has to be
  // carried over here.
  const int kind = cloudValueKind(v);
  switch (kind) {
    // The enum's one value, as the description and the platform's own client give it.
    case 0: return {{QStringLiteral("nullValue"), QStringLiteral("NULL_VALUE")}};
    case 1: return {{QStringLiteral("booleanValue"), v.toBool()}};
    case 2:
      // ULongLong has its own conversion because the upper half of its range does not fit a signed
      // 64-bit integer.
      if (isIntegerVariant(v))
        return {{QStringLiteral("integerValue"), v.typeId() == QMetaType::ULongLong ? QString::number(v.toULongLong())
                                                                                    : QString::number(v.toLongLong())}};
      return {{QStringLiteral("doubleValue"), encodeDouble(v.toDouble())}};
    case 3: return {{QStringLiteral("timestampValue"), formatTimestamp(v.value<CloudTimestamp>())}};
    case 4: return {{QStringLiteral("stringValue"), v.toString()}};
    case 5: return {{QStringLiteral("bytesValue"), QString::fromLatin1(v.toByteArray().toBase64())}};
    case 6: {
      QJsonArray values;
      for (const QVariant& x : v.toList()) values.append(encodeValue(x));
      QJsonObject array;
      // An empty list goes out as an arrayValue without "values". decodeValue reads the absent key
      // as an empty array, so the list survives the round trip; empty maps do the same without
      // "fields".
      if (!values.isEmpty()) array.insert(QStringLiteral("values"), values);
      return {{QStringLiteral("arrayValue"), array}};
    }
    case 7: {
      const QVariantMap map = v.toMap();
      QJsonObject fields;
      for (auto it = map.cbegin(); it != map.cend(); ++it) fields.insert(it.key(), encodeValue(it.value()));
      QJsonObject m;
      if (!fields.isEmpty()) m.insert(QStringLiteral("fields"), fields);
      return {{QStringLiteral("mapValue"), m}};
    }
    default: invalid(QStringLiteral("Unsupported value (%1)").arg(QString::fromLatin1(v.typeName())));
  }
}

// The key that is present tells the kind, and the first match wins. Null comes back as an invalid
// QVariant. A reference becomes a plain string holding the full document name, so encoding it
// again produces a stringValue.
QVariant decodeValue(const QJsonObject& value) {
  if (value.contains(QLatin1String("nullValue"))) return QVariant();
  if (value.contains(QLatin1String("booleanValue"))) return value.value(QLatin1String("booleanValue")).toBool();
  if (value.contains(QLatin1String("integerValue"))) {
    const QJsonValue i = value.value(QLatin1String("integerValue"));
    // Text that is not a whole number, or that exceeds 64 signed bits, clears ok and is refused.
    // An integer sent as a JSON number is accepted too and leaves ok set.
    bool ok = true;
    const qlonglong n = i.isString() ? i.toString().toLongLong(&ok) : i.toInteger();
    if (!ok) invalid(QStringLiteral("Malformed integer value"));
    return QVariant::fromValue(n);
  }
  if (value.contains(QLatin1String("doubleValue"))) return decodeDouble(value.value(QLatin1String("doubleValue")));
  if (value.contains(QLatin1String("timestampValue"))) {
    const auto t = parseTimestamp(value.value(QLatin1String("timestampValue")).toString());
    if (!t) invalid(QStringLiteral("Malformed timestamp value"));
    return QVariant::fromValue(*t);
  }
  if (value.contains(QLatin1String("stringValue"))) return value.value(QLatin1String("stringValue")).toString();
  if (value.contains(QLatin1String("bytesValue")))
    return QByteArray::fromBase64(value.value(QLatin1String("bytesValue")).toString().toLatin1());
  if (value.contains(QLatin1String("referenceValue"))) return value.value(QLatin1String("referenceValue")).toString();
  if (value.contains(QLatin1String("arrayValue"))) {
    QVariantList out;
    for (const QJsonValue& x :
         value.value(QLatin1String("arrayValue")).toObject().value(QLatin1String("values")).toArray())
      out.append(decodeValue(x.toObject()));
    return out;
  }
  if (value.contains(QLatin1String("mapValue"))) {
    const QJsonObject fields =
        value.value(QLatin1String("mapValue")).toObject().value(QLatin1String("fields")).toObject();
    QVariantMap out;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
      out.insert(it.key(), decodeValue(it.value().toObject()));
    return out;
  }
  invalid(QStringLiteral("Unknown value kind"));
}

// Returns the bare object of fields, without the mapValue wrapper that a nested map gets, since a
// document carries "fields" directly.
QJsonObject encodeFields(const RowMap& data) {
  QJsonObject fields;
  for (const auto& [k, v] : data) fields.insert(k, encodeValue(v));
  return fields;
}

RowMap decodeFields(const QJsonObject& fields) {
  RowMap out;
  for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
    out.insert(it.key(), decodeValue(it.value().toObject()));
  return out;
}

QString quoteSegment(const QString& segment) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
  if (plain.match(segment).hasMatch()) return segment;
  QString escaped = segment;
  // Backslashes have to be doubled first. The other way round, the backslash placed before a
  // backtick would be doubled in turn and no longer escape it.
  escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  escaped.replace(QLatin1Char('`'), QLatin1String("\\`"));
  return QLatin1Char('`') + escaped + QLatin1Char('`');
}

QString fieldPath(const QStringList& segments) {
  QStringList quoted;
  for (const QString& s : segments) quoted << quoteSegment(s);
  return quoted.join(QLatin1Char('.'));
}

std::optional<QStringList> splitFieldPath(const QString& path) {
  QStringList out;
  QString current;
  // quoted is true while the scan is between backticks, and wasQuoted stays true until the segment
  // ends. The second flag lets an empty quoted segment pass, while an empty bare one, as in a..b,
  // is malformed.
  bool quoted = false, wasQuoted = false;
  for (int i = 0; i < path.size(); ++i) {
    const QChar c = path[i];
    if (quoted) {
      // Undoes the escaping of quoteSegment by taking the next character as it stands, so an
      // escaped backtick does not close the segment. Outside quotes a backslash has no special
      // meaning.
      if (c == QLatin1Char('\\') && i + 1 < path.size()) {
        current += path[++i];
      } else if (c == QLatin1Char('`')) {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == QLatin1Char('`')) {
      if (!current.isEmpty()) return std::nullopt;
      quoted = wasQuoted = true;
    } else if (c == QLatin1Char('.')) {
      if (current.isEmpty() && !wasQuoted) return std::nullopt;
      out << current;
      current.clear();
      wasQuoted = false;
    } else {
      // After the closing backtick only a dot or the end may follow, so quoted and bare text
      // cannot mix within a segment.
      if (wasQuoted) return std::nullopt;
      current += c;
    }
  }
  // Catches an unclosed quote, an empty path and a trailing dot: for "a." the last segment is
  // empty and was not quoted.
  if (quoted || (current.isEmpty() && !wasQuoted)) return std::nullopt;
  out << current;
  return out;
}

QString documentsRoot(const QString& projectId) {
  return QStringLiteral("projects/%1/databases/(default)/documents").arg(projectId);
}

QString documentName(const QString& projectId, const DocumentRef& ref) {
  return documentsRoot(projectId) + QLatin1Char('/') + ref.collection + QLatin1Char('/') + ref.id;
}

std::optional<DocumentRef> refFromName(const QString& projectId, const QString& name) {
  // The slash belongs to the prefix, so a name that merely begins with the same letters as the
  // root does not match.
  const QString root = documentsRoot(projectId) + QLatin1Char('/');
  if (!name.startsWith(root)) return std::nullopt;
  const QStringList parts = name.mid(root.size()).split(QLatin1Char('/'));
  // Exactly a collection and an id may remain. A document in a nested collection leaves four parts
  // and is refused.
  if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) return std::nullopt;
  return DocumentRef{parts[0], parts[1]};
}

namespace {

// The write's condition as "currentDocument": an update time, or existence
// (an update needs the document to exist even without one).
std::optional<QJsonObject> encodePrecondition(const CloudWrite& write) {
  // The wire form takes one condition, so an update time wins if existence is set as well.
  // decodePrecondition refuses a message that holds both.
  if (write.precondition && write.precondition->updateTime)
    return QJsonObject{{QStringLiteral("updateTime"), formatTimestamp(*write.precondition->updateTime)}};
  if (write.precondition && write.precondition->exists)
    return QJsonObject{{QStringLiteral("exists"), *write.precondition->exists}};
  // decodeWrite depends on this condition: together with a mask of top-level paths, it is what
  // tells an update from a merge.
  if (write.kind == CloudWrite::Kind::update) return QJsonObject{{QStringLiteral("exists"), true}};
  return std::nullopt;
}

std::optional<WritePrecondition> decodePrecondition(const QJsonObject& write) {
  if (!write.contains(QLatin1String("currentDocument"))) return std::nullopt;
  const QJsonObject c = write.value(QLatin1String("currentDocument")).toObject();
  WritePrecondition p;
  if (c.contains(QLatin1String("updateTime"))) {
    const auto t = parseTimestamp(c.value(QLatin1String("updateTime")).toString());
    if (!t) invalid(QStringLiteral("Malformed precondition time"));
    p.updateTime = *t;
  }
  if (c.contains(QLatin1String("exists"))) {
    if (!c.value(QLatin1String("exists")).isBool()) invalid(QStringLiteral("Malformed precondition"));
    p.exists = c.value(QLatin1String("exists")).toBool();
  }
  if (p.updateTime && p.exists) invalid(QStringLiteral("A precondition holds either a time or existence"));
  // An empty currentDocument means the same as an absent one: the write is unconditional.
  if (!p.updateTime && !p.exists) return std::nullopt;
  return p;
}

}  // namespace

QJsonObject encodeWrite(const QString& projectId, const CloudWrite& write) {
  const QString name = documentName(projectId, write.ref);
  const auto condition = encodePrecondition(write);
  if (write.kind == CloudWrite::Kind::remove) {
    QJsonObject out{{QStringLiteral("delete"), name}};
    if (condition) out.insert(QStringLiteral("currentDocument"), *condition);
    return out;
  }
  QVariantMap plain;
  QList<QPair<QStringList, CloudFieldValue>> transforms;
  // Sentinels leave the data before the mask is built, so their paths show up in updateTransforms
  // and not in the mask.
  splitSentinels(write.data.toVariantMap(), {}, plain, transforms);
  QJsonObject doc{{QStringLiteral("name"), name},
                  {QStringLiteral("fields"), encodeFields(RowMap::fromVariantMap(plain))}};
  QJsonObject out{{QStringLiteral("update"), doc}};
  // The masks differ in depth. For {address: {city: "X"}} a merge lists address.city, which leaves
  // the other parts of the address alone, while an update lists address and so replaces the whole
  // map. A set sends no mask and replaces the document.
  if (write.kind == CloudWrite::Kind::merge) {
    QStringList paths;
    leafPaths(plain, {}, paths);
    QJsonArray mask;
    for (const QString& p : paths) mask.append(p);
    // The mask is sent even if it is empty, as for a merge made of sentinels alone. decodeWrite
    // takes a write without a mask for a set.
    out.insert(QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), mask}});
  } else if (write.kind == CloudWrite::Kind::update) {
    QJsonArray mask;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) mask.append(quoteSegment(it.key()));
    out.insert(QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), mask}});
  }
  if (condition) out.insert(QStringLiteral("currentDocument"), *condition);
  if (!transforms.isEmpty()) {
    QJsonArray t;
    for (const auto& [path, f] : transforms) t.append(encodeTransform(path, f));
    out.insert(QStringLiteral("updateTransforms"), t);
  }
  return out;
}

CloudWrite decodeWrite(const QString& projectId, const QJsonObject& write) {
  CloudWrite out;
  out.precondition = decodePrecondition(write);
  if (write.contains(QLatin1String("delete"))) {
    const auto ref = refFromName(projectId, write.value(QLatin1String("delete")).toString());
    if (!ref) invalid(QStringLiteral("Malformed document name"));
    out.kind = CloudWrite::Kind::remove;
    out.ref = *ref;
    return out;
  }
  const QJsonObject doc = write.value(QLatin1String("update")).toObject();
  const auto ref = refFromName(projectId, doc.value(QLatin1String("name")).toString());
  if (!ref) invalid(QStringLiteral("Malformed document name"));
  out.ref = *ref;
  const QVariantMap fields = decodeFields(doc.value(QLatin1String("fields")).toObject()).toVariantMap();
  const bool hasMask = write.contains(QLatin1String("updateMask"));
  // A condition on the update time implies existence, since a missing document has no such time.
  // An exists condition that is absent or false does not count.
  const bool mustExist = out.precondition && (out.precondition->updateTime || out.precondition->exists == true);
  QVariantMap data;
  if (hasMask) {
    // A masked write sets each listed path as a whole. Top-level paths on a
    // document that must exist are an update; nested ones merge down to them.
    QList<QStringList> paths;
    bool nested = false;
    for (const QJsonValue& p :
         write.value(QLatin1String("updateMask")).toObject().value(QLatin1String("fieldPaths")).toArray()) {
      const auto path = splitFieldPath(p.toString());
      if (!path) invalid(QStringLiteral("Malformed field path: ") + p.toString());
      nested = nested || path->size() != 1;
      paths.append(*path);
    }
    // With exists set to true, the mask [name] gives an update and [address.city] a merge. A merge
    // of flat fields guarded by an update time also comes back as an update, which sets the same
    // fields.
    out.kind = mustExist && !nested ? CloudWrite::Kind::update : CloudWrite::Kind::merge;
    for (const QStringList& path : paths)
      if (const auto v = valueAt(fields, path)) putAt(data, path, *v);
  } else {
    out.kind = CloudWrite::Kind::set;
    data = fields;
  }
  // Transforms go in after the plain values, into the same map. putAt keeps the siblings, so a
  // transform at b.c joins a plain {b: {d: 2}} instead of replacing it.
  for (const QJsonValue& tv : write.value(QLatin1String("updateTransforms")).toArray()) {
    const QJsonObject t = tv.toObject();
    const auto path = splitFieldPath(t.value(QLatin1String("fieldPath")).toString());
    if (!path) invalid(QStringLiteral("Malformed transform path"));
    if (t.value(QLatin1String("setToServerValue")).toString() == QLatin1String("REQUEST_TIME")) {
      putAt(data, *path, serverTimestampValue());
    } else if (t.contains(QLatin1String("increment"))) {
      const auto by = cloudInt(decodeValue(t.value(QLatin1String("increment")).toObject()));
      if (!by) invalid(QStringLiteral("Malformed increment"));
      putAt(data, *path, incrementValue(*by));
    } else {
      invalid(QStringLiteral("Unsupported transform"));
    }
  }
  out.data = RowMap::fromVariantMap(data);
  return out;
}

QJsonObject encodeQuery(const QString& projectId, const CloudQuery& query) {
  QJsonObject q{
      {QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"), query.collection()}}}}};
  QJsonArray filters;
  for (const auto& f : query.filters())
    filters.append(QJsonObject{
        {QStringLiteral("fieldFilter"),
         QJsonObject{{QStringLiteral("field"), QJsonObject{{QStringLiteral("fieldPath"), quoteSegment(f.field)}}},
                     {QStringLiteral("op"), QLatin1String(opName(f.op))},
                     {QStringLiteral("value"), encodeValue(f.value)}}}});
  // A single filter stands on its own and several are joined under AND; decodeQuery accepts either
  // form.
  if (filters.size() == 1) {
    q.insert(QStringLiteral("where"), filters.first());
  } else if (filters.size() > 1) {
    q.insert(QStringLiteral("where"),
             QJsonObject{{QStringLiteral("compositeFilter"), QJsonObject{{QStringLiteral("op"), QStringLiteral("AND")},
                                                                         {QStringLiteral("filters"), filters}}}});
  }
  // The orders as run, so the cursor's values line up with them; a cursor
  // names its document, so the document name is the last order then.
  const bool positioned = query.cursor() || query.position();
  const QList<QueryOrder> orders = positioned ? query.ordersWithName() : query.effectiveOrders();
  // The document name is compared as a reference, so a cursor needs the full name and not just the
  // id. decodeQuery reduces it to the id again.
  auto reference = [&](const QString& id) {
    return QJsonObject{
        {QStringLiteral("referenceValue"), documentName(projectId, DocumentRef{query.collection(), id})}};
  };
  QJsonArray orderBy;
  for (const auto& o : orders)
    orderBy.append(QJsonObject{
        {QStringLiteral("field"), QJsonObject{{QStringLiteral("fieldPath"), quoteSegment(o.field)}}},
        {QStringLiteral("direction"),
         o.direction == SortDirection::descending ? QStringLiteral("DESCENDING") : QStringLiteral("ASCENDING")}});
  if (!orderBy.isEmpty()) q.insert(QStringLiteral("orderBy"), orderBy);
  // A cursor document supplies one value for each order, in the same sequence. With before set to
  // false, the result starts after that document.
  if (const auto& c = query.cursor()) {
    QJsonArray values;
    for (const auto& o : orders)
      values.append(o.field == CloudQuery::kDocumentName ? reference(c->ref.id) : encodeValue(c->data.value(o.field)));
    q.insert(QStringLiteral("startAt"),
             QJsonObject{{QStringLiteral("values"), values}, {QStringLiteral("before"), false}});
  } else if (const auto& p = query.position()) {
    // Fewer values than orders are fine and fix just the leading orders. More would make the loop
    // below read past the end of orders.
    if (p->values.size() > orders.size()) invalid(QStringLiteral("The cursor holds more values than orders"));
    QJsonArray values;
    for (qsizetype i = 0; i < p->values.size(); ++i)
      values.append(orders[i].field == CloudQuery::kDocumentName ? reference(p->values[i].toString())
                                                                 : encodeValue(p->values[i]));
    q.insert(QStringLiteral("startAt"),
             QJsonObject{{QStringLiteral("values"), values}, {QStringLiteral("before"), p->before}});
  }
  if (const auto n = query.limitCount()) q.insert(QStringLiteral("limit"), *n);
  return q;
}

CloudQuery decodeQuery(const QString& projectId, const QJsonObject& sq) {
  const QJsonArray from = sq.value(QLatin1String("from")).toArray();
  if (from.size() != 1) invalid(QStringLiteral("A query reads one collection"));
  CloudQuery q(from.first().toObject().value(QLatin1String("collectionId")).toString());
  QJsonArray filters;
  const QJsonObject where = sq.value(QLatin1String("where")).toObject();
  if (where.contains(QLatin1String("compositeFilter")))
    filters = where.value(QLatin1String("compositeFilter")).toObject().value(QLatin1String("filters")).toArray();
  else if (!where.isEmpty())
    filters.append(where);
  // Query fields are single segments: a quoted name containing a dot passes, but a nested path
  // such as a.b is refused.
  auto fieldOf = [](const QJsonObject& f) {
    const auto path =
        splitFieldPath(f.value(QLatin1String("field")).toObject().value(QLatin1String("fieldPath")).toString());
    if (!path || path->size() != 1) invalid(QStringLiteral("Malformed field path"));
    return path->first();
  };
  for (const QJsonValue& fv : filters) {
    const QJsonObject f = fv.toObject().value(QLatin1String("fieldFilter")).toObject();
    const QString field = fieldOf(f);
    const QString op = f.value(QLatin1String("op")).toString();
    const QVariant value = decodeValue(f.value(QLatin1String("value")).toObject());
    if (op == QLatin1String("EQUAL"))
      q = q.whereEqual(field, value);
    else if (op == QLatin1String("GREATER_THAN_OR_EQUAL"))
      q = q.whereGreaterOrEqual(field, value);
    else if (op == QLatin1String("IN"))
      q = q.whereIn(field, value.toList());
    else
      invalid(QStringLiteral("Unsupported operator ") + op);
  }
  QStringList orderFields;
  for (const QJsonValue& ov : sq.value(QLatin1String("orderBy")).toArray()) {
    const QJsonObject o = ov.toObject();
    const QString field = fieldOf(o);
    // Kept in the order received, because the values of startAt are matched to the orders by index
    // further down.
    orderFields << field;
    q = q.orderBy(field, o.value(QLatin1String("direction")).toString() == QLatin1String("DESCENDING")
                             ? SortDirection::descending
                             : SortDirection::ascending);
  }
  if (sq.contains(QLatin1String("startAt"))) {
    const QJsonObject startAt = sq.value(QLatin1String("startAt")).toObject();
    const QJsonArray values = startAt.value(QLatin1String("values")).toArray();
    // Counted against the orders as given, as the service counts them.
    if (values.size() > orderFields.size())
      invalid(QStringLiteral("Too many cursor values specified. The specified order by clause has %1 fields, the "
                             "cursor has %2 values.")
                  .arg(orderFields.size())
                  .arg(values.size()));
    CloudQuery::Position position;
    position.before = startAt.value(QLatin1String("before")).toBool(false);
    for (int i = 0; i < values.size(); ++i) {
      const QJsonObject v = values[i].toObject();
      if (orderFields[i] != CloudQuery::kDocumentName) {
        position.values.append(decodeValue(v));
        continue;
      }
      // Turns the full name back into the bare id that a Position holds. The collection has to
      // match as well, since the id alone would no longer show where it came from.
      const auto ref = refFromName(projectId, v.value(QLatin1String("referenceValue")).toString());
      if (!ref || ref->collection != q.collection())
        invalid(QStringLiteral("A cursor's document name must be a document of the queried collection"));
      position.values.append(ref->id);
    }
    q = q.startAt(position);
  }
  if (sq.contains(QLatin1String("limit"))) q = q.limit(sq.value(QLatin1String("limit")).toInt());
  return q;
}

// This and statusFromCode change just letter case and separators, so a new code needs no table
// entry in either.
QString codeFromStatus(const QString& status) { return status.toLower().replace(QLatin1Char('_'), QLatin1Char('-')); }

QString statusFromCode(const QString& code) { return code.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')); }

// Several codes share a number, such as aborted and alreadyExists under 409. A client that needs
// to tell them apart has to read the status text in the body, as errorFromReply does.
int httpStatusForCode(const QString& code) {
  switch (cloudCodeFromName(code)) {
    case CloudCode::invalidArgument:
    case CloudCode::failedPrecondition: return 400;
    case CloudCode::unauthenticated: return 401;
    case CloudCode::permissionDenied: return 403;
    case CloudCode::notFound: return 404;
    case CloudCode::aborted:
    case CloudCode::alreadyExists: return 409;
    case CloudCode::resourceExhausted: return 429;
    case CloudCode::unavailable: return 503;
    case CloudCode::deadlineExceeded: return 504;
    default: return 500;
  }
}

}  // namespace pos::rest
