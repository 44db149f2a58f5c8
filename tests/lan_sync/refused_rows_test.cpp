// A device over TLS whose push holds a row the PC cannot take: that row is
// refused once and named in the PC's device log, the device moves past it,
// and the sale it makes after it reaches the PC in the same round.

#include "sync_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

#include "lan/sync/wire_row_check.h"

namespace pos::test {
namespace {

// Second store on the PC. It owns product 78, so a sale line from the device that points at 78
// crosses stores and is refused as otherStoreRow.
const QString kOtherShop = QStringLiteral("store-2");

// The PC with two products, a category and a product of another store it
// also holds; the device linked and in step with it.
struct Shop {
  // Declared before the device so that it is destroyed after it: members go in reverse order, and
  // the device talks to this host.
  std::unique_ptr<HostSite> host;
  std::unique_ptr<DeviceSite> device;

  // Fills the PC before the device exists, so the first sync carries the opening rows over. The
  // cases rely on these figures: products 1 and 2 start with a stock of 10, and category 6 is
  // called Drinks.
  Shop() {
    host = std::make_unique<HostSite>();
    host->addProduct(1, QStringLiteral("Tea"), 10);
    host->addProduct(2, QStringLiteral("Milk"), 10);
    host->run(QStringLiteral("INSERT INTO \"Category\" (id, createdById, name) VALUES (6, ?, 'Drinks')"), {kStore});
    host->run(QStringLiteral("INSERT INTO \"User\" (id, storeName) VALUES (?, 'Other')"), {kOtherShop});
    host->run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock) VALUES (78, ?, 'Theirs', 1)"),
              {kOtherShop});
    device = std::make_unique<DeviceSite>(QStringLiteral("A"), *host, QStringLiteral("token-a"));
    const auto first = device->sync();
    // A constructor cannot use ASSERT_*, which returns from the function, so a failed first sync
    // is thrown and ends the test before its checks run on a device out of step.
    if (first.isFailure()) throw std::runtime_error(first.error().toString().toStdString());
  }

  // Reads refusals of the whole log without filtering by device or row, so a size of 1 also proves
  // that no other row was refused along the way.
  QList<RowMap> refusals() {
    return host->db.select(QStringLiteral("SELECT * FROM \"DeviceLog\" WHERE action = 'syncRefused' ORDER BY id"));
  }
  // A missing row gives an invalid QVariant, which toLongLong() turns into 0. The stock checks
  // here expect figures above 0, so they fail on a missing row as well as on a wrong figure.
  QVariant onHost(const QString& table, qint64 id, const QString& column) {
    const auto row = host->row(table, id);
    return row ? row->value(column) : QVariant();
  }
  QVariant onDevice(const QString& table, qint64 id, const QString& column) {
    const auto row = device->row(table, id);
    return row ? row->value(column) : QVariant();
  }
  // A change line as a device of another build could hold it.
  void addDeviceChange(const QString& table, const QString& key, const QVariant& delta1 = qlonglong(0)) {
    // Writes straight into the change log and leaves the data tables alone, so the key or the
    // table may be one that has no row behind it, such as Product "tea" or Gadget 4.
    device->run(QStringLiteral("INSERT INTO \"SyncChange\" (\"tableName\", \"rowKey\", \"op\", \"delta1\", \"delta2\") "
                               "VALUES (?, ?, 'upsert', ?, 0)"),
                {table, key, delta1});
  }
  // The pushed row leaves without its value for `column`.
  void emptyOnTheWire(const QString& rowKey, const QString& column) {
    // Stays in force for later pushes until editPush is replaced. The key has the form used in the
    // push body, table and id joined by a bar, as in "Category|5". The device's own table keeps
    // its value; just the body sent is changed.
    device->editPush = [rowKey, column](QJsonObject& body) {
      QJsonObject rows = body.value(QStringLiteral("rows")).toObject();
      // A push without this row goes out unchanged. Going on would insert a row holding nothing
      // but the null column.
      if (!rows.contains(rowKey)) return;
      QJsonObject row = rows.value(rowKey).toObject();
      row.insert(column, QJsonValue::Null);
      // QJsonObject works by value, so row and rows are copies. Both have to be put back, the
      // inner one first, or the push would leave with the original name.
      rows.insert(rowKey, row);
      body.insert(QStringLiteral("rows"), rows);
    };
  }
};

