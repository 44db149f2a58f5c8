// The store file: member order, parts and day range of the export, the gzip
// encoding, and what the reader accepts or rejects.

#include "store_fixture.h"

#include <QJsonDocument>
#include <limits>

#include "data/row_keys.h"
#include "sync/store_data/store_export_file.h"
#include "support/wire_values.h"

namespace pos::test {
namespace {

// Takes rows from the database to a store file and back, checking the text, the gzip bytes and the
// values at each end. Two writers are compared, the in-memory map with its encoder and the
// streaming export, as are two ways of reading: parseStoreExport returns the whole file, while
// readStoreFile hands rows to a sink as they inflate. Malformed files give a failed result from
// the first, and exceeding a size limit makes the second throw. Many ids and amounts sit near or
// above 2^53, where a detour through a double would show.
class StoreFileTest : public StoreFixture {};

QByteArray gz(const QByteArray& json) { return gzipBytes(json); }
// The file's bytes handed to the reader `slice` bytes at a time.
StoreFileSource slicesOf(const QByteArray& bytes, qint64 slice) {
  // The position is shared, so copies of the returned function continue one read instead of
  // starting again. Each call of slicesOf starts at zero.
  auto at = std::make_shared<qint64>(0);
  return [bytes, slice, at](char* into, qint64 room) {
    // Hands out the least of the room, the slice and what is left, so ten bytes in slices of seven
    // come as 7, 3 and then 0, which marks the end.
    const qint64 n = std::min({room, slice, qint64(bytes.size()) - *at});
    memcpy(into, bytes.constData() + *at, n);
    *at += n;
    return n;
  };
}

// The parts are asked for as transactions, categories, customers, but the file puts categories
// first and transactions last. A part can bring several tables, and a table without rows is still
// written as an empty list. Comparing the text, not parsed JSON, is what pins the order of the
// members.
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
  // The year is written without padding, while month and day take two digits.
  EXPECT_EQ(storeExportFileName(QDate(812, 11, 1)), QStringLiteral("store_812-11-01.wexa"));
  for (const QMap<StoreDataPart, qint64> counts = StoreDataService::countParts(db, kStoreA); qint64 c : counts)
    EXPECT_EQ(c, 0);
}

TEST_F(StoreFileTest, DayRangeLimitsOnlySalesAndTheirLinesAndKeepsTheLastMillisecond) {
  fillStore(kStoreA, 1000);
  // The sale line has no date of its own, so whether it is exported depends on its sale.
  auto sale = [&](qint64 id, const char* at) {
    put(QStringLiteral("Transaction"), {{"id", id}, {"createdById", kStoreA}, {"createdAt", at}});
    put(QStringLiteral("OrderedProduct"), {{"id", id + 50}, {"transactionId", id}, {"quantity", 1LL}});
  };
  // The four sales sit on the edges of the range: the first and last millisecond are inside, the
  // neighbours on either side are outside.
  sale(1, "2025-03-01T00:00:00.000");
  sale(2, "2025-03-07T23:59:59.999");
  sale(3, "2025-03-08T00:00:00.000");
  sale(4, "2025-02-28T23:59:59.999");
  // A day written so that pasting it into the statement would change it.
  const TransactionDayRange range{QDate(2025, 3, 1), QDate(2025, 3, 7)};
  const StoreExportMap map = StoreDataService::exportStore(db, everyStoreDataPart(), kStoreA, std::nullopt, range);
  QHash<QString, QList<qint64>> ids;
  // Exported rows are plain lists, so the key's position has to be looked up in the table's
  // columns, and the key column differs between tables.
  for (const ExportTable& t : map.tables)
    for (const QVariantList& r : t.rows) ids[t.name].append(r[t.columns.indexOf(keyColumnOf(t.name))].toLongLong());
  // Sale 2 comes last although its id is small, because the order follows createdAt. The fixture's
  // own 1004 and 1005 fall within the range.
  EXPECT_EQ(ids[QStringLiteral("Transaction")], (QList<qint64>{1, 1004, 1005, 2}));  // ascending createdAt
  EXPECT_EQ(ids[QStringLiteral("OrderedProduct")].size(), 3);
  EXPECT_EQ(ids[QStringLiteral("Product")].size(), 1);
  EXPECT_EQ(ids[QStringLiteral("Customer")].size(), 1);
  // Four sales lie in the range; without one, the two of the fixture and the four added here make
  // six.
  EXPECT_EQ(StoreDataService::countParts(db, kStoreA, range)[StoreDataPart::transactions], 4);
  EXPECT_EQ(StoreDataService::countParts(db, kStoreA)[StoreDataPart::transactions], 6);
}

TEST_F(StoreFileTest, EncodedFileIsOneGzipStreamAndReadsBackExactly) {
  fillStore(kStoreA, (1LL << 60) + 3);
  const StoreExportMap map = StoreDataService::exportStore(db, everyStoreDataPart(), kStoreA, QStringLiteral("متجر"));
  const QByteArray bytes = encodeStoreExport(map);
  // A gzip header takes ten bytes and opens with 1f 8b.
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
  // The fixture starts at 2^60 + 3 and gives the product the start id plus two. Doubles of this
  // size are 256 apart, so one would lose the 5.
  EXPECT_EQ(product.value(QStringLiteral("id")).toLongLong(), (1LL << 60) + 5);
  // This amount is just below 2^53 and would survive a double unchanged, so the value alone could
  // not show that it stayed an integer.
  EXPECT_EQ(product.value(QStringLiteral("price")).typeId(), QMetaType::LongLong);
  EXPECT_EQ(product.value(QStringLiteral("price")).toLongLong(), 9000000000000000LL);
  EXPECT_EQ(product.value(QStringLiteral("name")).toString(), QStringLiteral("حليب ١ل"));
  // value() also gives an invalid variant for a missing key, so the next check is needed to tell a
  // null cell from a dropped one.
  EXPECT_FALSE(product.value(QStringLiteral("expiryDate")).isValid());
  EXPECT_TRUE(product.contains(QStringLiteral("expiryDate")));
}

TEST_F(StoreFileTest, ReaderRejectsWhatIsNotAStoreFile) {
  // C0 AF is an overlong form of "/" and ED A0 80 encodes a lone surrogate; UTF-8 allows neither.
  // They sit in a member the reader has no use for, so the encoding is checked there as well.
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
      {"bytes after the gzip stream", gz(R"({"format":"wexa-export","storeId":"a","tables":{}})") + "x"},
      {"text after the object", gz(R"({"format":"wexa-export","storeId":"a","tables":{}} {})")},
      {"a row cut short", gz(R"({"format":"wexa-export","storeId":"a","tables":{"Category":[{"id":1,)")},
      {"a raw line break in a text", gz("{\"format\":\"wexa-export\",\"storeId\":\"a\n\",\"tables\":{}}")},
      {"a number that is not JSON", gz(R"({"format":"wexa-export","storeId":"a","tables":{"Category":[{"id":01}]}})")},
      {"empty", QByteArray()},
  };
  for (const auto& c : cases) {
    const auto r = parseStoreExport(c.bytes);
    ASSERT_TRUE(r.isFailure()) << c.name;
    // Damage to the gzip stream, broken JSON and wrong member types share one message, so a caller
    // cannot tell them apart by it.
    EXPECT_EQ(r.error().message, kNotAStoreFile) << c.name;
  }
}

