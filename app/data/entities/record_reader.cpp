/*
 * Checks and converts the values of stored rows for the record models. The strict text and integer
 * readers fetch a cell, test it for none, then for its type, and throw RecordException when it
 * does not fit. The lenient ones accept whatever lenientInt() can convert. Value helpers such as
 * textForm() and decodeJsonValue() need no reader and return none instead of throwing.
 */
#include "data/entities/record_reader.h"

#include "data/row_keys.h"

#include <QJsonDocument>
#include <QStringList>
#include <cmath>
#include <limits>

namespace pos {

namespace {
// A damaged row is never the person's doing: no sentence of its own.
constexpr ErrorKindText kRecordErrorTexts[] = {{"missingField", ""}, {"wrongType", ""}, {"invalidJson", ""}};
// The names are looked up by the enum's number, so the texts above must stay in the order of
// RecordError.
constexpr ErrorKindTable kRecordErrors{"RecordException", kRecordErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(RecordError) { return kRecordErrors; }

QString recordErrorName(RecordError kind) { return kRecordErrors.nameOf(static_cast<int>(kind)); }

void throwRecordError(const Error& error) {
  // A record error keeps its kind and its "Table.column" detail when it passes through an outer
  // reader. An error of another family is wrapped whole, so it is not mistaken for a damaged
  // field.
  if (const auto kind = error.kindOf<RecordError>()) throw RecordException(*kind, error.message);
  throw ErrorException(error);
}

bool isNone(const QVariant& value) {
  // Every field a model reads passes here. For an integer or a text, as
  // nearly every cell is, isNull() (out of line) is the variant's own null
  // flag: read here without the call.
  const QVariant::Private& d = value.data_ptr();
  // An invalid variant has no type interface, hence the null test before the comparison; it then
  // reaches the general check at the end.
  const QtPrivate::QMetaTypeInterface* type = d.typeInterface();
  if (type && (type == QMetaType::fromType<qlonglong>().iface() || type == QMetaType::fromType<QString>().iface()))
    return d.is_null;
  // The last test catches a variant that holds nullptr, the form Qt gives to a JSON null.
  return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr;
}

bool isStrictInt(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    // A larger unsigned value would come out of toLongLong() negative, so it does not count as an
    // integer.
    case QMetaType::ULongLong: return value.toULongLong() <= static_cast<quint64>(std::numeric_limits<qint64>::max());
    default: return false;
  }
}

std::optional<qint64> lenientInt(const QVariant& value) {
  if (isNone(value)) return std::nullopt;
  if (isStrictInt(value)) return value.toLongLong();
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // Out-of-range numbers count as unreadable rather than wrapping.
      if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
      // Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2. The limits above lie just
      // inside the 64-bit range (about 9.22e18), which keeps this cast defined.
      return static_cast<qint64>(std::trunc(d));
    }
    case QMetaType::QString: {
      bool ok = false;
      // " 42 " reads as 42, while "4.5", an empty text or a number beyond 64 bits clears ok and
      // gives none.
      const qint64 v = value.toString().trimmed().toLongLong(&ok, 10);
      if (ok) return v;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<QString> nonBlankText(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString s = value.toString();
  if (s.trimmed().isEmpty()) return std::nullopt;
  return s;
}

std::optional<QString> textForm(const QVariant& value) {
  if (isNone(value)) return std::nullopt;
  if (value.typeId() == QMetaType::QString) return value.toString();
  if (isStrictInt(value)) return QString::number(value.toLongLong());
  if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
    const double d = value.toDouble();
    // A whole number prints like an integer, 3.0 as "3". Others get 17 significant digits, enough
    // to read back the same double, so 0.1 becomes "0.10000000000000001".
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 17);
  }
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.canConvert<QString>()) return value.toString();
  return std::nullopt;
}

std::optional<RowMap> nestedMap(const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantMap) return RowMap::fromVariantMap(value.toMap());
  if (value.typeId() == QMetaType::QVariantHash) {
    RowMap out;
    const QVariantHash h = value.toHash();
    // A hash has no defined order, so the entries arrive in whatever order it iterates.
    for (auto it = h.cbegin(); it != h.cend(); ++it) out.insert(it.key(), it.value());
    return out;
  }
  if (value.metaType() == QMetaType::fromType<RowMap>()) return value.value<RowMap>();
  if (value.typeId() == QMetaType::QJsonObject) return RowMap::fromJson(value.toJsonObject());
  return std::nullopt;
}