// One refusal naming the row under the pushing device; returns its details.
QJsonObject expectOneRefusal(Shop& shop, const QString& table, const QString& key, SyncDataError kind) {
  // The caller gets the parsed details for checks of its own, such as the column named in the
  // reason. The kind is compared by its name because the log holds text.
  const QList<RowMap> entries = shop.refusals();
  EXPECT_EQ(entries.size(), 1);
  // The size check above has already recorded the failure. Returning here keeps first() from being
  // called on an empty list, and the caller's checks then run on an empty object.
  if (entries.isEmpty()) return {};
  const RowMap& entry = entries.first();
  EXPECT_EQ(entry.value(QStringLiteral("tableName")).toString(), table);
  EXPECT_EQ(entry.value(QStringLiteral("rowKey")).toString(), key);
  EXPECT_EQ(entry.value(QStringLiteral("deviceId")).toString(), QStringLiteral("A"));
  const QJsonObject details =
      QJsonDocument::fromJson(entry.value(QStringLiteral("details")).toString().toUtf8()).object();
  EXPECT_EQ(details.value(QStringLiteral("kind")).toString(), SyncDataException::kindName(kind));
  EXPECT_EQ(details.value(QStringLiteral("row")).toString(), table + QLatin1Char('|') + key);
  EXPECT_FALSE(details.value(QStringLiteral("reason")).toString().isEmpty());
  return details;
}

TEST(RefusedPushRows, OverflowingStockThenASaleTheSaleIsOnThePcAndTheRefusalInTheLog) {
  Shop shop;
  const qint64 max = std::numeric_limits<qint64>::max();
  // Each figure is fine on its own site; the PC's stock plus the device's
  // change passes the 64-bit range.
  shop.host->run(QStringLiteral("UPDATE \"Product\" SET stock = stock + 5 WHERE id = 1"));
  // The device goes from 10 to max, a change of max - 10. Added to the PC's 15 that makes max + 5,
  // five past what a signed 64-bit integer holds.
  shop.device->run(QStringLiteral("UPDATE \"Product\" SET stock = ? WHERE id = 1"), {max});
  // The sale comes after the bad change and is of the other product, so its arrival shows that the
  // refusal did not hold back what follows it in the log.
  shop.device->sell(100, 2, 1);

  const auto r = shop.device->sync();
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_TRUE(shop.host->row(QStringLiteral("Transaction"), 100).has_value());
  EXPECT_TRUE(shop.host->row(QStringLiteral("OrderedProduct"), 100).has_value());
  // One unit sold from the opening 10 leaves 9.
  EXPECT_EQ(shop.onHost(QStringLiteral("Product"), 2, QStringLiteral("stock")).toLongLong(), 9);
  // The opening 10 plus the PC's own 5. The refused change has left no part of itself behind.
  EXPECT_EQ(shop.onHost(QStringLiteral("Product"), 1, QStringLiteral("stock")).toLongLong(), 15);
  const QJsonObject details =
      expectOneRefusal(shop, QStringLiteral("Product"), QStringLiteral("1"), SyncDataError::outOfRange);
  // The reason has to name table and column, so that the log entry shows which figure was out of
  // range and not just which row.
  EXPECT_TRUE(details.value(QStringLiteral("reason")).toString().contains(QStringLiteral("Product.stock")));
  EXPECT_EQ(details.value(QStringLiteral("name")).toString(), QStringLiteral("Tea"));
  // Nothing is left to send again, and the device has the PC's figure back.
  EXPECT_EQ(shop.device->log->maxSeq(), 0);
  EXPECT_EQ(shop.onDevice(QStringLiteral("Product"), 1, QStringLiteral("stock")).toLongLong(), 15);

  // The next sale goes in the next round; the refusal is not written again.
  shop.device->sell(101, 2, 1);
  ASSERT_TRUE(shop.device->sync().isSuccess());
  EXPECT_TRUE(shop.host->row(QStringLiteral("Transaction"), 101).has_value());
  // 9 less the one unit of sale 101. A repeat of sale 100 in this round would show here as 7.
  EXPECT_EQ(shop.onHost(QStringLiteral("Product"), 2, QStringLiteral("stock")).toLongLong(), 8);
  EXPECT_EQ(shop.refusals().size(), 1);
  EXPECT_EQ(shop.device->log->maxSeq(), 0);
}