// The bare 3 among the categories is skipped and the rows around it are kept. Product holds an
// object instead of a list, so the table is left out, while the empty Expense list stays as a
// table.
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
  // A table without rows adds no entry to the counts, so Expense is absent here.
  EXPECT_EQ(fileCounts(r.data()), (QMap<StoreDataPart, qint64>{{StoreDataPart::categories, 2}}));
  // Cells that hold nested JSON become its compact text; true and false 1 and 0.
  const auto nested = parseStoreExport(
      gz(R"({"format":"wexa-export","storeId":"a","tables":{"Purchase":[)"
         R"({"id":1,"itemsJson":[ {"productId": 1152921504606846979, "q" : 1.5} ],"paid":true,"x":false,"r":2.0}]}})"));
  ASSERT_TRUE(nested.isSuccess());
  const RowMap row = nested.data().tables.value(QStringLiteral("Purchase")).value(0);
  // The long number is 2^60 + 3 and keeps its digits, so nested numbers are not rewritten through
  // a double. Key order is kept and the spaces go.
  EXPECT_EQ(row.value(QStringLiteral("itemsJson")).toString(),
            QStringLiteral(R"([{"productId":1152921504606846979,"q":1.5}])"));
  EXPECT_EQ(row.value(QStringLiteral("paid")), QVariant(1LL));
  EXPECT_EQ(row.value(QStringLiteral("x")), QVariant(0LL));
  // 2.0 stays a double although it is a whole number.
  EXPECT_EQ(row.value(QStringLiteral("r")).typeId(), QMetaType::Double);
}

