/*
 * Converts values between Qt's JSON and variant types, JSON text and SQLite statements, keeping
 * signed 64-bit integers exact throughout. The helpers in json_sql decide what counts as an
 * integer and how numbers are spelled; the conversions built on them try the integer reading first
 * and treat a number as real only when that is refused. Blobs leave as Base64 text, and reading
 * that JSON back gives the text, not the bytes. The column functions read a statement's current
 * row, so it must have been stepped to one.
 */
#include "data/json_sql_value.h"

#include <sqlite3.h>

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace pos {
namespace json_sql {

// A QJsonDocument holds only an array or an object, so callers pass nothing else; a scalar would
// come out as {}.
QString compactJson(const QJsonValue& v) {
  const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
  return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

void appendInteger(QByteArray& out, qint64 n) {
  // The longest qint64, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code needs no test.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr - buf);
}

void appendReal(QByteArray& out, double d) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  char buf[32];
  // A whole real gets no fraction: 5.0 is written as 5, which the readers here take for an
  // integer.
  const auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back the same
  out.append(buf, r.ptr - buf);
}

// Bool and ULongLong are left out on purpose: callers give booleans a form of their own, and an
// unsigned value needs a range check first.
bool isIntegerType(int type) {
  switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return true;
    default: return false;
  }
}

// ULongLong only while it fits: a larger one is no value this program stores.
std::optional<qint64> integerOfVariant(const QVariant& v) {
  if (isIntegerType(v.typeId())) return v.toLongLong();
  if (v.typeId() == QMetaType::ULongLong) {
    const qulonglong u = v.toULongLong();
    // 9223372036854775807 passes; one more gives none, where a plain cast would turn it negative.
    if (u <= qulonglong(std::numeric_limits<qint64>::max())) return qint64(u);
  }
  return std::nullopt;
}

std::optional<qint64> decimalInteger(QStringView s) {
  // 20 is the length of the smallest qint64 with its minus and also the size of the buffer below.
  // A longer text is refused even if it is only padded with zeros.
  if (s.isEmpty() || s.size() > 20) return std::nullopt;
  // On the stack: every pushed key and id text passes here. A unit past
  // ASCII is no digit, as it would be no digit in Latin-1.
  char bytes[20];
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t unit = s[i].unicode();
    // Plain truncation would turn U+0131 into 0x31, the digit 1; the question mark makes
    // from_chars stop instead.
    bytes[i] = unit < 0x80 ? char(unit) : '?';
  }
  const char* begin = bytes;
  const char* end = begin + s.size();
  if (*begin == '+') return std::nullopt;
  qint64 n = 0;
  const auto r = std::from_chars(begin, end, n);
  // The end test refuses trailing characters such as 12a, the error code an overflow. Leading
  // zeros pass, so 007 and 7 name the same id.
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return n;
}

}  // namespace json_sql

QVariant sqlValueFromJson(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return qlonglong(v.toBool() ? 1 : 0);
    case QJsonValue::Double: {
      if (const auto n = jsonInteger(v)) return qlonglong(*n);
      return v.toDouble();
    }
    case QJsonValue::Array:
    case QJsonValue::Object: return json_sql::compactJson(v);
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
  }
  return {};
}

// The text is checked against the grammar before it is converted, because from_chars alone also
// accepts forms that JSON forbids, such as 007 or inf.
QVariant sqlValueFromJsonNumber(const char* begin, const char* end) {
  // Grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  const char* p = begin;
  // Moves p past a run of digits and answers false when there is none, which is how a lone minus,
  // "1." and "1e" are refused.
  auto digits = [&] {
    const char* from = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p > from;
  };
  if (p < end && *p == '-') ++p;
  // A leading zero stands alone: in 012 the walk stops at the 1 and the end test below refuses the
  // text.
  if (p < end && *p == '0') {
    ++p;
  } else if (!digits()) {
    return {};
  }
  bool integral = true;
  if (p < end && *p == '.') {
    ++p;
    integral = false;
    if (!digits()) return {};
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    integral = false;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return {};
  }
  if (p != end) return {};
  // An integer too large for qint64, such as 9223372036854775808, falls through and is read as a
  // double.
  if (integral) {
    qint64 n = 0;
    const auto r = std::from_chars(begin, end, n);
    if (r.ec == std::errc() && r.ptr == end) return qlonglong(n);
  }
  double d = 0;
  const auto r = std::from_chars(begin, end, d);
  // from_chars reports overflow and underflow alike and leaves d unset. strtod tells them apart:
  // 1e-400 gives 0, while 1e400 gives infinity, refused below. The copy supplies the terminator
  // strtod needs.
  if (r.ec == std::errc::result_out_of_range)
    d = std::strtod(std::string(begin, end).c_str(), nullptr);  // underflow: 0
  else if (r.ec != std::errc() || r.ptr != end)
    return {};
  if (!std::isfinite(d)) return {};
  return d;
}

QJsonValue jsonFromSqlValue(const QVariant& v) {
  // Comes first because a null variant can still carry a type, and would otherwise turn into 0 or
  // an empty text.
  if (!v.isValid() || v.isNull()) return QJsonValue(QJsonValue::Null);
  if (const auto n = json_sql::integerOfVariant(v)) return QJsonValue(*n);
  switch (v.typeId()) {
    case QMetaType::Bool: return QJsonValue(qint64(v.toBool() ? 1 : 0));
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      return std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
    }
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toBase64());
    // Only values beyond qint64 get here, so digits may be lost; appendJsonValue writes the same
    // value digit for digit.
    case QMetaType::ULongLong: return QJsonValue(double(v.toULongLong()));
    default: return v.toString();
  }
}

