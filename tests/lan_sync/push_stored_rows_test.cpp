/*
 * Stores one product row, reads it once through the push path and once with a plain select, and
 * compares the two column by column. Fixed expectations at the end catch an error that both reads
 * would share.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVariant>

#include "data/db/app_database.h"
#include "data/row_map.h"
#include "lan/sync/push_request.h"
#include "sync/lan/push_plan.h"
#include "sync/lan/push_row_store.h"

namespace pos {
namespace {

// The stored rows a push names are read with the values AppDatabase gives
// for the same row: integers, reals, texts, bytes and nulls alike.
TEST(PushStoredRows, ReadAsTheDatabaseReadsThem) {
  QTemporaryDir dir;
  AppDatabase db;
  ASSERT_FALSE(db.openAt(dir.filePath(QStringLiteral("app_database.db"))).isFailure());
  db.run(QStringLiteral("INSERT INTO \"User\" (id, storeName) VALUES ('store-1', 'Shop')"));
  db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price, description, barcode, updatedAt) "
                        "VALUES (7, 'store-1', 'Tea \u00e9', 3, 1.5, x'00ff10', NULL, '2026-01-01T00:00:00.000')"));
  PushRequest request;
  // The key travels as the text "7" although the row was inserted with the integer id 7, so the
  // lookup below uses the text form too.
  request.changes << PushedChange{1, QStringLiteral("Product"), QStringLiteral("7"), QStringLiteral("upsert"), 0, 0, {}};
  PushRowStore store(db);
  store.beginPush();
  const PushFacts facts = store.readFacts(request, PushSender{QStringLiteral("store-1"), QStringLiteral("d1"), {}, false});
  store.resetStatements();
  const auto stored = facts.stored.constFind(rowKeyText(QStringLiteral("Product"), QStringLiteral("7")));
  ASSERT_NE(stored, facts.stored.constEnd());
  const auto expected = db.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE id = 7"));
  ASSERT_TRUE(expected);
  // Equal sizes, with each expected name found below, also rule out extra columns.
  EXPECT_EQ(stored->size(), expected->size());
  for (const auto& [name, value] : *expected) {
    SCOPED_TRACE(name.toStdString());
    const QVariant* got = stored->find(name);
    ASSERT_NE(got, nullptr);
    // QVariant equality converts between numeric types, so an integer 3 would equal a real 3.0;
    // the type needs its own check.
    EXPECT_EQ(got->typeId(), value.typeId());
    EXPECT_EQ(got->isNull(), value.isNull());
    EXPECT_EQ(*got, value);
  }
  EXPECT_EQ(stored->value(QStringLiteral("price")).typeId(), QMetaType::Double);
  // The explicit length 3 keeps the leading zero byte from ending the literal.
  EXPECT_EQ(stored->value(QStringLiteral("description")).toByteArray(), QByteArray("\x00\xff\x10", 3));
  EXPECT_EQ(stored->value(QStringLiteral("name")).toString(), QStringLiteral("Tea \u00e9"));
}

}  // namespace
}  // namespace pos
