// The platform's official JavaScript client against the stand-in, beside the
// program: it reads what the program wrote, field by field in the kinds of
// the layout, and writes as another device of the store would; the program's
// pull brings each of its writes exactly.

#include "cloud_rest/interop/interop_support.h"

#include <QDateTime>
#include <QJsonArray>

#include "cloud/cloud_layout.h"
#include "cloud/customer_account_remote_data_source.h"
#include "data/entities/customer.h"
#include "data/entities/transaction.h"

namespace pos::test {
namespace {

const QString kDeviceId = QStringLiteral("device-0123456789abcdef0123456789abcdef");
// 2^53 is 9007199254740992. Above it a double cannot hold every integer: 9007199254740993 would
// come back as 9007199254740992.
constexpr qint64 kBeyondDoubles = qint64(1) << 53;

// Numbers are compared as text too, since a JSON number read as a double could lose the last
// digits of an id.
QString text(const QJsonObject& field) { return field.value("text").toString(); }

// A document as the client decoded it must hold the local row: an integer
// column as an integer (every digit), a text as a string, a null as null or
// left out (the layout writes no empty actor). A stamped document carries the
// server's `syncedAt` as a timestamp.
enum class Stamp { synced, none };
void expectLikeLocalRow(const QString& what, const QJsonObject& fields, const RowMap& row,
                        Stamp stamp = Stamp::synced) {
  SCOPED_TRACE(what.toStdString());
  for (const auto& [column, value] : row) {
    // Only a local null may be absent from the document; a column with a value must be there.
    if (!fields.contains(column)) {
      EXPECT_TRUE(value.isNull()) << column.toStdString() << " is missing";
      continue;
    }
    const QJsonObject f = fields.value(column).toObject();
    const QString kind = f.value("kind").toString();
    // Null is tested before the type, as a null value may still carry a column type. Any other
    // value that is not a 64-bit integer is expected as a string, so a column of another type,
    // such as a double, would need its own branch.
    if (value.isNull()) {
      EXPECT_EQ(kind, "nullValue") << column.toStdString();
    } else if (value.typeId() == QMetaType::LongLong) {
      EXPECT_EQ(kind, "integerValue") << column.toStdString();
      EXPECT_EQ(text(f), QString::number(value.toLongLong())) << column.toStdString();
      EXPECT_EQ(f.value("public").toString(), "number") << column.toStdString();
    } else {
      EXPECT_EQ(kind, "stringValue") << column.toStdString();
      EXPECT_EQ(text(f), value.toString()) << column.toStdString();
    }
  }
  if (stamp == Stamp::none) return;
  const QJsonObject synced = fields.value(kSyncedAtField).toObject();
  EXPECT_EQ(synced.value("kind").toString(), "timestampValue");
  EXPECT_EQ(synced.value("public").toString(), "Timestamp");
}

// Checks that the step succeeded and returns its result when that is an object, or an empty object
// otherwise. A failure is recorded but does not stop the test.
QJsonObject stepResult(const QJsonObject& run, const QString& step) {
  const QJsonObject s = run.value("steps").toObject().value(step).toObject();
  EXPECT_TRUE(s.value("ok").toBool()) << step.toStdString() << ": " << s.value("error").toString().toStdString();
  return s.value("result").toObject();
}

// The ids a query step found, sorted and joined.
std::string stepIds(const QJsonObject& run, const QString& step) {
  const QJsonObject s = run.value("steps").toObject().value(step).toObject();
  EXPECT_TRUE(s.value("ok").toBool()) << step.toStdString() << ": " << s.value("error").toString().toStdString();
  // Sorted because the order of a query's answer is not what is tested. The result is a
  // std::string so that gtest prints it readably.
  QStringList ids;
  for (const QJsonValue& v : s.value("result").toArray()) ids << v.toString();
  ids.sort();
  return ids.join(' ').toStdString();
}

// Sorts as text and joins with a space exactly as stepIds() does, so the two strings can be
// compared directly.
std::string joined(std::initializer_list<QString> ids) {
  QStringList out(ids);
  out.sort();
  return out.join(' ').toStdString();
}

// The fields of a document the client read; none (a failure said) when it could not.
std::optional<QJsonObject> fieldsOf(const QJsonObject& run, const QString& path) {
  // The step's name is "get " and the path, so `path` must be spelled as in the "documents" list
  // of the read job.
  const QJsonObject s = run.value("steps").toObject().value(QStringLiteral("get ") + path).toObject();
  if (!s.value("ok").toBool()) {
    ADD_FAILURE() << "get " << path.toStdString() << ": " << s.value("error").toString().toStdString();
    return std::nullopt;
  }
  const QJsonObject doc = s.value("result").toObject();
  // A read can succeed and still find no document, so this is a failure of its own. Returning
  // nothing lets the test go on with the other documents.
  if (!doc.value("exists").toBool()) {
    ADD_FAILURE() << path.toStdString() << " does not exist for the client";
    return std::nullopt;
  }
  return doc.value("fields").toObject();
}

class OfficialClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = OfficialClient::install();
    // GTEST_SKIP leaves SetUp here and the test body does not run, so the account is not created
    // either.
    if (!client.skipReason.isEmpty()) GTEST_SKIP() << client.skipReason.toStdString();
    ASSERT_TRUE(device.auth->createAccount(kEmail, kPassword).isSuccess());
    ASSERT_TRUE(device.auth->signInWithEmailAndPassword(kEmail, kPassword).isSuccess());
    // The uid goes into the createdById of the rows below; the client signs in to the same
    // account, and its reported uid is compared with this one.
    owner = device.auth->currentUser()->uid;
  }

