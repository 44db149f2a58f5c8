#pragma once
// The one conversion between JSON values and SQLite values, used by every
// wire that carries rows: the LAN snapshot, push and pull, pairing bodies,
// the store file and the cloud mirror's rows.
//
// A JSON integer literal stays a 64-bit integer end to end. Qt's parser keeps
// a literal that fits in qint64 as an integer (and writes one back digit for
// digit); nothing here passes it through a double, so row ids near 2^60,
// money and counters up to the largest qint64 arrive unchanged. A literal
// with a fraction, or one beyond qint64, is a real.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>

struct sqlite3_stmt;

namespace pos {

// SQLite value of a JSON value: integer literal -> qlonglong, other number ->
// double, text -> QString, true/false -> 1/0, null or absent -> null, array or
// object -> its compact JSON text (the form the TEXT columns keep it in).
QVariant sqlValueFromJson(const QJsonValue& v);

// SQLite value of a JSON number literal in the text [begin, end): qlonglong
// for an integer literal that fits in qint64, else double, as Qt's parser
// reads it; an invalid QVariant when the text is no JSON number or its value
// is beyond a double.
QVariant sqlValueFromJsonNumber(const char* begin, const char* end);

// JSON value of a column value: integers exact, finite reals (others null),
// texts, blobs as Base64 text, null.
QJsonValue jsonFromSqlValue(const QVariant& v);

// The integer of a JSON integer literal that fits in qint64; none for a real
// (1.5, 1e300, a literal beyond qint64), a text, null or anything else.
std::optional<qint64> jsonInteger(const QJsonValue& v);

// An id as a wire may carry it: an integer literal, or a text of an optional
// minus and decimal digits that fits in qint64 (row keys travel as text).
std::optional<qint64> jsonIdValue(const QJsonValue& v);
// The same for a value already read into a row (qlonglong or text).
std::optional<qint64> sqlIdValue(const QVariant& v);
// The same for a text (a row key): sqlIdValue(QVariant(text)) without the variant.
std::optional<qint64> sqlIdOfText(QStringView text);

// The text of a JSON value where a wire reads text: a text as it stands, an
// integer digit for digit, a real in its shortest exact form, true/false,
// arrays and objects as compact JSON, null and absent as the empty text.
QString jsonValueText(const QJsonValue& v);

// Writers for exports that build their JSON text directly, row by row.
void appendJsonString(QByteArray& out, const char* utf8, qsizetype size);
void appendJsonString(QByteArray& out, const QString& text);
void appendJsonValue(QByteArray& out, const QVariant& v);
// The current row's column of a stepped statement, as JSON text.
void appendJsonColumn(QByteArray& out, sqlite3_stmt* stmt, int column);

// Binds a value to a statement parameter (1-based) by the same rules as the
// reader: integers and booleans as INTEGER, reals as REAL, byte arrays as
// BLOB, null as NULL, anything else as its text. An SQLite result code;
// SQLITE_MISMATCH for a value without a text (a list, a map).
int bindSqlValue(sqlite3_stmt* stmt, int index, const QVariant& v);
// The current row's column of a stepped statement as the store's reads give
// it: INTEGER as qlonglong, REAL as double, TEXT as QString, a BLOB as a
// QByteArray (an empty one not null), NULL as an invalid QVariant.
QVariant sqlColumnValue(sqlite3_stmt* stmt, int column);

}  // namespace pos
