#pragma once
// Values a cloud document holds beyond plain QVariant, and the order the
// document database gives all values.
//
// A document is a RowMap (ordered keys, 64-bit integers kept exact). Nested
// maps are QVariantMap and lists are QVariantList. Supported value kinds:
// none (invalid QVariant), bool, 64-bit integer, double, QString, CloudTimestamp,
// QByteArray, list and map. Writes may also carry the two sentinels below;
// they are resolved by the server at commit and are never read back.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <compare>
#include <optional>

namespace pos {

// The server's time as read back from a document: seconds and nanoseconds.
struct CloudTimestamp {
  qint64 seconds = 0;
  qint32 nanos = 0;

  static CloudTimestamp fromMicros(qint64 micros);
  static CloudTimestamp fromDateTime(const QDateTime& t);
  qint64 toMicros() const { return seconds * 1000000 + nanos / 1000; }
  qint64 toMillis() const;
  QDateTime toDateTime() const;  // UTC
  auto operator<=>(const CloudTimestamp&) const = default;
  bool operator==(const CloudTimestamp&) const = default;
};

// A write sentinel: the server's commit time, or an atomic integer increment.
struct CloudFieldValue {
  enum class Kind { serverTimestamp, increment };
  Kind kind = Kind::serverTimestamp;
  qint64 amount = 0;
  bool operator==(const CloudFieldValue&) const = default;
};

// The value that the server replaces by its commit time.
QVariant serverTimestampValue();
// The value that adds `by` to the stored integer (a missing or non-number
// field counts as 0).
QVariant incrementValue(qint64 by);
bool isServerTimestampValue(const QVariant& v);
std::optional<qint64> incrementAmount(const QVariant& v);
bool isFieldSentinel(const QVariant& v);

// Kinds in the database's order: none < bool < number < timestamp < text <
// bytes < list < map. -1 for a value no document may hold.
int cloudValueKind(const QVariant& v);
// Total order of values (numbers compare across integer and double; text by
// UTF-8 bytes; lists and maps element by element).
int compareCloudValues(const QVariant& a, const QVariant& b);
inline bool cloudValuesEqual(const QVariant& a, const QVariant& b) { return compareCloudValues(a, b) == 0; }
// An integer of a number value (doubles truncated), none for anything else.
std::optional<qint64> cloudInt(const QVariant& v);

}  // namespace pos

Q_DECLARE_METATYPE(pos::CloudTimestamp)
Q_DECLARE_METATYPE(pos::CloudFieldValue)