  QJsonObject job(const char* phase) const {
    return {{"phase", phase},
            {"port", QUrl(standIn.baseUrl()).port()},
            {"apiKey", standIn.config().apiKey},
            {"projectId", standIn.config().projectId},
            {"email", kEmail},
            {"password", kPassword}};
  }

  // The purchase price is half the price in whole numbers, 725 for 1450, and the barcode ends in
  // the price, so products need different prices to have different barcodes. Gives 0 when the
  // creation fails.
  qint64 makeProduct(const QString& name, qint64 price, qint64 stock) {
    Product p;
    p.createdById = owner;
    p.name = name;
    p.price = price;
    p.purchasePrice = price / 2;
    p.stock = stock;
    p.barcode = QStringLiteral("613%1").arg(price);
    p.retailUnit = QStringLiteral("unité");
    const auto made = device.products.createProduct(p);
    EXPECT_TRUE(made.isSuccess()) << made.error().toString().toStdString();
    return made.valueOr(0);
  }

  OfficialClient client;
  // Declared before the device, which is built from it and so is also destroyed first.
  CloudStandIn standIn;
  Device device{standIn};
  QString owner;
};

// One long run in which each part uses the ids of the one before: the program writes and empties
// its queue, the client reads, the mirror goes live, the client writes, and the device's own rows
// are checked last. A missing early step therefore ends the test by ASSERT.
TEST_F(OfficialClientTest, ReadsWhatTheProgramWroteAndThePullBringsWhatItWrites) {
  namespace c = cloud_collection;
  // The program writes: products, a customer and their account, a sale, a
  // deletion with its tombstone and the store profile's device letter.
  const qint64 gone = makeProduct(QStringLiteral("Café moulu"), 450, 12);
  const qint64 sold = makeProduct(QStringLiteral("Sucre 1 kg"), 120, 50);
  const qint64 restocked = makeProduct(QStringLiteral("Huile 5 L"), 1450, 8);
  const qint64 deleted = makeProduct(QStringLiteral("Lait"), 90, 30);
  Customer customer;
  customer.createdById = owner;
  customer.name = QStringLiteral("Amine Boualem");
  customer.phone = QStringLiteral("0550 12 34 56");
  const qint64 customerId = device.customers.createCustomer(customer).valueOr(0);
  Transaction sale;
  sale.id = generateRowId();
  sale.paymentMethod = QStringLiteral("cash");
  sale.createdById = owner;
  OrderedProduct line;
  line.productId = sold;
  line.quantity = 3;
  line.price = line.retailPrice = 120;
  line.name = QStringLiteral("Sucre 1 kg");
  sale.orderedProducts = QList<OrderedProduct>{line};
  // 3 units at 120 make 360, received in full. The count below is 1 because there is one line,
  // whatever its quantity.
  sale.totalAmount = sale.receivedAmount = 360;
  sale.totalOrderedProduct = 1;
  ASSERT_TRUE(CreateTransaction(device.sales).store(sale).isSuccess());
  // The read part looks for what this leaves behind: a document Deleted/Product_<id>, and no such
  // product in the query of Product.
  ASSERT_TRUE(device.products.deleteProduct(gone).isSuccess());
  const QueueReplayReport sent = replayQueue(device.queue);
  EXPECT_EQ(sent.failed, 0);
  // No failed action is not enough: an action still waiting in the queue would make the client
  // miss a document later.
  ASSERT_EQ(device.table.count().data(), 0) << "the program's writes did not all reach the cloud";
  // The account is set straight through the remote source, so it is checked below against this
  // model and not against a local row.
  CustomerAccountModel account;
  account.customerId = customerId;
  account.currentBalance = 1500;
  account.updatedAt = QStringLiteral("2024-06-01T11:00:00.000");
  ASSERT_TRUE(CustomerAccountRemoteDataSource(device.store).set(account).isSuccess());
  // The first device of a new owner gets the letter "A"; the client must find it in the owner's
  // profile under this device id.
  ASSERT_EQ(fetchDeviceCode(device.store, owner, kDeviceId).valueOr(std::nullopt), std::optional<QString>("A"));
  // The line was given no id by the test, so it is looked up through its sale.
  const qint64 lineId = device.db.selectOne("SELECT id FROM \"OrderedProduct\" WHERE \"transactionId\" = ?", {sale.id})
                            ->value("id")
                            .toLongLong();
  // Only ids this large show lost digits: a smaller one would survive a trip through a double and
  // the checks below would prove nothing. A creation that failed and gave 0 stops here as well.
  for (qint64 id : {sold, restocked, deleted, sale.id, lineId, customerId}) ASSERT_GT(id, kBeyondDoubles);

  // The official client reads it.
  const QString productPath = QStringLiteral("Product/%1");
  QJsonObject read = job("read");
  read.insert(
      "documents",
      QJsonArray{productPath.arg(sold), productPath.arg(restocked), productPath.arg(deleted),
                 QStringLiteral("Customer/%1").arg(customerId), QStringLiteral("CustomerAccount/%1").arg(customerId),
                 QStringLiteral("Transaction/%1").arg(sale.id), QStringLiteral("OrderedProduct/%1").arg(lineId),
                 QStringLiteral("Deleted/Product_%1").arg(gone), QStringLiteral("User/") + owner});
  read.insert("collections", QJsonArray{"Product", "Customer", "Transaction", "OrderedProduct", "Deleted"});
  // Noted before the client's first request, so the check at the end leaves out the program's
  // writes above.
  const int readFrom = standIn.requests().size();
  const QJsonObject seen = client.run(read);
  EXPECT_EQ(seen.value("steps").toObject().value("signIn").toObject().value("result").toString(), owner);
  for (qint64 id : {sold, restocked, deleted}) {
    if (const auto fields = fieldsOf(seen, productPath.arg(id))) {
      expectLikeLocalRow(productPath.arg(id), *fields, *device.row("Product", "id", id));
      EXPECT_EQ(text(fields->value("id").toObject()), QString::number(id)) << "every digit of an id past 2^53";
    }
  }
  if (const auto fields = fieldsOf(seen, QStringLiteral("Customer/%1").arg(customerId)))
    expectLikeLocalRow("customer", *fields, *device.row("Customer", "id", customerId));
  if (const auto fields = fieldsOf(seen, QStringLiteral("Transaction/%1").arg(sale.id)))
    expectLikeLocalRow("sale", *fields, *device.row("Transaction", "id", sale.id));
  if (const auto fields = fieldsOf(seen, QStringLiteral("OrderedProduct/%1").arg(lineId))) {
    // Sale lines are not checked for the server's stamp, but they must carry the owner's id, which
    // is compared separately.
    expectLikeLocalRow("sale line", *fields, *device.row("OrderedProduct", "id", lineId), Stamp::none);
    EXPECT_EQ(text(fields->value(kCreatedByIdField).toObject()), owner);
  }
  if (const auto fields = fieldsOf(seen, QStringLiteral("CustomerAccount/%1").arg(customerId))) {
    for (const char* name : {"customerId", "currentBalance"})
      EXPECT_EQ(fields->value(name).toObject().value("kind").toString(), "integerValue") << name;
    EXPECT_EQ(text(fields->value("customerId").toObject()), QString::number(customerId));
    EXPECT_EQ(text(fields->value("currentBalance").toObject()), "1500");
    EXPECT_EQ(text(fields->value("updatedAt").toObject()), *account.updatedAt);
  }
  if (const auto tomb = fieldsOf(seen, QStringLiteral("Deleted/Product_%1").arg(gone))) {
    EXPECT_EQ(text(tomb->value("docId").toObject()), QString::number(gone));
    EXPECT_EQ(text(tomb->value("collection").toObject()), "Product");
    EXPECT_EQ(text(tomb->value(kCreatedByIdField).toObject()), owner);
    EXPECT_EQ(tomb->value(kSyncedAtField).toObject().value("public").toString(), "Timestamp");
  }
  if (const auto profile = fieldsOf(seen, QStringLiteral("User/") + owner)) {
    // A map field nests its entries under "fields", each in the same shape as a field of the
    // document itself.
    const QJsonObject codes = profile->value(kDeviceCodesField).toObject();
    EXPECT_EQ(codes.value("kind").toString(), "mapValue");
    EXPECT_EQ(text(codes.value("fields").toObject().value(kDeviceId).toObject()), "A");
  }
  const auto n = [](qint64 id) { return QString::number(id); };
  // The deleted product must be absent here, so the three ids left are the full answer.
  EXPECT_EQ(stepIds(seen, "query Product"), joined({n(sold), n(restocked), n(deleted)}));
  EXPECT_EQ(stepIds(seen, "query Customer"), joined({n(customerId)}));
  EXPECT_EQ(stepIds(seen, "query Transaction"), joined({n(sale.id)}));
  EXPECT_EQ(stepIds(seen, "query OrderedProduct"), joined({n(lineId)}));
  EXPECT_EQ(stepIds(seen, "query Deleted"), joined({QStringLiteral("Product_%1").arg(gone)}));

  // The program follows the cloud; the official client writes as another device.
  device.mirror.start(owner, {}, [](const QString& key, const Error& e) {
    ADD_FAILURE() << key.toStdString() << ": " << e.toString().toStdString() << " " << e.message.toStdString();
  });
  // The client writes only once the mirror is live, so its writes come to a device that already
  // follows the cloud.
  ASSERT_TRUE(waitUntil([&] { return device.mirror.isLive(); }, 10000));
  // Taken before the client runs, because the increment is checked as this value plus 7.
  const qint64 stockBefore = device.row("Product", "id", restocked)->value("stock").toLongLong();
  // This is 2^53 - 111, and the two ids below are 2^53 - 110 and 2^53 - 109: as large as the
  // program's own ids nearly are, yet exact as a JSON number.
  const qint64 newProduct = 9007199254740881;  // the client sends no integer past 2^53 exactly
  const qint64 otherSale = 9007199254740882, otherLine = 9007199254740883;
  // Later than the program's own rows: a change is taken when it is newer.
  const QString at = QDateTime::currentDateTime().addSecs(120).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  QJsonObject write = job("write");
  write.insert("at", at);
  write.insert("newProductId", newProduct);
  // These ids are past 2^53 and go as text, as the client would lose their last digits in a
  // number; the new ids above and below go as numbers.
  write.insert("repricedProduct", QString::number(sold));
  write.insert("restockedProduct", QString::number(restocked));
  write.insert("deletedProduct", QString::number(deleted));
  write.insert("saleId", otherSale);
  write.insert("lineId", otherLine);
  const QJsonObject wrote = client.run(write);
  for (const char* step :
       {"signIn", "new product", "price change", "increment", "deletion with tombstone", "sale in a transaction"})
    stepResult(wrote, step);
  // This step must fail, so it is read directly: stepResult() would report the refusal as an
  // error.
  const QJsonObject foreign = wrote.value("steps").toObject().value("foreign write").toObject();
  EXPECT_FALSE(foreign.value("ok").toBool());
  EXPECT_TRUE(foreign.value("error").toString().contains("permission-denied"))
      << foreign.value("error").toString().toStdString();

  // Each write, as the program's pull brings it.
  struct Arrival {
    const char* what;
    // Asked again at each poll, so it reads the database anew and keeps no result.
    std::function<bool()> here;
  };
  const Arrival arrivals[] = {
      {"the new product", [&] { return device.row("Product", "id", newProduct).has_value(); }},
      {"the sale's stock on the new product",
       [&] {
         // Waits for the amounts and not just the row, as the product may arrive before the sale
         // that changes it. The 2 sold match the quantity of the other device's line below.
         const auto r = device.row("Product", "id", newProduct);
         return r && r->value("stock").toLongLong() == 38 && r->value("sold").toLongLong() == 2;
       }},
      {"the price change", [&] { return device.row("Product", "id", sold)->value("price").toLongLong() == 1234; }},
      {"the increment",
       [&] { return device.row("Product", "id", restocked)->value("stock").toLongLong() == stockBefore + 7; }},
      {"the deletion", [&] { return !device.row("Product", "id", deleted); }},
      {"the sale and its line",
       [&] { return device.row("Transaction", "id", otherSale) && device.row("OrderedProduct", "id", otherLine); }},
  };
  auto all = [&] {
    return std::all_of(std::begin(arrivals), std::end(arrivals), [](const Arrival& a) { return a.here(); });
  };
  // catchUp() is asked for only if the writes did not all arrive within 15 s. The results of the
  // waits are not checked here, as the loop below names each write that is missing.
  if (!waitUntil(all, 15000)) device.mirror.catchUp();
  waitUntil(all, 5000);
  for (const Arrival& a : arrivals) EXPECT_TRUE(a.here()) << a.what << " did not reach the program";
  // The client could write this document, so its absence below is the program's choice. 2^60 is a
  // power of two and exact even as a double, so no lost digit explains the refusal: the kind of
  // the number does. The search by name covers a row stored under another id.
  stepResult(wrote, "id past 2^53");
  EXPECT_FALSE(device.row("Product", "id", qint64(1) << 60)) << "an id that came as a double was taken";
  EXPECT_FALSE(device.row("Product", "name", "double id"));
  // The failure was already recorded above; going on would read a row that is not there.
  if (!device.row("Product", "id", newProduct)) return;

  const RowMap fresh = *device.row("Product", "id", newProduct);
  // `stock` and `sold` are left out because the other device's sale changes them; they were
  // checked with the arrivals.
  const RowMap expected{{"id", newProduct},
                        {"createdById", owner},
                        {"name", QStringLiteral("Thé vert 250 g")},
                        {"barcode", "6130000000017"},
                        {"barcode2", ""},
                        {"imageUrl", ""},
                        {"price", 250},
                        {"purchasePrice", 180},
                        {"averageCost", 180},
                        {"semiWholesalePrice", 230},
                        {"wholesalePrice", 210},
                        {"retailUnit", QStringLiteral("boîte")},
                        {"wholesaleUnit", "carton"},
                        {"wholesaleQuantity", 12},
                        {"categoryId", QVariant()},
                        {"quantityInCarton", 12},
                        {"lowStockThreshold", 5},
                        {"expiryDate", QVariant()},
                        {"description", "from another device"},
                        {"createdAt", at},
                        {"updatedAt", at}};
  // Compared as text, so a plain 250 here equals the 64-bit value of the row. A null and an empty
  // text look the same this way, which matters for categoryId and expiryDate.
  for (const auto& [column, value] : expected)
    EXPECT_EQ(fresh.value(column).toString(), value.toString()) << column.toStdString();
  // A price change must leave the rest of the row alone: the name stays, the id keeps its digits,
  // and updatedAt becomes the client's time.
  const RowMap repriced = *device.row("Product", "id", sold);
  EXPECT_EQ(repriced.value("id").toLongLong(), sold);
  EXPECT_EQ(repriced.value("updatedAt").toString(), at);
  EXPECT_EQ(repriced.value("name").toString(), "Sucre 1 kg");
  if (const auto otherRow = device.row("Transaction", "id", otherSale)) {
    // 500 is the 2 units at 250 that the line below holds.
    EXPECT_EQ(otherRow->value("totalAmount").toLongLong(), 500);
    EXPECT_EQ(otherRow->value("receiptNumber").toString(), "Z-0001");
    EXPECT_EQ(otherRow->value("createdById").toString(), owner);
  }
  if (const auto otherLineRow = device.row("OrderedProduct", "id", otherLine)) {
    EXPECT_EQ(otherLineRow->value("productId").toLongLong(), newProduct);
    EXPECT_EQ(otherLineRow->value("quantity").toLongLong(), 2);
    EXPECT_EQ(otherLineRow->value("price").toLongLong(), 250);
  }

  // The platform's own client fits the description the schema test holds ours to.
  const SchemaReport report = checkRecorded(standIn, publishedDescription(), readFrom);
  EXPECT_TRUE(report.faults.isEmpty()) << report.faults.join("\n").toStdString();
}

}  // namespace
}  // namespace pos::test
