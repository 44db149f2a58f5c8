// Values keep their type and their value on every LAN wire (snapshot, pull,
// push), with the ids a shop really has; a snapshot or a pulled page with a
// bad id or a row of another store is refused whole, a push refuses that row
// alone.

#include "sync_fixture.h"

#include <QJsonDocument>

#include "data/db/device_log.h"
#include "data/entities/ordered_product.h"
#include "data/row_keys.h"
#include "sync/lan/store_snapshot.h"
#include "lan/sync/wire_row_check.h"
#include "support/wire_values.h"

namespace pos::test {
namespace {

// Moves rows between a store PC and a device by snapshot, pull and push, then reads the databases
// back. The value tests insert on one site, sync, and compare type, value and whole row on the
// other. The bad-input tests build the JSON by hand and call importStoreSnapshot, applyPushed or
// applyPulled directly on a Holder. The ids in badRows() refer to rows that Holder seeds, so the
// two have to change together. Copies of syncedRows() from before and after a call show whether
// anything was left behind.
const QString kOtherStore = QStringLiteral("store-2");

// One product per case: the case's id, or its value in its column.
QList<qint64> insertCases(Site& site, const QList<WireValueCase>& cases, qint64 base) {
  // Filled in the order of the cases, so ids.at(i) belongs to cases.at(i); the caller relies on
  // that.
  QList<qint64> ids;
  site.db.transaction([&] {
    for (int i = 0; i < cases.size(); ++i) {
      const WireValueCase& c = cases.at(i);
      const bool isId = c.column == QLatin1String("id");
      // An id case is its own primary key and needs no update afterwards. Any other case gets base
      // + i, so the case at index 2 becomes row base + 2.
      const qint64 id = isId ? c.value.toLongLong() : base + i;
      site.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price) "
                              "VALUES (?, ?, ?, 5, 0, 100)"),
               {id, kStore, QString::fromLatin1(c.label)});
      // The column name is joined into the SQL because a placeholder can stand for a value but not
      // for an identifier. The value itself is bound, so it reaches the database with its own
      // type.
      if (!isId)
        site.run(QStringLiteral("UPDATE \"Product\" SET \"") + c.column + QStringLiteral("\" = ? WHERE id = ?"),
                 {c.value, id});
      ids << id;
    }
  });
  return ids;
}

// The type is compared apart from the value because QVariant's equality converts between numeric
// types: an integer 5 equals a double 5.0, and the changed type would go unnoticed. A wanted null
// ends the check early, since there is no value left to compare.
void expectSameValue(const QVariant& got, const QVariant& want, const char* label) {
  EXPECT_EQ(got.isNull(), want.isNull()) << label;
  if (want.isNull()) return;
  EXPECT_EQ(got.typeId(), want.typeId()) << label << ": " << got.typeName() << " instead of " << want.typeName();
  EXPECT_EQ(got, want) << label << ": " << got.toString().toStdString();
}

enum class Wire { snapshot, pull, push };

// The parameter picks the wire, so one test body covers the three of them with the same cases.
class WireValues : public ::testing::TestWithParam<Wire> {};