TEST(RefusedPushRows, EachBadRowIsRefusedOnceAndLoggedAndTheSaleAfterItArrives) {
  // One bad row and what is expected of it. The table, key and kind are compared with the log
  // entry; after holds the checks on where the row ended up, on the PC and on the device.
  struct Case {
    const char* label;
    std::function<void(Shop&)> make;  // the bad row, written on the device
    QString table;
    QString key;
    SyncDataError kind;
    // Defaults to a function that does nothing, because calling an empty std::function throws. The
    // cases for the key "tea" and the table Gadget rely on it: they have no data row to look at.
    std::function<void(Shop&)> after = [](Shop&) {};
  };
  const Case cases[] = {
      {"a new product whose stock is a word stays on the device",
       [](Shop& s) {
         // SQLite lets a column hold text that does not convert to a number, so the device can
         // store this row and the wrong type is found when it is pushed.
         s.device->run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price) "
                                      "VALUES (7, ?, 'Odd', 'plenty', 0, 100)"),
                       {kStore});
       },
       QStringLiteral("Product"), QStringLiteral("7"), SyncDataError::wrongType,
       [](Shop& s) {
         EXPECT_FALSE(s.host->row(QStringLiteral("Product"), 7).has_value());
         // The PC has no product 7 to send in its place, so the refusal must not cost the device
         // its row. Where the PC does hold the row, as in the next case, the device gets the PC's
         // values back.
         EXPECT_TRUE(s.device->row(QStringLiteral("Product"), 7).has_value());
       }},
      {"a price that is a word: the device takes the PC's price back",
       [](Shop& s) { s.device->run(QStringLiteral("UPDATE \"Product\" SET price = 'cheap' WHERE id = 1")); },
       QStringLiteral("Product"), QStringLiteral("1"), SyncDataError::wrongType,
       [](Shop& s) {
         EXPECT_EQ(s.onHost(QStringLiteral("Product"), 1, QStringLiteral("price")), QVariant(qlonglong(100)));
         EXPECT_EQ(s.onDevice(QStringLiteral("Product"), 1, QStringLiteral("price")), QVariant(qlonglong(100)));
       }},
      {"a stock swing past the range, which the device's log holds as a real",
       [](Shop& s) {
         // Two updates, because the swing between them is what matters: from -9e18 to 9e18 is
         // 1.8e19, about twice the 64-bit maximum of 9.22e18. SQLite's integer arithmetic turns
         // into floating point there, so the kind is wrongType and not outOfRange.
         s.device->run(QStringLiteral("UPDATE \"Product\" SET stock = -9000000000000000000 WHERE id = 1"));
         s.device->run(QStringLiteral("UPDATE \"Product\" SET stock = 9000000000000000000 WHERE id = 1"));
       },
       QStringLiteral("Product"), QStringLiteral("1"), SyncDataError::wrongType,
       [](Shop& s) {
         EXPECT_EQ(s.onHost(QStringLiteral("Product"), 1, QStringLiteral("stock")).toLongLong(), 10);
         EXPECT_EQ(s.onDevice(QStringLiteral("Product"), 1, QStringLiteral("stock")).toLongLong(), 10);
       }},
      {"a sale line of another store's product: its sale goes in without it",
       [](Shop& s) {
         s.device->run(QStringLiteral("INSERT INTO \"Transaction\" (id, paymentMethod, createdById, receivedAmount, "
                                      "returnAmount, totalAmount, totalOrderedProduct) "
                                      "VALUES (90, 'cash', ?, 100, 0, 100, 1)"),
                       {kStore});
         // The line points at product 78, which the PC holds for the other store. The sale above
         // it is valid on its own, so the refusal must fall on the line and leave the sale.
         s.device->run(
             QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, "
                            "imageUrl, price) VALUES (90, 90, 78, 1, 0, 'Theirs', '', 100)"));
       },
       QStringLiteral("OrderedProduct"), QStringLiteral("90"), SyncDataError::otherStoreRow,
       [](Shop& s) {
         EXPECT_TRUE(s.host->row(QStringLiteral("Transaction"), 90).has_value());
         EXPECT_FALSE(s.host->row(QStringLiteral("OrderedProduct"), 90).has_value());
       }},
      {"a category that is a word",
       [](Shop& s) {
         // The bad value is a reference to another row, so the expected kind is notAnId, where a
         // word in a plain figure such as price gives wrongType.
         s.device->run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, categoryId) "
                                      "VALUES (8, ?, 'Loose', 'drinks')"),
                       {kStore});
       },
       QStringLiteral("Product"), QStringLiteral("8"), SyncDataError::notAnId,
       [](Shop& s) { EXPECT_FALSE(s.host->row(QStringLiteral("Product"), 8).has_value()); }},
      {"a key that is a word", [](Shop& s) { s.addDeviceChange(QStringLiteral("Product"), QStringLiteral("tea")); },
       QStringLiteral("Product"), QStringLiteral("tea"), SyncDataError::notAnId},
      {"a table the PC does not share",
       [](Shop& s) { s.addDeviceChange(QStringLiteral("Gadget"), QStringLiteral("4")); }, QStringLiteral("Gadget"),
       QStringLiteral("4"), SyncDataError::unknownTable},
      {"a new category without its name stays on the device",
       [](Shop& s) {
         s.device->run(QStringLiteral("INSERT INTO \"Category\" (id, createdById, name) VALUES (5, ?, 'Snacks')"),
                       {kStore});
         // The name is emptied in the push and not in the table, so the check below can tell a
         // device that kept its row ('Snacks') from one that lost the name.
         s.emptyOnTheWire(QStringLiteral("Category|5"), QStringLiteral("name"));
       },
       QStringLiteral("Category"), QStringLiteral("5"), SyncDataError::notStorable,
       [](Shop& s) {
         EXPECT_FALSE(s.host->row(QStringLiteral("Category"), 5).has_value());
         EXPECT_EQ(s.onDevice(QStringLiteral("Category"), 5, QStringLiteral("name")).toString(),
                   QStringLiteral("Snacks"));
       }},
      {"a held category emptied of its name: the device takes the PC's name back",
       [](Shop& s) {
         // The PC already holds category 6, unlike category 5 above, so there is a row to hand
         // back: the device's 'Cold drinks' gives way to 'Drinks'.
         s.device->run(QStringLiteral("UPDATE \"Category\" SET name = 'Cold drinks' WHERE id = 6"));
         s.emptyOnTheWire(QStringLiteral("Category|6"), QStringLiteral("name"));
       },
       QStringLiteral("Category"), QStringLiteral("6"), SyncDataError::notStorable,
       [](Shop& s) {
         EXPECT_EQ(s.onHost(QStringLiteral("Category"), 6, QStringLiteral("name")).toString(),
                   QStringLiteral("Drinks"));
         EXPECT_EQ(s.onDevice(QStringLiteral("Category"), 6, QStringLiteral("name")).toString(),
                   QStringLiteral("Drinks"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new pair for each case, so that the count of one refusal and the stock of 9 do not depend
    // on the cases before.
    Shop shop;
    c.make(shop);
    // Sold after the bad row was written, and of product 2, whose stock no case touches. The
    // figure of 9 below therefore holds for the whole table.
    shop.device->sell(100, 2, 1);

    const auto r = shop.device->sync();
    // A failure here leaves the whole test, so the remaining cases are not run; the EXPECT checks
    // below let the loop go on.
    ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    EXPECT_TRUE(shop.host->row(QStringLiteral("Transaction"), 100).has_value());
    EXPECT_TRUE(shop.host->row(QStringLiteral("OrderedProduct"), 100).has_value());
    EXPECT_EQ(shop.onHost(QStringLiteral("Product"), 2, QStringLiteral("stock")).toLongLong(), 9);
    expectOneRefusal(shop, c.table, c.key, c.kind);
    EXPECT_EQ(shop.device->log->maxSeq(), 0);
    // Checked before the second round, so the rows are seen as the first round left them.
    c.after(shop);

    // A round with nothing new writes no second refusal.
    shop.device->editPush = nullptr;
    ASSERT_TRUE(shop.device->sync().isSuccess());
    EXPECT_EQ(shop.refusals().size(), 1);
  }
}

}  // namespace
}  // namespace pos::test
