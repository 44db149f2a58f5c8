// The one JSON <-> SQLite value codec: literals read from JSON text keep
// their type, and what it writes reads back the same.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/app_exception.h"
#include "data/json_sql_value.h"
#include "data/json_text_reader.h"
#include "data/row_keys.h"
#include "support/wire_values.h"

namespace pos {
namespace {

// Each literal is read twice, by Qt's parser with sqlValueFromJson and by JsonTextReader, and both
// must give the listed value and id. 9007199254740993 is 2^53 + 1, which a double would turn into
// ...992. One past the largest qint64 becomes a double and gives no id, while a string of digits
// stays text and still gives one.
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
    // The brackets are needed because QJsonDocument takes only an array or an object as the top
    // level.
    const QByteArray text = QByteArray("[") + c.literal + "]";
    const QJsonValue v = QJsonDocument::fromJson(text).array().at(0);
    const QVariant got = sqlValueFromJson(v);
    // The type is checked separately, since QVariant compares numbers across types and would call
    // the integer 1 equal to 1.0.
    EXPECT_EQ(got.typeId(), c.value.typeId()) << c.literal;
    EXPECT_EQ(got, c.value) << c.literal;
    EXPECT_EQ(jsonIdValue(v), c.id) << c.literal;

    // The same literal read from the text without Qt's parser: the same
    // value (true/false stay booleans there and bind as 1/0).
    JsonTextReader reader(text, JsonReadErrors::message(QStringLiteral("bad")));
    // True means that an item is waiting. After it, moreItems() takes the closing bracket and
    // returns false, which leaves the reader at the end of the text.
    ASSERT_TRUE(reader.beginArray()) << c.literal;
    const QVariant streamed = reader.readSqlValue();
    EXPECT_FALSE(reader.moreItems()) << c.literal;
    EXPECT_TRUE(reader.atEnd()) << c.literal;
    // Only the "true" row comes this way: the streamed boolean is turned into 1 and compared with
    // the integer from the Qt path.
    if (streamed.typeId() == QMetaType::Bool) {
      EXPECT_EQ(qlonglong(streamed.toBool()), got.toLongLong()) << c.literal;
    } else {
      EXPECT_EQ(streamed.typeId(), c.value.typeId()) << c.literal;
      EXPECT_EQ(streamed, c.value) << c.literal;
      EXPECT_EQ(sqlIdValue(streamed), c.id) << c.literal;
    }
  }
}

TEST(JsonTextReader, TextsAndNestingAreReadAsQtReadsThem) {
  const QByteArray text = QByteArray(R"({"a":"caf\u00e9 \"x\"\n","b":"\ud83d\ude00","c":"متجر","d":[],"e":{},)") +
                          R"("f":-12.5,"g":1e2,"h":[1,{"b":2}]})";
  const QJsonObject qt = QJsonDocument::fromJson(text).object();
  // Qt returns an empty object for text it cannot parse, and the loop below would then compare
  // against nothing.
  ASSERT_FALSE(qt.isEmpty());
  JsonTextReader reader(text, JsonReadErrors::message(QStringLiteral("bad")));
  ASSERT_TRUE(reader.beginObject());
  int members = 0;
  // beginObject() has already found a first member, so the check for another one comes after each
  // value.
  do {
    const QString key = reader.readKey();
    EXPECT_EQ(reader.readSqlValue(), sqlValueFromJson(qt.value(key))) << key.toStdString();
    ++members;
  } while (reader.moreMembers());
  // The loop looks values up by key, so a member that was skipped shows only in this count.
  EXPECT_EQ(members, qt.size());
  EXPECT_TRUE(reader.atEnd());
}

TEST(JsonTextReader, MalformedTextIsRefused) {
  const char* cases[] = {
      "",           "[01]",      "[1.]",       "[+1]",  "[1e]",  "[\"abc]",   "[1,]",    "{\"a\" 1}",
      "[\"a\tb\"]", "[\"\\q\"]", "\"\xff\"", "[1] 2", "[tru]", "{\"a\":1]", "[1e999]", "[\"\\u12\"]",
  };
  for (const char* c : cases) {
    const QByteArray text(c);
    JsonTextReader reader(text, JsonReadErrors::message(QStringLiteral("bad")));
    try {
      reader.readSqlValue();
      // In "[1] 2" the first value is well formed and only the rest is wrong. Throwing the same
      // message here lets one catch handle both ways of refusing.
      if (!reader.atEnd()) throw MessageException(QStringLiteral("bad"));
      ADD_FAILURE() << "accepted: " << c;
    } catch (const AppException& e) {
      // The detail is the text given to JsonReadErrors::message, so the caller's wording reaches
      // whoever catches the error.
      EXPECT_EQ(e.detail(), QStringLiteral("bad")) << c;
    }
  }
}

TEST(JsonSqlValue, WrittenValuesReadBackThroughSqlite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The column has no declared type, so SQLite applies no conversion and stores each value in the
  // class it was bound with.
  sqlite3_exec(db, "CREATE TABLE t (v)", nullptr, nullptr, nullptr);
  for (const test::WireValueCase& c : test::wireValueCases(generateRowId())) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (v) VALUES (?)", -1, &insert, nullptr);
    ASSERT_EQ(bindSqlValue(insert, 1, c.value), SQLITE_OK) << c.label;
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_stmt* read = nullptr;
    // Rows pile up in the one table, so the row just inserted is picked by its rowid.
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE rowid = last_insert_rowid()", -1, &read, nullptr);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
    QByteArray column = "[";
    // Column indexes start at 0, while the bind parameter above starts at 1. The array then holds
    // the value twice: read from SQLite, and written directly by appendJsonValue.
    appendJsonColumn(column, read, 0);
    column += ",";
    appendJsonValue(column, c.value);
    column += "]";
    sqlite3_finalize(read);
    const QJsonArray back = QJsonDocument::fromJson(column).array();
    // Broken JSON would give an empty array and the loop would check nothing.
    ASSERT_EQ(back.size(), 2) << column.constData();
    for (const QJsonValue& v : back) {
      const QVariant got = sqlValueFromJson(v);
      EXPECT_EQ(got.typeId(), c.value.typeId()) << c.label << " " << column.constData();
      EXPECT_EQ(got, c.value) << c.label;
    }
    // The third way back goes through a QJsonValue without any text.
    EXPECT_EQ(sqlValueFromJson(jsonFromSqlValue(c.value)), c.value) << c.label;
  }
  // A list has no SQLite storage class. The null statement shows that the type is refused first,
  // as SQLite itself would answer SQLITE_MISUSE for it.
  EXPECT_EQ(bindSqlValue(nullptr, 1, QVariantList{1, 2}), SQLITE_MISMATCH);
  sqlite3_close(db);
}

}  // namespace
}  // namespace pos