TEST_P(WireValues, EveryCaseArrivesWithItsTypeAndValue) {
  HostSite host;
  DeviceSite device(QStringLiteral("A"), host, QStringLiteral("token-a"));
  const QList<WireValueCase> cases = wireValueCases(generateRowId());
  const qint64 base = generateRowId() + 1000;
  QList<qint64> ids;
  Site* from = &host;
  Site* to = &device;
  switch (GetParam()) {
    case Wire::snapshot:
      // Inserted before the device is linked, so the rows have to travel inside the snapshot.
      ids = insertCases(host, cases, base);
      device.linkBySnapshot();
      break;
    case Wire::pull:
      // This first sync runs while the PC has no products. The rows are added after it, so it is
      // the second sync that has to bring them.
      ASSERT_TRUE(device.sync().isSuccess());
      ids = insertCases(host, cases, base);
      ASSERT_TRUE(device.sync().isSuccess());
      break;
    case Wire::push:
      // Here the device is the sender, so from and to are swapped for the comparison below.
      ids = insertCases(device, cases, base);
      ASSERT_TRUE(device.sync().isSuccess());
      from = &device;
      to = &host;
      break;
  }
  for (int i = 0; i < cases.size(); ++i) {
    const auto sent = from->row(QStringLiteral("Product"), ids.at(i));
    const auto got = to->row(QStringLiteral("Product"), ids.at(i));
    ASSERT_TRUE(got.has_value()) << cases.at(i).label << " did not arrive";
    // Checked against the case itself and not just against the sender's row. A value already
    // altered when the sender stored it would be equal on both sides and pass the next check.
    expectSameValue(got->value(cases.at(i).column), cases.at(i).value, cases.at(i).label);
    EXPECT_EQ(*got, *sent) << cases.at(i).label;
  }
  // The sites start without products, so a higher number means a row was doubled or arrived under
  // a second id.
  EXPECT_EQ(to->integer(QStringLiteral("SELECT COUNT(*) FROM \"Product\"")), cases.size());
}

// The lambda gives each run a readable name. The return after the switch covers a value outside
// the enum, for which the lambda must still return a string.
INSTANTIATE_TEST_SUITE_P(Lan, WireValues, ::testing::Values(Wire::snapshot, Wire::pull, Wire::push),
                         [](const auto& info) {
                           switch (info.param) {
                             case Wire::snapshot: return std::string("Snapshot");
                             case Wire::pull: return std::string("Pull");
                             case Wire::push: return std::string("Push");
                           }
                           return std::string();
                         });

// A store whose products were made one after another (a sheet import gives
// consecutive ids) linked by snapshot; one sale on each side.
TEST(ExactValuesEndToEnd, TenThousandImportedProductsStayOneRowEach) {
  HostSite host;
  // A sheet import makes its ids within a few milliseconds: one after another.
  const qint64 first = consecutiveRowIds(10000);
  QList<qint64> ids;
  // One transaction around the loop, so the 10000 inserts share a single commit.
  host.db.transaction([&] {
    for (int i = 0; i < 10000; ++i) {
      ids << first + i;
      host.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price) "
                              "VALUES (?, ?, ?, 50, 0, 120)"),
               {ids.last(), kStore, QStringLiteral("P%1").arg(i)});
    }
  });
  DeviceSite device(QStringLiteral("A"), host, QStringLiteral("token-a"));
  device.linkBySnapshot();
  ASSERT_EQ(device.integer(QStringLiteral("SELECT COUNT(*) FROM \"Product\"")), 10000);

  // Taken from the middle of the run, so the product has direct neighbours on both sides that a
  // wrongly carried id could hit.
  const qint64 sold = ids.at(5000);
  // Both sides sell the same product before they sync. The changes must add up and not overwrite
  // each other: stock 50 - 2 - 3 = 45, sold 2 + 3 = 5.
  host.sell(generateRowId(), sold, 2);
  device.sell(generateRowId(), sold, 3);
  // A sale of the very next id. Its stock must end at 50 - 1 = 49, which fails if the two
  // neighbouring products are mixed up.
  device.sell(generateRowId(), ids.at(5001), 1);
  auto r = device.sync();
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();

  // The casts give the list a single element type; from a HostSite* and a DeviceSite* none could
  // be deduced.
  for (Site* site : {static_cast<Site*>(&host), static_cast<Site*>(&device)}) {
    EXPECT_EQ(site->integer(QStringLiteral("SELECT COUNT(*) FROM \"Product\"")), 10000) << site->name.toStdString();
    EXPECT_EQ(site->integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = ?"), {sold}), 45);
    EXPECT_EQ(site->integer(QStringLiteral("SELECT sold FROM \"Product\" WHERE id = ?"), {sold}), 5);
    EXPECT_EQ(site->integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = ?"), {ids.at(5001)}), 49);
  }
  const auto hostRows = host.syncedRows();
  const auto deviceRows = device.syncedRows();
  // For each table the PC has, the number of rows must match on the device. The contents are
  // compared just for the two tables the sales are checked by.
  for (auto it = hostRows.cbegin(); it != hostRows.cend(); ++it)
    EXPECT_EQ(deviceRows.value(it.key()).size(), it->size()) << it.key().toStdString();
  EXPECT_EQ(deviceRows.value(QStringLiteral("Product")), hostRows.value(QStringLiteral("Product")));
  EXPECT_EQ(deviceRows.value(QStringLiteral("Transaction")), hostRows.value(QStringLiteral("Transaction")));
}

// ---- bad input ---------------------------------------------------------------

// A device that already holds the store's data and a row of another store.
struct Holder : Site {
  // The fixed ids are what the bad rows point at: category 77 and product 78 belong to the other
  // store, product 5 and sale 8 to this one. Changing one of them here changes what the cases
  // below test.
  Holder() : Site(QStringLiteral("D")) {
    run(QStringLiteral("INSERT INTO \"User\" (id, storeName) VALUES (?, 'Other')"), {kOtherStore});
    run(QStringLiteral("INSERT INTO \"Category\" (id, createdById, name) VALUES (77, ?, 'theirs')"), {kOtherStore});
    run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock) VALUES (78, ?, 'theirs', 1)"),
        {kOtherStore});
    addProduct(5, QStringLiteral("Mine"), 3);
    run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById) VALUES (8, ?)"), {kStore});
    // Drops the log entries that the seeding made, so the tests do not start with them as changes.
    log->trimUpTo(log->maxSeq());
  }
};