std::optional<QJsonValue> decodeJsonValue(const QString& text) {
  // Qt only accepts an object or an array at the top; wrapping the text in an
  // array lets any JSON value through while rejecting anything that is not
  // exactly one value.
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  const QJsonArray wrapped = doc.array();
  // An empty text becomes "[]" with no element and "1,2" becomes "[1,2]" with two. Both parse, but
  // neither is one value.
  if (wrapped.size() != 1) return std::nullopt;
  return wrapped.at(0);
}

QString jsonQuoted(const QString& text) {
  // Qt does the escaping here; cutting the first and last byte then removes only the array's
  // brackets.
  const QByteArray one = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  // "[\"...\"]" -> "\"...\""
  return QString::fromUtf8(one.mid(1, one.size() - 2));
}

QString jsonIntArray(const QList<qint64>& values) {
  QStringList parts;
  parts.reserve(values.size());
  for (qint64 v : values) parts << QString::number(v);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

void FieldReader::fail(RecordError kind, const QString& key) const {
  throw RecordException(kind, table_ + QLatin1Char('.') + key);
}

// The cell's own text or number, without a conversion: it is of that type.
static const QString& textCell(const QVariant& v) { return *static_cast<const QString*>(v.constData()); }

QString FieldReader::requiredText(const QString& key) const {
  const QVariant& v = cell(key);
  // None is tested before the type, so an absent or null cell reports missingField and not
  // wrongType.
  if (isNone(v)) fail(RecordError::missingField, key);
  // textCell() casts without checking, so this test must stay ahead of it.
  if (v.typeId() != QMetaType::QString) fail(RecordError::wrongType, key);
  return textCell(v);
}

std::optional<QString> FieldReader::optionalText(const QString& key) const {
  const QVariant& v = cell(key);
  if (isNone(v)) return std::nullopt;
  if (v.typeId() != QMetaType::QString) fail(RecordError::wrongType, key);
  return textCell(v);
}

QString FieldReader::textOr(const QString& key, const QString& fallback) const {
  // The fallback replaces only none: an empty text is kept, and a value of another type still
  // fails.
  return optionalText(key).value_or(fallback);
}

qint64 FieldReader::requiredInt(const QString& key) const {
  const QVariant& v = cell(key);
  if (isNone(v)) fail(RecordError::missingField, key);
  // The usual stored type is read in place; the other integer types take the slower check and
  // conversion below.
  if (v.typeId() == QMetaType::LongLong) return *static_cast<const qlonglong*>(v.constData());
  if (!isStrictInt(v)) fail(RecordError::wrongType, key);
  return v.toLongLong();
}

std::optional<qint64> FieldReader::optionalInt(const QString& key) const {
  const QVariant& v = cell(key);
  if (isNone(v)) return std::nullopt;
  if (v.typeId() == QMetaType::LongLong) return *static_cast<const qlonglong*>(v.constData());
  if (!isStrictInt(v)) fail(RecordError::wrongType, key);
  return v.toLongLong();
}

qint64 FieldReader::intOr(const QString& key, qint64 fallback) const { return optionalInt(key).value_or(fallback); }

qint64 FieldReader::requiredLenientInt(const QString& key) const {
  const QVariant& v = cell(key);
  const auto n = lenientInt(v);
  // lenientInt() gives none both for an absent value and for an unreadable one, so the cell is
  // looked at again to pick the kind: null is missingField, "abc" is wrongType.
  if (!n) fail(isNone(v) ? RecordError::missingField : RecordError::wrongType, key);
  return *n;
}

qint64 FieldReader::lenientIntOr(const QString& key, qint64 fallback) const {
  // Unlike intOr(), an unreadable value also gives the fallback here and does not fail the row.
  return lenientInt(cell(key)).value_or(fallback);
}

std::optional<qint64> FieldReader::optionalLenientInt(const QString& key) const { return lenientInt(cell(key)); }

bool FieldReader::strictFlag(const QString& key) const {
  const QVariant& v = cell(key);
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  // Other integers such as 2, texts and none all read as false; nothing here throws.
  return isStrictInt(v) && v.toLongLong() == 1;
}

void fillMissingTimes(std::optional<QString>& createdAt, std::optional<QString>& updatedAt) {
  if (createdAt && updatedAt) return;
  // The clock is read once, so a record missing both times gets two identical texts.
  const QString now = syncedNowText();
  if (!createdAt) createdAt = now;
  if (!updatedAt) updatedAt = now;
}

bool nameMatchesQuery(const QString& name, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return true;
  return name.toLower().contains(q);
}

}  // namespace pos