// Escapes read the same wherever the inflated windows happen to split them,
// a surrogate pair too (its second half may start the next window).
TEST_F(StoreFileTest, EscapesReadWholeAcrossInflatedWindows) {
  QByteArray text = R"({"format":"wexa-export","storeId":"a","tables":{"Category":[)";
  // At roughly 70 characters a row this makes about 200 KB of text, enough for splits to fall at
  // many different places within the escapes.
  const int rows = 3000;
  for (int i = 0; i < rows; ++i) {
    if (i > 0) text += ',';
    // The raw strings keep the backslashes, so the reader itself has to decode them.
    text += QByteArray(R"({"id":)") + QByteArray::number(i + 1) +
            R"(,"name":"\ud83d\ude00 caf\u00e9 a\nb \ud800x \"q\" \/ \\"})";
  }
  text += "]}}";
  const QByteArray bytes = gz(text);
  const QString expected = QString::fromUtf8("\xF0\x9F\x98\x80 caf\xC3\xA9 a\nb \xEF\xBF\xBDx \"q\" / \\");
  struct Collect : StoreFileRowSink {
    QList<RowMap> rows;
    void row(const QString&, RowMap&& row) override { rows.append(std::move(row)); }
  };
  for (const qint64 slice : {qint64(1), qint64(3), qint64(1) << 20}) {
    Collect sink;
    readStoreFile(slicesOf(bytes, slice), &sink);
    ASSERT_EQ(sink.rows.size(), rows) << slice;
    // Mismatches are summed so that a fault prints one line per slice size instead of up to 3000.
    int wrong = 0;
    for (const RowMap& row : sink.rows) wrong += row.value(QStringLiteral("name")).toString() != expected;
    EXPECT_EQ(wrong, 0) << "slice " << slice;
  }
}

// The streaming export writes the text the in-memory export map writes, byte
// for byte, and the same compressed bytes: both ids near 2^60, money, reals, nulls, Arabic text and every
// character JSON must escape; enough rows that the text crosses many
// deflate slices, and a cell bigger than one.
TEST_F(StoreFileTest, StreamedExportHasTheSameTextAsTheExportMap) {
  // The added rows carry 2^53 + 1 as price, the first integer a double cannot hold, and a purchase
  // price that is null in odd rows and -250 in even ones.
  fillStore(kStoreA, (1LL << 60) + 3);
  db.transaction([&] {
    for (int i = 0; i < 3000; ++i)
      put(QStringLiteral("Product"), {{"id", (1LL << 60) + 100 + i},
                                      {"createdById", kStoreA},
                                      {"name", QStringLiteral("منتج \"%1\"\\\n\t\x01 é").arg(i)},
                                      {"price", 9007199254740993LL},
                                      {"purchasePrice", i % 2 ? QVariant() : QVariant(-250LL)},
                                      {"createdAt", "2025-03-05T10:00:00.000"}});
    // One cell longer than a whole slice, and the widest integer.
    put(QStringLiteral("Product"), {{"id", (1LL << 60) + 99},
                                    {"createdById", kStoreA},
                                    {"name", QString(700000, QLatin1Char('x')) + QStringLiteral("\"é")},
                                    {"price", std::numeric_limits<qint64>::min()},
                                    {"createdAt", "2025-03-05T10:00:00.000"}});
  });
  // Stores a real number in a money column, so both writers must format fractions alike.
  db.run(QStringLiteral("UPDATE \"Expense\" SET amount = 12.5 WHERE createdById = ?"), {kStoreA});
  const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 1, 250));
  const TransactionDayRange range{QDate(2025, 3, 1), QDate(2025, 3, 31)};
  // Runs once with every part and no range, and once with two parts and a range, because the two
  // writers must also pick the same rows.
  for (const auto& [parts, dayRange] :
       {std::pair{everyStoreDataPart(), std::optional<TransactionDayRange>()},
        std::pair{StoreDataParts{StoreDataPart::transactions, StoreDataPart::products}, std::optional(range)}}) {
    const QByteArray streamed =
        StoreDataService::exportStoreFile(db, parts, kStoreA, QStringLiteral("متجر \"A\""), dayRange, {}, at);
    // The same moment is passed to both exports; otherwise exportedAt would differ and the texts
    // could not match.
    const QByteArray old = storeExportJson(
        StoreDataService::exportStore(db, parts, kStoreA, QStringLiteral("متجر \"A\""), dayRange, {}, at));
    const auto text = gunzipBytes(streamed, kMaxStoreFileText);
    ASSERT_TRUE(text.has_value());
    // The cell of 700000 characters alone exceeds these 524288 bytes, so this holds as long as
    // products are exported.
    EXPECT_GT(text->size(), 1 << 19);
    EXPECT_EQ(*text, old);
    // The file's bytes too: deflated a slice at a time on the writer's own
    // thread, they are the bytes of the whole text deflated in one go.
    EXPECT_EQ(streamed, gzipBytes(old));
  }
  // How the characters JSON must escape are written.
  const QByteArray text =
      *gunzipBytes(StoreDataService::exportStoreFile(db, {StoreDataPart::products}, kStoreA, std::nullopt, {}, {}, at),
                   kMaxStoreFileText);
  // Quotes, backslashes and control characters are escaped, while Arabic and accented letters are
  // written as plain UTF-8.
  EXPECT_TRUE(text.contains("\"name\":\"منتج \\\"7\\\"\\\\\\n\\t\\u0001 é\""));
  EXPECT_TRUE(text.contains("\"price\":9007199254740993"));
}