// Takes a QJsonValue and not a qint64, so a case can pass a fraction, a number too large or a word
// as the id. The other fields are valid, which leaves the id as the reason for a refusal.
QJsonObject productRow(const QJsonValue& id) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("createdById"), kStore},
                     {QStringLiteral("name"), QStringLiteral("New")},
                     {QStringLiteral("stock"), 4}};
}

// One wrong row with the table it is sent for and the error kind expected. The label names the
// case in failure messages, and the push test also picks out one case by it.
struct BadRows {
  const char* label;
  QString table;
  QJsonObject row;
  SyncDataError error;
};

QList<BadRows> badRows() {
  // Category 77 exists in Holder, but under the other store, so the reference is a proper id and
  // still has to be refused.
  QJsonObject theirCategory = productRow(9);
  theirCategory.insert(QStringLiteral("categoryId"), 77);
  QJsonObject realCategory = productRow(9);
  realCategory.insert(QStringLiteral("categoryId"), 12.5);
  QJsonObject otherStore = productRow(9);
  otherStore.insert(QStringLiteral("createdById"), kOtherStore);
  // Each row is wrong in one way. 9.3e18 is a whole number but lies above the qint64 maximum of
  // about 9.22e18. The sale line names no store of its own: its sale 8 is this store's, so product
  // 78 is what gives it away.
  return {
      {"id with a fraction", QStringLiteral("Product"), productRow(1.5), SyncDataError::notAnId},
      {"id beyond qint64", QStringLiteral("Product"), productRow(9.3e18), SyncDataError::notAnId},
      {"id that is a word", QStringLiteral("Product"), productRow(QStringLiteral("nine")), SyncDataError::notAnId},
      {"reference with a fraction", QStringLiteral("Product"), realCategory, SyncDataError::notAnId},
      {"reference to another store's row", QStringLiteral("Product"), theirCategory, SyncDataError::otherStoreRow},
      {"sale line of another store's product", QStringLiteral("OrderedProduct"),
       QJsonObject{{QStringLiteral("id"), 9}, {QStringLiteral("transactionId"), 8}, {QStringLiteral("productId"), 78}},
       SyncDataError::otherStoreRow},
      {"row of another store", QStringLiteral("Product"), otherStore, SyncDataError::otherStoreRow},
  };
}

