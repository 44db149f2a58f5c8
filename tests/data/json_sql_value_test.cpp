// The one JSON <-> SQLite value codec: literals read from JSON text keep
// their type, and what it writes reads back the same.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "data/json_sql_value.h"
#include "data/row_keys.h"
#include "support/wire_values.h"

namespace pos {
namespace {

TEST(JsonSqlValue, LiteralsFromTextKeepTheirType) {
  struct Case {
    const char* literal;
    QVariant value;
    std::optional<qint64> id;
  } cases[] = {
      {"1844674407370955161", qlonglong(1844674407370955161LL), 1844674407370955161LL},
      {"9007199254740993", qlonglong(9007199254740993LL), 9007199254740993LL},
      {"9223372036854775807", qlonglong(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", qlonglong(std::numeric_limits<qint64>::min()), std::numeric_limits<qint64>::min()},
      {"9223372036854775808", 9223372036854775808.0, std::nullopt},
      {"-250", qlonglong(-250), -250},
      {"12.35", 12.35, std::nullopt},
      {"1.5", 1.5, std::nullopt},
      {"\"1844674407370955161\"", QStringLiteral("1844674407370955161"), 1844674407370955161LL},
      {"\"0012.50\"", QStringLiteral("0012.50"), std::nullopt},
      {"\"nine\"", QStringLiteral("nine"), std::nullopt},
      {"true", qlonglong(1), std::nullopt},
      {"null", QVariant(), std::nullopt},
      {"{\"a\":[1,{\"b\":9007199254740993}]}", QStringLiteral("{\"a\":[1,{\"b\":9007199254740993}]}"), std::nullopt},
  };
  for (const Case& c : cases) {
    const QByteArray text = QByteArray("[") + c.literal + "]";
    const QJsonValue v = QJsonDocument::fromJson(text).array().at(0);
    const QVariant got = sqlValueFromJson(v);
    EXPECT_EQ(got.typeId(), c.value.typeId()) << c.literal;
    EXPECT_EQ(got, c.value) << c.literal;
    EXPECT_EQ(jsonIdValue(v), c.id) << c.literal;
  }
}

TEST(JsonSqlValue, WrittenValuesReadBackThroughSqlite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t (v)", nullptr, nullptr, nullptr);
  for (const test::WireValueCase& c : test::wireValueCases(generateRowId())) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (v) VALUES (?)", -1, &insert, nullptr);
    ASSERT_EQ(bindSqlValue(insert, 1, c.value), SQLITE_OK) << c.label;
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE rowid = last_insert_rowid()", -1, &read, nullptr);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
    QByteArray column = "[";
    appendJsonColumn(column, read, 0);
    column += ",";
    appendJsonValue(column, c.value);
    column += "]";
    sqlite3_finalize(read);
    const QJsonArray back = QJsonDocument::fromJson(column).array();
    ASSERT_EQ(back.size(), 2) << column.constData();
    for (const QJsonValue& v : back) {
      const QVariant got = sqlValueFromJson(v);
      EXPECT_EQ(got.typeId(), c.value.typeId()) << c.label << " " << column.constData();
      EXPECT_EQ(got, c.value) << c.label;
    }
    EXPECT_EQ(sqlValueFromJson(jsonFromSqlValue(c.value)), c.value) << c.label;
  }
  EXPECT_EQ(bindSqlValue(nullptr, 1, QVariantList{1, 2}), SQLITE_MISMATCH);
  sqlite3_close(db);
}

}  // namespace
}  // namespace pos
