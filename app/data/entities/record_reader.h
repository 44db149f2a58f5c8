#pragma once
// Shared pieces of the row models: the error a reader raises, the field
// reader that enforces each record's rules, and small JSON helpers.
//
// Reader style used by every record: `XModel::fromMap(const RowMap&)` returns
// `Result<XModel>` and never throws; a missing required value or a value of
// the wrong kind gives a Failure whose error is "RecordException(<kind>)" with
// the detail "<Table>.<column>".

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

enum class RecordError { missingField, wrongType, invalidJson };
QString recordErrorName(RecordError kind);
const ErrorKindTable& errorKindTable(RecordError);

class RecordException : public AppException {
 public:
  RecordException(RecordError kind, const QString& detail) : AppException(kind, detail), kind_(kind) {}
  RecordError kind() const { return kind_; }

 private:
  RecordError kind_;
};

// Rethrows a Failure's error (used when one reader nests another).
[[noreturn]] void throwRecordError(const Error& error);

// Unwraps a nested reader's result inside another reader.
template <typename T>
T unwrapRecord(const Result<T>& result) {
  if (!result.isSuccess()) throwRecordError(result.error());
  return result.data();
}

// Missing key, invalid QVariant and JSON null are all "none".
bool isNone(const QVariant& value);
// Integer types only (no double, no text, no bool).
bool isStrictInt(const QVariant& value);
// A number truncated toward zero, or text parsed as a decimal integer; none for anything else.
std::optional<qint64> lenientInt(const QVariant& value);
// Text with at least one non-blank character, kept as stored; none otherwise.
std::optional<QString> nonBlankText(const QVariant& value);
// The value's text form (a number becomes its decimal text); none for none.
std::optional<QString> textForm(const QVariant& value);
// A nested map value (QVariantMap, QVariantHash or RowMap); none when the value is no map.
std::optional<RowMap> nestedMap(const QVariant& value);

// Decodes any JSON value (not only objects and arrays); none when the text is not valid JSON.
std::optional<QJsonValue> decodeJsonValue(const QString& text);
// A JSON string literal with its quotes, as written in compact JSON.
QString jsonQuoted(const QString& text);
// Compact JSON array of integers, e.g. "[3,7,4]".
QString jsonIntArray(const QList<qint64>& values);

// Reads the fields of one map for one table, raising RecordException on a
// value its record does not accept.
class FieldReader {
 public:
  FieldReader(const RowMap& map, QString table) : map_(map), table_(std::move(table)) {}

  const RowMap& map() const { return map_; }
  QVariant raw(const QString& key) const {
    const QVariant* v = map_.find(key, next_);
    return v ? *v : QVariant();
  }
  bool has(const QString& key) const { return !isNone(cell(key)); }

  // Strict text: QString only.
  QString requiredText(const QString& key) const;
  std::optional<QString> optionalText(const QString& key) const;
  QString textOr(const QString& key, const QString& fallback) const;

  // Strict integers: integer types only.
  qint64 requiredInt(const QString& key) const;
  std::optional<qint64> optionalInt(const QString& key) const;
  qint64 intOr(const QString& key, qint64 fallback) const;

  // Lenient integers: numbers truncated, decimal text parsed.
  qint64 requiredLenientInt(const QString& key) const;
  qint64 lenientIntOr(const QString& key, qint64 fallback) const;
  std::optional<qint64> optionalLenientInt(const QString& key) const;

  // True for the integer 1 or the boolean true only.
  bool strictFlag(const QString& key) const;

  [[noreturn]] void fail(RecordError kind, const QString& key) const;

 private:
  // The cell without a copy; an absent key reads as none. Every row a list
  // or a check reads passes here once per field.
  // A model reads its fields in about the order of its table's columns: the
  // search starts past the last field found.
  const QVariant& cell(const QString& key) const {
    static const QVariant none;
    const QVariant* v = map_.find(key, next_);
    return v ? *v : none;
  }

  const RowMap& map_;
  QString table_;
  mutable int next_ = 0;
};

// Reads every row with one reader; the first failing row fails the whole list.
template <typename M>
Result<QList<M>> readRows(const QList<RowMap>& rows, Result<M> (*reader)(const RowMap&)) {
  QList<M> out;
  out.reserve(rows.size());
  for (const RowMap& row : rows) {
    Result<M> one = reader(row);
    if (!one.isSuccess()) return Result<QList<M>>::failure(one.error());
    out.append(std::move(one.data()));
  }
  return Result<QList<M>>::success(std::move(out));
}

// Values as written into row maps: none stays none, integers as qint64, flags 1/0.
inline QVariant noneOr(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }
inline QVariant noneOr(const std::optional<qint64>& v) { return v ? QVariant(*v) : QVariant(); }
inline QVariant intValue(qint64 v) { return QVariant(v); }
inline QVariant flagValue(bool v) { return QVariant(qint64(v ? 1 : 0)); }

// Sets each missing time to one reading of the synced clock.
void fillMissingTimes(std::optional<QString>& createdAt, std::optional<QString>& updatedAt);

// Search rule of the cloud lists: the query trimmed and lower-cased; an empty
// query matches everything, else the lower-cased name must contain it.
bool nameMatchesQuery(const QString& name, const QString& query);

}  // namespace pos