template <typename Fn>
void expectRefused(const BadRows& c, Fn&& apply) {
  // Passes only on a SyncDataException of the expected kind; another exception type leaves this
  // function and fails the test. A row that was taken is recorded without stopping, so the
  // remaining cases still run.
  try {
    apply();
    ADD_FAILURE() << c.label << " was taken";
  } catch (const SyncDataException& e) {
    EXPECT_EQ(e.kind(), c.error) << c.label << ": " << e.toString().toStdString();
  }
}

TEST(BadWireInput, SnapshotIsRefusedWholeAndTheDeviceKeepsItsData) {
  for (const BadRows& c : badRows()) {
    // A new site for each case, so one case cannot affect the next.
    Holder device;
    const auto before = device.syncedRows();
    // These rows are valid. Sale 8 is among them so that the sale line case has its sale in the
    // snapshot and fails on its product.
    QJsonObject tables{
        {QStringLiteral("User"), QJsonArray{QJsonObject{{QStringLiteral("id"), kStore}}}},
        {QStringLiteral("Category"), QJsonArray{QJsonObject{{QStringLiteral("id"), 3},
                                                            {QStringLiteral("createdById"), kStore},
                                                            {QStringLiteral("name"), QStringLiteral("ok")}}}},
        {QStringLiteral("Transaction"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), 8}, {QStringLiteral("createdById"), kStore}}}},
    };
    // Product and OrderedProduct are not in tables yet. The missing value reads as an empty array,
    // and the bad row becomes the only one of its table.
    QJsonArray rows = tables.value(c.table).toArray();
    rows.append(c.row);
    tables.insert(c.table, rows);
    const QJsonObject doc{{QStringLiteral("format"), 1},
                          {QStringLiteral("storeId"), kStore},
                          {QStringLiteral("seq"), 4},
                          {QStringLiteral("tables"), tables}};
    expectRefused(c, [&] { importStoreSnapshot(device.db, doc); });
    // Equality also means that the good category 3 from the same snapshot was not kept.
    EXPECT_EQ(device.syncedRows(), before) << c.label;
  }
}