std::optional<qint64> jsonInteger(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  // Qt keeps an integer literal as an integer; a real stays a double. Asked
  // of the value itself: no variant is made for every number of a push.
  const QCborValue value = QCborValue::fromJsonValue(v);
  if (!value.isInteger()) return std::nullopt;
  return value.toInteger();
}

std::optional<qint64> jsonIdValue(const QJsonValue& v) {
  if (v.isString()) return json_sql::decimalInteger(v.toString());
  return jsonInteger(v);
}

std::optional<qint64> sqlIdValue(const QVariant& v) {
  // Reals and booleans give none, even when whole: a double 5.0 is not id 5.
  if (const auto n = json_sql::integerOfVariant(v)) return n;
  if (v.typeId() == QMetaType::QString) return json_sql::decimalInteger(v.toString());
  return std::nullopt;
}

std::optional<qint64> sqlIdOfText(QStringView text) { return json_sql::decimalInteger(text); }

QString jsonValueText(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      if (const auto n = jsonInteger(v)) return QString::number(*n);
      QByteArray text;
      json_sql::appendReal(text, v.toDouble());
      return QString::fromLatin1(text);
    }
    case QJsonValue::Array:
    case QJsonValue::Object: return json_sql::compactJson(v);
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
  }
  return {};
}

void appendJsonString(QByteArray& out, const char* s, qsizetype n) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // Start of the bytes not yet copied. Plain bytes are appended in blocks: for a"b the quote
  // flushes a, and the b goes out after the loop.
  qsizetype run = 0;
  for (qsizetype i = 0; i < n; ++i) {
    // Unsigned, since bytes of multi-byte UTF-8 would be negative in a signed char and be taken
    // for control characters.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s + run, n - run);
  out += '"';
}

void appendJsonString(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  appendJsonString(out, utf8.constData(), utf8.size());
}

void appendJsonValue(QByteArray& out, const QVariant& v) {
  if (!v.isValid() || v.isNull()) {
    out.append("null");
    return;
  }
  if (const auto n = json_sql::integerOfVariant(v)) {
    json_sql::appendInteger(out, *n);
    return;
  }
  switch (v.typeId()) {
    // Written as true or false here, whereas jsonFromSqlValue gives 1 or 0 for the same variant.
    case QMetaType::Bool: out.append(v.toBool() ? "true" : "false"); return;
    case QMetaType::Double:
    case QMetaType::Float: json_sql::appendReal(out, v.toDouble()); return;
    case QMetaType::ULongLong: out.append(QByteArray::number(v.toULongLong())); return;
    case QMetaType::QByteArray: {
      const QByteArray b64 = v.toByteArray().toBase64();
      appendJsonString(out, b64.constData(), b64.size());
      return;
    }
    default: appendJsonString(out, v.toString());
  }
}

void appendJsonColumn(QByteArray& out, sqlite3_stmt* stmt, int c) {
  // Column numbers start at 0, unlike bind indexes. The type is asked before the value, as a
  // converting fetch would make it undefined.
  switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER: json_sql::appendInteger(out, sqlite3_column_int64(stmt, c)); break;
    case SQLITE_FLOAT: json_sql::appendReal(out, sqlite3_column_double(stmt, c)); break;
    case SQLITE_TEXT:
      appendJsonString(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c));
      break;
    case SQLITE_BLOB: {
      const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(stmt, c)), sqlite3_column_bytes(stmt, c));
      const QByteArray b64 = blob.toBase64();
      appendJsonString(out, b64.constData(), b64.size());
      break;
    }
    default: out += "null";
  }
}

int bindSqlValue(sqlite3_stmt* stmt, int index, const QVariant& v) {
  if (!v.isValid() || v.isNull()) return sqlite3_bind_null(stmt, index);
  if (const auto n = json_sql::integerOfVariant(v)) return sqlite3_bind_int64(stmt, index, *n);
  switch (v.typeId()) {
    case QMetaType::Bool: return sqlite3_bind_int64(stmt, index, v.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float: return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because b is gone once this returns.
      // An empty array still has a non-null pointer and is bound as an empty BLOB, not as NULL.
      return sqlite3_bind_blob64(stmt, index, b.constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
    }
    // An unsigned value beyond qint64 also lands here and is bound as the text of its digits.
    default: {
      if (!v.canConvert<QString>()) return SQLITE_MISMATCH;  // a list or map is no column value
      const QByteArray t = v.toString().toUtf8();
      return sqlite3_bind_text64(stmt, index, t.constData(), static_cast<sqlite3_uint64>(t.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
  }
}

QVariant sqlColumnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // The explicit length keeps zero bytes inside the text, and the QString is a copy that
      // outlives the next step.
      return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
      const int size = sqlite3_column_bytes(stmt, column);
      // SQLite gives a null pointer for an empty BLOB; the literal makes an array that is empty
      // but not null, so it stays distinct from NULL.
      return QVariant(size > 0 ? QByteArray(data, size) : QByteArray(""));
    }
    default: return QVariant();
  }
}

}  // namespace pos
