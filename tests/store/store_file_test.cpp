// The store file: member order, parts and day range of the export, the gzip
// encoding, and what the reader accepts or rejects.

#include <QJsonDocument>

#include "data/row_keys.h"
#include "store/store_export_file.h"
#include "store_fixture.h"
#include "support/wire_values.h"

namespace pos::test {
namespace {

class StoreFileTest : public StoreFixture {};

QByteArray gz(const QByteArray& json) { return gzipBytes(json); }

TEST_F(StoreFileTest, ExportWritesMembersInOrderAndPartsInPartOrder) {
  const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 1, 250));
  const StoreExportMap map = StoreDataService::exportStore(
      db, {StoreDataPart::transactions, StoreDataPart::categories, StoreDataPart::customers}, kStoreA,
      QStringLiteral("Shop A"), std::nullopt, {}, at);
  const QByteArray json = storeExportJson(map);
  EXPECT_EQ(json, QByteArray("{\"format\":\"wexa-export\",\"version\":1,\"schema\":46,\"storeId\":\"store-a\","
                             "\"storeName\":\"Shop A\",\"exportedAt\":\"2025-03-07T09:05:01.250\",\"tables\":{"
                             "\"Category\":[],\"Customer\":[],\"CustomerAccount\":[],\"AccountMovement\":[],"
                             "\"Transaction\":[],\"OrderedProduct\":[]}}"));
  EXPECT_EQ(storeExportFileName(QDate(2025, 3, 7)), QStringLiteral("store_2025-03-07.wexa"));
  EXPECT_EQ(storeExportFileName(QDate(812, 11, 1)), QStringLiteral("store_812-11-01.wexa"));
  for (const QMap<StoreDataPart, qint64> counts = StoreDataService::countParts(db, kStoreA); qint64 c : counts)
    EXPECT_EQ(c, 0);
}

TEST_F(StoreFileTest, DayRangeLimitsOnlySalesAndTheirLinesAndKeepsTheLastMillisecond) {
  fillStore(kStoreA, 1000);
  auto sale = [&](qint64 id, const char* at) {
    put(QStringLiteral("Transaction"), {{"id", id}, {"createdById", kStoreA}, {"createdAt", at}});
    put(QStringLiteral("OrderedProduct"), {{"id", id + 50}, {"transactionId", id}, {"quantity", 1LL}});
  };
  sale(1, "2025-03-01T00:00:00.000");
  sale(2, "2025-03-07T23:59:59.999");
  sale(3, "2025-03-08T00:00:00.000");
  sale(4, "2025-02-28T23:59:59.999");
  // A day written so that pasting it into the statement would change it.
  const TransactionDayRange range{QDate(2025, 3, 1), QDate(2025, 3, 7)};
  const StoreExportMap map = StoreDataService::exportStore(db, everyStoreDataPart(), kStoreA, std::nullopt, range);
  QHash<QString, QList<qint64>> ids;
  for (const ExportTable& t : map.tables)
    for (const QVariantList& r : t.rows) ids[t.name].append(r[t.columns.indexOf(keyColumnOf(t.name))].toLongLong());
  EXPECT_EQ(ids[QStringLiteral("Transaction")], (QList<qint64>{1, 1004, 1005, 2}));  // ascending createdAt
  EXPECT_EQ(ids[QStringLiteral("OrderedProduct")].size(), 3);
  EXPECT_EQ(ids[QStringLiteral("Product")].size(), 1);
  EXPECT_EQ(ids[QStringLiteral("Customer")].size(), 1);
  EXPECT_EQ(StoreDataService::countParts(db, kStoreA, range)[StoreDataPart::transactions], 4);
  EXPECT_EQ(StoreDataService::countParts(db, kStoreA)[StoreDataPart::transactions], 6);
}

TEST_F(StoreFileTest, EncodedFileIsOneGzipStreamAndReadsBackExactly) {
  fillStore(kStoreA, (1LL << 60) + 3);
  const StoreExportMap map = StoreDataService::exportStore(db, everyStoreDataPart(), kStoreA, QStringLiteral("متجر"));
  const QByteArray bytes = encodeStoreExport(map);
  ASSERT_GE(bytes.size(), 10);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b);
  EXPECT_EQ(*gunzipBytes(bytes), storeExportJson(map));
  const auto file = parseStoreExport(bytes);
  ASSERT_TRUE(file.isSuccess());
  EXPECT_EQ(file.data().storeId, kStoreA);
  EXPECT_EQ(file.data().storeName, QStringLiteral("متجر"));
  ASSERT_TRUE(file.data().exportedAt.has_value());
  const RowMap product = file.data().tables.value(QStringLiteral("Product")).value(0);
  EXPECT_EQ(product.value(QStringLiteral("id")).toLongLong(), (1LL << 60) + 5);
  EXPECT_EQ(product.value(QStringLiteral("price")).typeId(), QMetaType::LongLong);
  EXPECT_EQ(product.value(QStringLiteral("price")).toLongLong(), 9000000000000000LL);
  EXPECT_EQ(product.value(QStringLiteral("name")).toString(), QStringLiteral("حليب ١ل"));
  EXPECT_FALSE(product.value(QStringLiteral("expiryDate")).isValid());
  EXPECT_TRUE(product.contains(QStringLiteral("expiryDate")));
}