// The batch is acknowledged, the good row in it applied, the bad one named
// in the device log under the pushing device, so the device moves past it.
TEST(BadWireInput, PushRefusesTheBadRowAloneWithAnEntryInTheDeviceLog) {
  for (const BadRows& c : badRows()) {
    Holder host;
    const auto before = host.syncedRows();
    PushApplyInput input;
    input.storeId = kStore;
    input.deviceId = QStringLiteral("phone");
    input.deviceName = QStringLiteral("Phone");
    // The row key is the id as it is written in JSON. QJsonDocument holds an array or an object
    // and not a bare number, so the id is wrapped in an array and the brackets are cut off: [1.5]
    // becomes 1.5. The same text has to appear in the change, in the rows map and later in the log
    // entry.
    const QString key = c.row.value(QStringLiteral("id")).isString()
                            ? c.row.value(QStringLiteral("id")).toString()
                            : QJsonDocument(QJsonArray{c.row.value(QStringLiteral("id"))})
                                  .toJson(QJsonDocument::Compact)
                                  .mid(1)
                                  .chopped(1);
    auto change = [](qint64 seq, const QString& table, const QString& rowKey) {
      return QJsonObject{{QStringLiteral("seq"), seq},
                         {QStringLiteral("tableName"), table},
                         {QStringLiteral("rowKey"), rowKey},
                         {QStringLiteral("op"), QStringLiteral("upsert")}};
    };
    // The bad row comes first, so the good category shows that the work goes on after a refusal.
    input.changes = QJsonArray{change(1, c.table, key), change(2, QStringLiteral("Category"), QStringLiteral("3"))};
    // A pushed change carries just its table and key; the row is found here under "table|key".
    input.rows =
        QJsonObject{{QStringLiteral("Category|3"), QJsonObject{{QStringLiteral("id"), 3},
                                                               {QStringLiteral("createdById"), kStore},
                                                               {QStringLiteral("name"), QStringLiteral("ok")}}},
                    {c.table + QLatin1Char('|') + key, c.row}};
    PushApplyResult result;
    ASSERT_NO_THROW(result = host.log->applyPushed(input)) << c.label;
    // The acknowledged number is 2, the end of the batch, although change 1 was not applied. The
    // PC must also have stored it for this device.
    EXPECT_EQ(result.pushedSeq, 2) << c.label;
    EXPECT_EQ(host.integer(QStringLiteral("SELECT lastPushSeq FROM \"SyncDevice\" WHERE deviceId = 'phone'")), 2)
        << c.label;
    EXPECT_TRUE(host.row(QStringLiteral("Category"), 3).has_value()) << c.label;
    // The log and the categories are taken out of both sides because they are expected to change;
    // category 3 was checked just above. What remains must equal the state before the push.
    auto after = host.syncedRows();
    const auto entries = after.take(QStringLiteral("DeviceLog"));
    after.remove(QStringLiteral("Category"));
    auto expected = before;
    expected.remove(QStringLiteral("DeviceLog"));
    expected.remove(QStringLiteral("Category"));
    EXPECT_EQ(after, expected) << c.label;
    // Wrapped in QLatin1String to compare the text, as comparing two char pointers would compare
    // addresses. This case differs from a row of this store that refers to another store's row,
    // which is counted as refused and logged.
    if (QLatin1String(c.label) == QLatin1String("row of another store")) {
      // A row of another store is left alone, as a push of it always was.
      EXPECT_EQ(result.refused, 0);
      EXPECT_TRUE(entries.isEmpty());
      continue;
    }
    EXPECT_EQ(result.refused, 1) << c.label;
    // Fatal on purpose, since first() below needs an entry to be there.
    ASSERT_EQ(entries.size(), 1) << c.label;
    const RowMap& entry = entries.first();
    EXPECT_EQ(entry.value(QStringLiteral("action")).toString(), QStringLiteral("syncRefused"));
    EXPECT_EQ(entry.value(QStringLiteral("deviceId")).toString(), QStringLiteral("phone"));
    EXPECT_EQ(entry.value(QStringLiteral("tableName")).toString(), c.table) << c.label;
    EXPECT_EQ(entry.value(QStringLiteral("rowKey")).toString(), key) << c.label;
    // The details column holds JSON as text, so it is parsed before its fields can be checked.
    const QJsonObject details =
        QJsonDocument::fromJson(entry.value(QStringLiteral("details")).toString().toUtf8()).object();
    EXPECT_EQ(details.value(QStringLiteral("kind")).toString(), SyncDataException::kindName(c.error)) << c.label;
    EXPECT_EQ(details.value(QStringLiteral("row")).toString(), c.table + QLatin1Char('|') + key) << c.label;
    EXPECT_FALSE(details.value(QStringLiteral("reason")).toString().isEmpty()) << c.label;
  }
}