// Rows come out of the streaming reader exactly as they went in, however the
// compressed bytes arrive (one byte at a time, or big slices).
TEST_F(StoreFileTest, StreamingReaderReadsRowsAsTheyInflateInAnySlices) {
  // The fixture's customer is stored first but has an id above 2^60, while the 2000 added ones
  // start at 2^53 + 1. In the file it therefore comes last, at index 2000.
  fillStore(kStoreA, (1LL << 60) + 3);
  db.transaction([&] {
    for (int i = 0; i < 2000; ++i)
      put(QStringLiteral("Customer"),
          {{"id", (1LL << 53) + 1 + i}, {"createdById", kStoreA}, {"name", QStringLiteral("زبون %1").arg(i)}});
  });
  const QByteArray bytes = StoreDataService::exportStoreFile(db, everyStoreDataPart(), kStoreA, std::nullopt);
  struct Collect : StoreFileRowSink {
    QHash<QString, QList<RowMap>> rows;
    void row(const QString& table, RowMap&& row) override { rows[table].append(std::move(row)); }
  };
  for (const qint64 slice : {qint64(1), qint64(7), qint64(1) << 20}) {
    Collect sink;
    const StoreFileSummary summary = readStoreFile(slicesOf(bytes, slice), &sink);
    EXPECT_EQ(summary.storeId, kStoreA);
    // 2000 added customers and the fixture's one.
    EXPECT_EQ(summary.rowsOf(QStringLiteral("Customer")), 2001);
    EXPECT_EQ(summary.tableOrder.value(0), QStringLiteral("Category"));
    EXPECT_EQ(summary.tableOrder.value(13), QStringLiteral("CashCount"));
    const QList<RowMap>& customers = sink.rows[QStringLiteral("Customer")];
    ASSERT_EQ(customers.size(), 2001);
    EXPECT_EQ(customers[0].value(QStringLiteral("id")).toLongLong(), (1LL << 53) + 1);
    EXPECT_EQ(customers[0].value(QStringLiteral("id")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(customers[1999].value(QStringLiteral("name")).toString(), QStringLiteral("زبون 1999"));
    EXPECT_EQ(customers[2000].value(QStringLiteral("name")).toString(), QStringLiteral("Amine"));
    EXPECT_EQ(sink.rows[QStringLiteral("Product")].value(0).value(QStringLiteral("price")).toLongLong(),
              9000000000000000LL);
  }
  // A path that cannot be opened gives a failed result here, not an exception.
  const auto scanned = scanStoreFile(dir.filePath(QStringLiteral("missing.wexa")));
  EXPECT_TRUE(scanned.isFailure());
}

// A small file must not be able to take the machine's memory: the inflated
// text and any one value in it have limits, with their own error.
TEST_F(StoreFileTest, ReaderStopsAtItsLimitsWithTheirOwnError) {
  // 80 MiB of one repeated letter shrink to under 200 KiB, so the size of the file says nothing
  // about the memory its text would take.
  const QByteArray longText = gz(R"({"format":"wexa-export","storeId":"a","tables":{"Product":[{"name":")" +
                                 QByteArray(80 << 20, 'a') + R"("}]}})");
  EXPECT_LT(longText.size(), 200 << 10);
  QByteArray manyRows = R"({"format":"wexa-export","storeId":"a","tables":{"Category":[)";
  // These rows are tiny but add up to about 249 KB, well over the 64 KiB allowed below, so the
  // limit on the whole text has to stop them, not the one on a single value.
  for (int i = 0; i < 20000; ++i) manyRows += (i ? ",{\"id\":" : "{\"id\":") + QByteArray::number(i) + "}";
  manyRows += "]}}";
  const struct {
    const char* name;
    QByteArray bytes;
    qint64 maxText;
    qint64 maxValue;
  } cases[] = {
      {"one text longer than a value may be", longText, kMaxStoreFileText, 1 << 20},
      {"more text than allowed", gz(manyRows), 64 << 10, kMaxStoreFileValue},
  };
  for (const auto& c : cases) {
    try {
      // No sink is passed, as the limits must hold even when nobody takes the rows. The next line
      // is reached only if nothing was thrown.
      readStoreFile(storeFileSourceOf(c.bytes), nullptr, c.maxText, c.maxValue);
      ADD_FAILURE() << c.name;
    } catch (const AppException& e) {
      EXPECT_EQ(e.kindName(), QStringLiteral("storeFileTooLarge")) << c.name;
      EXPECT_EQ(e.detail(), kStoreFileTooLarge) << c.name;
    }
  }
  // The limit is inclusive: 1 MiB of text is refused at half that size and accepted at exactly 1
  // MiB.
  EXPECT_FALSE(gunzipBytes(gz(QByteArray(1 << 20, 'x')), 1 << 19).has_value());
  EXPECT_EQ(gunzipBytes(gz(QByteArray(1 << 20, 'x')), 1 << 20)->size(), 1 << 20);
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
    // When the case is about the id column, its value becomes the row's own key; other cases get
    // base + i and carry their value in the column they name.
    const qint64 id = c.column == QLatin1String("id") ? c.value.toLongLong() : base + i;
    RowMap r{{QStringLiteral("id"), id}, {QStringLiteral("createdById"), kStoreA}, {QStringLiteral("name"), c.label}};
    if (c.column != QLatin1String("id")) r.insert(c.column, c.value);
    put(QStringLiteral("Product"), r);
    ids << id;
  }
  // The rows are read back before the export, so the later comparison is with what the database
  // returned, not with what was handed to put().
  QList<RowMap> before;
  for (qint64 id : ids) before << *row(QStringLiteral("Product"), id);
  const StoreExportMap map =
      StoreDataService::exportStore(db, {StoreDataPart::products}, kStoreA, QStringLiteral("Shop A"));
  const auto file = parseStoreExport(encodeStoreExport(map));
  ASSERT_TRUE(file.isSuccess());
  // Without emptying the table, the lookups below could find the original rows and pass even if
  // the import wrote nothing.
  db.run(QStringLiteral("DELETE FROM \"Product\""));
  StoreDataService::writePlan(db,
                              StoreDataService::planImport(db, file.data(), {StoreDataPart::products}, true, kStoreA));
  for (int i = 0; i < cases.size(); ++i) {
    const auto got = row(QStringLiteral("Product"), ids.at(i));
    ASSERT_TRUE(got.has_value()) << cases.at(i).label;
    const QVariant v = got->value(cases.at(i).column);
    // QVariant compares numbers by value across types, so an integer that came back as a double
    // could still be equal; the type needs its own check.
    EXPECT_EQ(v.typeId(), cases.at(i).value.typeId()) << cases.at(i).label;
    EXPECT_EQ(v, cases.at(i).value) << cases.at(i).label;
    // Comparing the whole row also catches changes in columns the case does not name.
    EXPECT_EQ(*got, before.at(i)) << cases.at(i).label;
  }
}

}  // namespace
}  // namespace pos::test