TEST_F(StoreFileTest, ReaderRejectsWhatIsNotAStoreFile) {
  const QByteArray badUtf8 = QByteArray("{\"format\":\"wexa-export\",\"storeId\":\"a\",\"tables\":{},\"x\":\"") +
                             QByteArray("\xC0\xAF\xED\xA0\x80") + "\"}";
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"another format", gz(R"({"format":"other","storeId":"a","tables":{}})")},
      {"numeric store id", gz(R"({"format":"wexa-export","storeId":17,"tables":{}})")},
      {"tables not an object", gz(R"({"format":"wexa-export","storeId":"a","tables":[]})")},
      {"store name of another type", gz(R"({"format":"wexa-export","storeId":"a","storeName":5,"tables":{}})")},
      {"not gzip", QByteArray(R"({"format":"wexa-export","storeId":"a","tables":{}})")},
      {"cut short", gz(R"({"format":"wexa-export","storeId":"a","tables":{}})").left(20)},
      {"invalid UTF-8", gz(badUtf8)},
      {"a JSON array", gz(R"([{"format":"wexa-export"}])")},
      {"empty", QByteArray()},
  };
  for (const auto& c : cases) {
    const auto r = parseStoreExport(c.bytes);
    ASSERT_TRUE(r.isFailure()) << c.name;
    EXPECT_EQ(r.error().message, kNotAStoreFile) << c.name;
  }
}

TEST_F(StoreFileTest, ReaderAcceptsOtherVersionsAndKeepsOnlyObjectRows) {
  const auto r = parseStoreExport(
      gz(R"({"format":"wexa-export","version":2,"schema":40,"storeId":"a","tables":{)"
         R"("Category":[{"id":1,"name":"x"},3,{"id":2,"name":"y"}],"Product":{"id":1},"Expense":[]}})"));
  ASSERT_TRUE(r.isSuccess());
  EXPECT_FALSE(r.data().exportedAt.has_value());
  EXPECT_FALSE(r.data().storeName.has_value());
  EXPECT_EQ(r.data().tables.value(QStringLiteral("Category")).size(), 2);
  EXPECT_FALSE(r.data().tables.contains(QStringLiteral("Product")));
  EXPECT_TRUE(r.data().tables.contains(QStringLiteral("Expense")));
  EXPECT_EQ(fileCounts(r.data()), (QMap<StoreDataPart, qint64>{{StoreDataPart::categories, 2}}));
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

// A store file of the same store gives back every value with its type: ids
// above 2^53, the edges of qint64, money, a real price, texts that look like
// numbers, null and JSON kept as text.
TEST_F(StoreFileTest, EveryWireValueComesBackWithItsTypeAndValue) {
  const QList<WireValueCase> cases = wireValueCases(generateRowId());
  const qint64 base = generateRowId() + 1000;
  QList<qint64> ids;
  for (int i = 0; i < cases.size(); ++i) {
    const WireValueCase& c = cases.at(i);
    const qint64 id = c.column == QLatin1String("id") ? c.value.toLongLong() : base + i;
    RowMap r{{QStringLiteral("id"), id}, {QStringLiteral("createdById"), kStoreA}, {QStringLiteral("name"), c.label}};
    if (c.column != QLatin1String("id")) r.insert(c.column, c.value);
    put(QStringLiteral("Product"), r);
    ids << id;
  }
  QList<RowMap> before;
  for (qint64 id : ids) before << *row(QStringLiteral("Product"), id);
  const StoreExportMap map =
      StoreDataService::exportStore(db, {StoreDataPart::products}, kStoreA, QStringLiteral("Shop A"));
  const auto file = parseStoreExport(encodeStoreExport(map));
  ASSERT_TRUE(file.isSuccess());
  db.run(QStringLiteral("DELETE FROM \"Product\""));
  StoreDataService::writePlan(db,
                              StoreDataService::planImport(db, file.data(), {StoreDataPart::products}, true, kStoreA));
  for (int i = 0; i < cases.size(); ++i) {
    const auto got = row(QStringLiteral("Product"), ids.at(i));
    ASSERT_TRUE(got.has_value()) << cases.at(i).label;
    const QVariant v = got->value(cases.at(i).column);
    EXPECT_EQ(v.typeId(), cases.at(i).value.typeId()) << cases.at(i).label;
    EXPECT_EQ(v, cases.at(i).value) << cases.at(i).label;
    EXPECT_EQ(*got, before.at(i)) << cases.at(i).label;
  }
}

}  // namespace
}  // namespace pos::test