// Every row the host takes reads with its table's row model (what the
// history, lists and documents read it with), as the store file holds it: a
// row without a value its model needs is refused alone, its field named in
// the device log; a line without a picture reads as one without one.
TEST(BadWireInput, PushOfARowThatWouldNotReadBackIsRefusedNamingTheField) {
  // A complete sale line on sale 8 and product 5, both seeded by Holder. Each line case changes
  // one field of it, so a refusal can be traced to that field.
  const QJsonObject line{{QStringLiteral("id"), 9},       {QStringLiteral("transactionId"), 8},
                         {QStringLiteral("productId"), 5}, {QStringLiteral("quantity"), 2},
                         {QStringLiteral("stock"), 3},     {QStringLiteral("name"), QStringLiteral("Mine")},
                         {QStringLiteral("imageUrl"), QString()},
                         {QStringLiteral("price"), 100}};
  // The row is taken by value, so the shared line and sale objects stay as they are from case to
  // case.
  auto with = [](QJsonObject row, const QString& column, const QJsonValue& value) {
    row.insert(column, value);
    return row;
  };
  // Removes the key altogether, where with() can set it to null. The expected reason reads "=
  // null" for both.
  auto without = [](QJsonObject row, const QString& column) {
    row.remove(column);
    return row;
  };
  // A complete sale under an id that Holder does not have, so it would be stored as a new row.
  const QJsonObject sale{{QStringLiteral("id"), 10},
                         {QStringLiteral("paymentMethod"), QStringLiteral("cash")},
                         {QStringLiteral("createdById"), kStore},
                         {QStringLiteral("receivedAmount"), 200},
                         {QStringLiteral("returnAmount"), 0},
                         {QStringLiteral("totalAmount"), 200},
                         {QStringLiteral("totalOrderedProduct"), 1}};
  struct Case {
    const char* label;
    QString table;
    QJsonObject row;
    QString refused;  // the detail's start; empty: taken
  };
  // The last two cases look alike but differ: product 9 is new and its name is missing, while
  // product 5 exists and the push sets its name to null. The second one must leave the stored name
  // in place.
  const Case cases[] = {
      {"line without a picture", QStringLiteral("OrderedProduct"), with(line, QStringLiteral("imageUrl"), QJsonValue()),
       {}},
      {"line named by a number", QStringLiteral("OrderedProduct"), with(line, QStringLiteral("name"), 42), {}},
      {"line price sent as its text", QStringLiteral("OrderedProduct"),
       with(line, QStringLiteral("price"), QStringLiteral("100")), {}},
      {"line without a quantity", QStringLiteral("OrderedProduct"), without(line, QStringLiteral("quantity")),
       QStringLiteral("OrderedProduct.quantity = null")},
      {"line without a price", QStringLiteral("OrderedProduct"), with(line, QStringLiteral("price"), QJsonValue()),
       QStringLiteral("OrderedProduct.price = null")},
      {"line name null", QStringLiteral("OrderedProduct"), with(line, QStringLiteral("name"), QJsonValue()),
       QStringLiteral("OrderedProduct.name = null")},
      {"sale without a payment method", QStringLiteral("Transaction"),
       without(sale, QStringLiteral("paymentMethod")), QStringLiteral("Transaction.paymentMethod = null")},
      {"sale without its total", QStringLiteral("Transaction"), without(sale, QStringLiteral("totalAmount")),
       QStringLiteral("Transaction.totalAmount = null")},
      {"new product without a name", QStringLiteral("Product"), without(productRow(9), QStringLiteral("name")),
       QStringLiteral("Product.name = null")},
      {"name of a product emptied", QStringLiteral("Product"), with(productRow(5), QStringLiteral("name"), QJsonValue()),
       QStringLiteral("Product.name = null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Holder host;
    const auto before = host.syncedRows();
    PushApplyInput input;
    input.storeId = kStore;
    input.deviceId = QStringLiteral("phone");
    input.deviceName = QStringLiteral("Phone");
    // The ids in these cases are whole numbers, so the plain number is enough as the key.
    const QString key = QString::number(c.row.value(QStringLiteral("id")).toInteger());
    input.changes = QJsonArray{QJsonObject{{QStringLiteral("seq"), 1},
                                           {QStringLiteral("tableName"), c.table},
                                           {QStringLiteral("rowKey"), key},
                                           {QStringLiteral("op"), QStringLiteral("upsert")}}};
    input.rows = QJsonObject{{c.table + QLatin1Char('|') + key, c.row}};
    PushApplyResult result;
    ASSERT_NO_THROW(result = host.log->applyPushed(input));
    EXPECT_EQ(result.pushedSeq, 1) << "acknowledged either way";
    if (c.refused.isEmpty()) {
      EXPECT_EQ(result.applied, 1);
      EXPECT_EQ(result.refused, 0);
      // The accepted cases are sale lines with id 9, which is why the id and the model are fixed
      // here. An accepted case of another table would need its own read. The price must come out
      // as 100 even where it was sent as the text "100".
      const auto read = OrderedProductModel::fromMap(*host.row(c.table, 9));
      ASSERT_TRUE(read.isSuccess()) << read.error().toString().toStdString();
      EXPECT_EQ(read.data().price, 100);
      continue;
    }
    EXPECT_EQ(result.applied, 0);
    EXPECT_EQ(result.refused, 1);
    auto after = host.syncedRows();
    const auto entries = after.take(QStringLiteral("DeviceLog"));
    // Only the device log may differ. For product 5 this also shows that its old name and stock of
    // 3 were kept.
    auto expected = before;
    expected.remove(QStringLiteral("DeviceLog"));
    EXPECT_EQ(after, expected) << "nothing of the row stayed";
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().value(QStringLiteral("action")).toString(), QStringLiteral("syncRefused"));
    const QJsonObject details =
        QJsonDocument::fromJson(entries.first().value(QStringLiteral("details")).toString().toUtf8()).object();
    EXPECT_EQ(details.value(QStringLiteral("kind")).toString(), QStringLiteral("unreadableRow"));
    // Compared by its start, because the reason may go on after the field and its value.
    EXPECT_TRUE(details.value(QStringLiteral("reason")).toString().startsWith(c.refused))
        << details.value(QStringLiteral("reason")).toString().toStdString();
  }
}

// A row an older release stored that its model does not read (a product
// without a name) does not refuse a push that changes its other columns: the
// device's sales of it still arrive.
TEST(BadWireInput, AnUnreadableStoredRowDoesNotRefuseAChangeToItsOtherColumns) {
  Holder host;
  // Stored directly in the database without a name, the state in which a new product was refused
  // in the test above.
  host.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, stock, sold) VALUES (6, ?, 10, 0)"), {kStore});
  PushApplyInput input;
  input.storeId = kStore;
  input.deviceId = QStringLiteral("phone");
  // The change carries the differences, -2 and 2, beside the resulting row. Both lead to the same
  // stock: 10 - 2 = 8.
  input.changes = QJsonArray{QJsonObject{{QStringLiteral("seq"), 1},
                                         {QStringLiteral("tableName"), QStringLiteral("Product")},
                                         {QStringLiteral("rowKey"), QStringLiteral("6")},
                                         {QStringLiteral("op"), QStringLiteral("upsert")},
                                         {QStringLiteral("delta1"), -2},
                                         {QStringLiteral("delta2"), 2}}};
  // The name is left out and not sent as null. An explicit null for the name of an existing
  // product is refused, as the case with product 5 shows.
  input.rows = QJsonObject{{QStringLiteral("Product|6"), QJsonObject{{QStringLiteral("id"), 6},
                                                                     {QStringLiteral("createdById"), kStore},
                                                                     {QStringLiteral("stock"), 8},
                                                                     {QStringLiteral("sold"), 2}}}};
  EXPECT_EQ(host.log->applyPushed(input).applied, 1);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = 6")), 8);
}

TEST(BadWireInput, PullPageIsRefusedWhole) {
  for (const BadRows& c : badRows()) {
    Holder device;
    const auto before = device.syncedRows();
    // A pulled change has its row inside it, unlike a push, which sends the rows in a separate
    // map.
    auto upsert = [](const QString& table, const QString& key, const QJsonObject& row) {
      return QJsonObject{{QStringLiteral("tableName"), table},
                         {QStringLiteral("rowKey"), key},
                         {QStringLiteral("op"), QStringLiteral("upsert")},
                         {QStringLiteral("row"), row}};
    };
    // The good category stands before the bad row, so a page applied step by step without being
    // undone would leave it behind. The key is a plain 9 for each case, which leaves the row's own
    // content as the thing to refuse.
    const QJsonArray page{upsert(QStringLiteral("Category"), QStringLiteral("3"),
                                 QJsonObject{{QStringLiteral("id"), 3},
                                             {QStringLiteral("createdById"), kStore},
                                             {QStringLiteral("name"), QStringLiteral("ok")}}),
                          upsert(c.table, QStringLiteral("9"), c.row)};
    expectRefused(c, [&] { device.log->applyPulled(page, 0, kStore); });
    // Nothing of the page may stay, category 3 included. A row of another store, which a push
    // passes over without an entry, makes a pull fail like the other cases.
    EXPECT_EQ(device.syncedRows(), before) << c.label;
  }
}

}  // namespace
}  // namespace pos::test
