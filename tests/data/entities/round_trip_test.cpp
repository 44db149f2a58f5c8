// Entity -> model -> map -> model -> entity is the identity for a fully
// filled record of every table, directly and through JSON text, with ids near
// 2^60 kept exact; the maps list the columns in table order.

#include <gtest/gtest.h>

#include "data/entities/account_movement.h"
#include "data/entities/cash_count.h"
#include "data/entities/category.h"
#include "data/entities/customer.h"
#include "data/entities/customer_account.h"
#include "data/entities/expense.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/local_store_recovery.h"
#include "data/entities/local_user.h"
#include "data/entities/product.h"
#include "data/entities/purchase.h"
#include "data/entities/queued_action.h"
#include "data/entities/stock_movement.h"
#include "data/entities/supplier.h"
#include "data/entities/transaction.h"
#include "data/entities/user.h"
#include "entity_test_support.h"

using namespace pos;
using pos::test::errorText;
using pos::test::kBigId;
using pos::test::keysOf;
using pos::test::throughJson;

namespace {

// Six fractional digits here and three in kUpdated, so a step that rewrote times to one precision
// would break the identity. The two also differ in value, which shows up a createdAt read from the
// updatedAt column.
const QString kCreated = QStringLiteral("2024-03-05T10:11:12.345678");
const QString kUpdated = QStringLiteral("2024-03-06T08:00:00.001");
// Each of the four parts has its own text, so parts swapped between userId, userName, deviceId and
// deviceName make the comparison fail.
const ActorStamp kActor{QStringLiteral("luser-1"), QStringLiteral("Amine"), QStringLiteral("device-9"),
                        QStringLiteral("Till 2")};

// Checks the identity through the row map and through JSON text, and the key order.
template <typename E, typename M>
void expectRoundTrip(const E& entity, const char* keys, RowMap (M::*write)() const = &M::toMap) {
  // One call walks the whole chain: fromEntity, the writer, M::fromMap and E::fromModel. Each test
  // only supplies a filled record and its key list.
  const M model = M::fromEntity(entity);
  const RowMap map = (model.*write)();
  // The lists are compared in order, so a column that is added, dropped or moved in a model needs
  // the same change in the string its test passes.
  EXPECT_EQ(map.keys(), keysOf(keys));
  for (const RowMap& m : {map, throughJson(map)}) {
    const Result<M> back = M::fromMap(m);
    // A failed ASSERT leaves this helper only, and the calling test goes on. It has to come first
    // because the next two lines read back.data().
    ASSERT_TRUE(back.isSuccess()) << errorText(back).toStdString();
    // The models are compared before the entities, which helps to place a failure: when this line
    // holds and the next one fails, the loss lies between entity and model and not in the map.
    EXPECT_TRUE(back.data() == model);
    EXPECT_TRUE(E::fromModel(back.data()) == entity);
  }
}

// Each field set here gets a value of its own, because a field left at its default would compare
// equal even if the model dropped it. The sale test uses the same profile as its nested createdBy.
User fullUser() {
  User u;
  u.id = "store-0123456789abcdef0123456789abcdef";
  u.email = "owner@shop.dz";
  u.phone = "0550";
  u.name = "Owner";
  u.gender = "m";
  u.birthdate = "1990-01-01";
  u.imageUrl = "https://img";
  // Accented text here and Arabic in the receipt footer take characters past ASCII through the
  // JSON text as well.
  u.storeName = "Épicerie";
  u.storeNumber = "021";
  u.address = "Rue 1";
  u.storeActivity = "Alimentation";
  u.storeSlogan = "Fresh";
  u.storeMobile = "0660";
  u.storeEmail = "shop@shop.dz";
  u.storeLogo = "img:abc";
  u.storeRc = "RC";
  u.storeNif = "NIF";
  u.storeNis = "NIS";
  u.storeAi = "AI";
  u.storeRib = "RIB";
  u.receiptFooter = "شكرا";
  u.receiptShowBadges = true;
  u.invoiceVatRate = 19;
  u.invoiceStampEnabled = true;
  // The stamp percent and maximum are text, unlike the numeric VAT rate above, so "1" has to come
  // back as text.
  u.invoiceStampPercent = "1";
  u.invoiceStampMax = "2500";
  u.currencySymbol = "DA";
  // False between neighbours that are true, so reading the wrong flag's column is noticed.
  u.invoiceShowSaleDate = false;
  u.cashCountOnLogin = true;
  u.cashCountOnLogout = true;
  u.authProvider = AuthProvider::google;
  u.createdAt = kCreated;
  u.updatedAt = kUpdated;
  return u;
}

// Only the id varies, which lets one sale hold two lines that are told apart by it. The
// transactionId is fixed at kBigId, the id of the sale built below.
OrderedProduct fullLine(qint64 id) {
  OrderedProduct l;
  l.id = id;
  l.transactionId = kBigId;
  l.productId = kBigId + 2;
  // Negative, to show that the sign of a returned quantity is kept.
  l.quantity = -3;
  l.stock = 40;
  l.name = "Lait 1L";
  l.imageUrl = "img:ff";
  // Has to equal the retailPrice set below. With 120 here and 130 there, the line read back would
  // hold 120 in both and no longer match the one written.
  l.price = 120;
  l.purchasePrice = 95;
  l.retailPrice = 120;   // not a column: reads back as the line's price
  l.wholesalePrice = 0;  // not a column: reads back as 0
  l.packSize = 6;
  l.saleUnit = SaleUnit::pack;
  l.createdAt = kCreated;
  l.updatedAt = kUpdated;
  return l;
}

}  // namespace

TEST(RoundTrip, StoreProfile) {
  // Both types are spelled out because M occurs only in the defaulted last parameter, from which
  // the compiler cannot deduce it.
  expectRoundTrip<User, UserModel>(
      fullUser(),
      "id email phone name gender birthdate imageUrl storeName storeNumber address storeActivity storeSlogan "
      "storeMobile storeEmail storeLogo storeRc storeNif storeNis storeAi storeRib receiptFooter receiptShowBadges "
      "invoiceVatRate invoiceStampEnabled invoiceStampPercent invoiceStampMax currencySymbol invoiceShowSaleDate "
      "cashCountOnLogin cashCountOnLogout authProvider createdAt updatedAt");
}

TEST(RoundTrip, LocalUserAndRecovery) {
  // LocalUser has toMap and fromMap of its own and no model between, so the helper's steps are
  // repeated by hand for it.
  LocalUser u{"luser-1",
              "store-1",
              "amine",
              QStringLiteral("Amine B."),
              LocalUserRole::owner,
              false,
              LocalPermissions{LocalPermission::editPrices, LocalPermission::viewReports}};
  for (const RowMap& m : {u.toMap(), throughJson(u.toMap())}) {
    const auto back = LocalUser::fromMap(m);
    ASSERT_TRUE(back.isSuccess()) << errorText(back).toStdString();
    EXPECT_EQ(back.data(), u);
  }
  // The whole permission set sits under the one key "permissions", last in the row.
  EXPECT_EQ(u.toMap().keys(), keysOf("id storeId username displayName role isActive permissions"));

  expectRoundTrip<LocalStoreRecovery, LocalStoreRecoveryModel>(
      LocalStoreRecovery{"store-1", "aGFzaA==", "c2FsdA==", 60000, kCreated},
      "storeId codeHash salt iterations createdAt");
}

TEST(RoundTrip, QueuedAction) {
  // The param is itself JSON text. Its quotes are escaped again when the row becomes JSON, and it
  // must come back as the same string, with the long id inside it untouched, and not as a parsed
  // object.
  expectRoundTrip<QueuedAction, QueuedActionModel>(
      QueuedAction{kBigId, "TransactionRepositoryImpl", "updateTransaction", "{\"id\":1152921505594281297}", true,
                   kCreated},
      "id repository method param isCritical createdAt");
}

TEST(RoundTrip, Product) {
  Product p;
  p.id = kBigId;
  p.createdById = "store-1";
  p.name = "Lait";
  p.barcode = "613";
  p.barcode2 = "614";
  p.imageUrl = "img:aa";
  // Stock below zero is a value the row has to carry and not clamp.
  p.stock = -2;
  p.sold = 9;
  // The five prices and costs (120, 90, 91, 110, 100) are all different, so two swapped columns
  // cannot cancel out.
  p.price = 120;
  p.purchasePrice = 90;
  p.averageCost = 91;
  p.semiWholesalePrice = 110;
  p.wholesalePrice = 100;
  p.retailUnit = "pc";
  p.wholesaleUnit = "pack";
  p.wholesaleQuantity = 6;
  // One away from the product's own id. Near 2^60 neighbouring doubles lie at least 128 apart, so
  // a path through a double could not keep both ids.
  p.categoryId = kBigId + 1;
  p.quantityInCarton = 24;
  p.lowStockThreshold = 3;
  p.expiryDate = "2025-01-01";
  p.description = "desc";
  p.createdAt = kCreated;
  p.updatedAt = kUpdated;
  expectRoundTrip<Product, ProductModel>(
      p,
      "id createdById name barcode barcode2 imageUrl stock sold price purchasePrice averageCost semiWholesalePrice "
      "wholesalePrice retailUnit wholesaleUnit wholesaleQuantity categoryId quantityInCarton lowStockThreshold "
      "expiryDate description createdAt updatedAt");
}

TEST(RoundTrip, SaleLineAndTransaction) {
  // The key list has no retailPrice and no wholesalePrice; that is why the fixture gives these two
  // the values a reader fills in.
  expectRoundTrip<OrderedProduct, OrderedProductModel>(
      fullLine(kBigId + 10),
      "id transactionId productId quantity stock name imageUrl price purchasePrice saleUnit packSize createdAt "
      "updatedAt");

  Transaction t;
  t.id = kBigId;
  t.paymentMethod = "debt";
  t.customerName = "Ali";
  t.description = "note";
  t.createdById = "store-1";
  t.createdBy = fullUser();
  // Two lines, so that their number and order are checked along with their content.
  t.orderedProducts = QList<OrderedProduct>{fullLine(kBigId + 10), fullLine(kBigId + 11)};
  t.receivedAmount = -240;
  t.returnAmount = 5;
  t.totalAmount = -240;
  // Not the sum of the lines' quantities, which are -3 each. The identity holds only while the
  // stored figure is copied and not worked out again from the lines.
  t.totalOrderedProduct = -2;
  t.createdAt = kCreated;
  t.updatedAt = kUpdated;
  t.customerId = kBigId + 3;
  t.saleType = SaleType::wholesale;
  t.receiptNumber = "R-1";
  t.invoiceNumber = "F-1";
  t.invoiceIssuedAt = kUpdated;
  // Written as four flat keys after invoiceIssuedAt and not as a nested object.
  t.actor = kActor;
  t.kind = "return";
  t.sourceTransactionId = kBigId - 5;
  t.sourceReceiptNumber = "R-0";
  expectRoundTrip<Transaction, TransactionModel>(
      t,
      "id paymentMethod customerName description createdById createdBy orderedProducts receivedAmount returnAmount "
      "totalAmount totalOrderedProduct createdAt updatedAt customerId saleType receiptNumber invoiceNumber "
      "invoiceIssuedAt userId userName deviceId deviceName kind sourceTransactionId sourceReceiptNumber");

  // Without actor and nested parts: no actor keys, and the row form has only columns.
  Transaction bare = t;
  // Removing the actor takes its four keys out of the map, as the shorter list below shows.
  bare.actor.reset();
  // Unlike the actor, a missing profile and a missing list keep their keys. They must read back as
  // missing, since an empty profile or an empty list would not compare equal.
  bare.createdBy.reset();
  bare.orderedProducts.reset();
  expectRoundTrip<Transaction, TransactionModel>(
      bare,
      "id paymentMethod customerName description createdById createdBy orderedProducts receivedAmount returnAmount "
      "totalAmount totalOrderedProduct createdAt updatedAt customerId saleType receiptNumber invoiceNumber "
      "invoiceIssuedAt kind sourceTransactionId sourceReceiptNumber");
  // Uses t and not bare: there the nested parts are filled, so their absence is the work of
  // transactionColumns.
  EXPECT_FALSE(transactionColumns(TransactionModel::fromEntity(t).toMap()).contains("orderedProducts"));
  EXPECT_FALSE(transactionColumns(TransactionModel::fromEntity(t).toMap()).contains("createdBy"));
}

TEST(RoundTrip, CustomerSide) {
  // The values are given by position and many neighbours are strings, so each has its own text to
  // reveal a shifted field.
  expectRoundTrip<Customer, CustomerModel>(
      Customer{kBigId, "store-1", "Ali", "0550", "Rue", "notes", "a@b", PriceLevel::semiWholesale, "RC", "NIF", "NIS",
               "AI", kCreated, kUpdated},
      "id createdById name phone address notes email priceLevel rc nif nis ai createdAt updatedAt");
  // A negative balance, in a row that has no id of its own besides customerId.
  expectRoundTrip<CustomerAccount, CustomerAccountModel>(CustomerAccount{kBigId, -1500, kUpdated},
                                                         "customerId currentBalance updatedAt");
  expectRoundTrip<AccountMovement, AccountMovementModel>(
      AccountMovement{kBigId, kBigId + 1, 300, "credit", kBigId + 2, "cash", "store-1", "paid", kCreated, kUpdated,
                      kActor},
      "id customerId amount type transactionId paymentMethod createdById notes createdAt updatedAt userId userName "
      "deviceId deviceName");
  // The missing transaction and notes still write their keys, so the list equals the one above. An
  // actor with only a device name also writes all four keys and must come back as an actor with
  // three empty parts, not as no actor.
  expectRoundTrip<AccountMovement, AccountMovementModel>(
      AccountMovement{kBigId, kBigId + 1, 300, "debit", std::nullopt, "account", "store-1", std::nullopt, kCreated,
                      kUpdated, ActorStamp{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Till")}},
      "id customerId amount type transactionId paymentMethod createdById notes createdAt updatedAt userId userName "
      "deviceId deviceName");
}

TEST(RoundTrip, CategoryAndSupplier) {
  // The colour is 4279312947, above the signed 32-bit maximum of 2147483647; held in a 32-bit int
  // it would come back negative.
  expectRoundTrip<Category, CategoryModel>(Category{kBigId, "store-1", "Boissons", 0xFF112233LL, kCreated, kUpdated},
                                           "id createdById name color createdAt updatedAt");
  // Here the order is nif, nis, rc, ai, while a customer has rc, nif, nis, ai; the values follow
  // each type's own order.
  expectRoundTrip<Supplier, SupplierModel>(
      Supplier{kBigId, "store-1", "Sarl X", "0550", "Zone", "NIF", "NIS", "RC", "AI", "n", "x@y", kCreated, kUpdated},
      "id createdById name phone address nif nis rc ai notes email createdAt updatedAt");
}

TEST(RoundTrip, PurchaseRowAndDocument) {
  Purchase p;
  p.id = kBigId;
  p.createdById = "store-1";
  p.kind = "return";
  p.sourcePurchaseId = kBigId - 1;
  p.sourcePurchaseNumber = "A-1";
  p.purchaseNumber = "A-2";
  p.supplierName = "Sarl X";
  p.supplierInvoice = "INV 9";
  // Zero is a real amount here and has to come back as zero.
  p.paidAmount = 0;
  p.paymentMethod = "bank";
  p.notes = "broken";
  p.totalAmount = 1500;
  p.totalQuantity = 12;
  // The quotes in the first name must survive being escaped in JSON. The second line has no last
  // value, which must stay missing and not turn into 0.
  p.lines = {PurchaseLine{kBigId + 7, "Lait \"1L\"", 10, 120, 2, 12, 110},
             PurchaseLine{kBigId + 8, "Pain", 2, 150, 0, 2, std::nullopt}};
  p.createdAt = kCreated;
  p.updatedAt = kUpdated;
  p.actor = kActor;
  const char* cols =
      "id createdById kind sourcePurchaseId sourcePurchaseNumber purchaseNumber supplierName supplierInvoice "
      "paidAmount paymentMethod notes totalAmount totalQuantity itemsJson createdAt updatedAt userId userName "
      "deviceId deviceName";
  // Row and document forms differ in one key, itemsJson against items, and PurchaseModel::fromMap
  // has to read the lines from either.
  expectRoundTrip<Purchase, PurchaseModel>(p, cols);
  expectRoundTrip<Purchase, PurchaseModel>(
      p,
      "id createdById kind sourcePurchaseId sourcePurchaseNumber purchaseNumber supplierName supplierInvoice "
      "paidAmount paymentMethod notes totalAmount totalQuantity items createdAt updatedAt userId userName deviceId "
      "deviceName",
      &PurchaseModel::toDocument);
}

TEST(RoundTrip, CashAndExpenses) {
  expectRoundTrip<Expense, ExpenseModel>(
      Expense{kBigId, "store-1", 2000, "ownerDraw", "Loyer", "March", kCreated, kUpdated, kActor},
      "id createdById amount kind category notes createdAt updatedAt userId userName deviceId deviceName");
  // A cash count's updatedAt is not in the entity: it is written as the createdAt.
  expectRoundTrip<CashCount, CashCountModel>(
      CashCount{kBigId, "store-1", "logout", 15000, 14800, true, "short 200", kActor, kCreated},
      "id createdById kind counted expected auto notes userId userName deviceId deviceName createdAt updatedAt");
  // Without an actor the four actor keys are gone, and "uploaded" follows after the table's own
  // columns. Only the keys are compared here, not the flag's value.
  EXPECT_EQ(
      CashCountModel::fromEntity(CashCount{kBigId, "s", "manual", 1, 1, false, std::nullopt, std::nullopt, kCreated})
          .toMapWithUploaded(true)
          .keys(),
      keysOf("id createdById kind counted expected auto notes createdAt updatedAt uploaded"));
}

TEST(RoundTrip, InventoryAndStock) {
  InventoryCount c;
  c.id = kBigId;
  c.createdById = "store-1";
  c.number = "INV-3";
  c.scope = "categories";
  // Ids inside a list need the same exactness as ids in columns of their own.
  c.scopeIds = {kBigId + 1, kBigId + 2};
  c.opening = true;
  c.status = "approved";
  c.notes = "yearly";
  c.actor = kActor;
  c.approvedByName = "Owner";
  c.approvedAt = kUpdated;
  c.createdAt = kCreated;
  c.updatedAt = kUpdated;
  // No key in the list below carries this count, so a figure other than 0 could not come back from
  // the row.
  c.countedProducts = 0;
  expectRoundTrip<InventoryCount, InventoryCountModel>(
      c,
      "id createdById number scope scopeIds opening status notes userId userName deviceId deviceName approvedByName "
      "approvedAt createdAt updatedAt");

  expectRoundTrip<InventoryLine, InventoryLineModel>(
      InventoryLine{kBigId, "store-1", kBigId + 1, kBigId + 2, "Lait", 10, 9, true, kActor, kCreated, kUpdated},
      "id createdById countId productId productName expected counted recount userId userName deviceId deviceName "
      "createdAt updatedAt");

  StockMovement m;
  m.id = kBigId;
  m.createdById = "store-1";
  m.productId = kBigId + 1;
  m.productName = "Lait";
  m.type = "saleReturn";
  m.quantity = 3;
  m.stockBefore = 7;
  // Agrees with the fields above: 7 before plus 3 returned gives 10.
  m.stockAfter = 10;
  m.refType = "transaction";
  m.refId = kBigId + 5;
  m.refNumber = "R-9";
  m.reason = "return";
  // A stock movement holds the actor's parts as four plain fields and not as an ActorStamp, yet
  // writes them under the same key names.
  m.userId = "luser-1";
  m.userName = "Amine";
  m.deviceId = "device-1";
  m.deviceName = "Till";
  m.createdAt = kCreated;
  expectRoundTrip<StockMovement, StockMovementModel>(
      m,
      "id createdById productId productName type quantity stockBefore stockAfter refType refId refNumber reason "
      "userId userName deviceId deviceName createdAt updatedAt");
  // Called without an argument, the writer sets the flag to 0; the cash count above passes true
  // instead.
  EXPECT_EQ(StockMovementModel::fromEntity(m).toMapWithUploaded().value("uploaded"), QVariant(qint64(0)));
}

// The round trips show that ids come back; this looks at the digits in the text itself. Two ids
// one apart must both appear in full, which numbers written through a double could not give.
TEST(RoundTrip, BigIdsStayExactInJsonText) {
  ProductModel p;
  p.id = kBigId;
  p.createdById = "s";
  p.name = "n";
  p.categoryId = kBigId + 1;
  const QByteArray text = QJsonDocument(p.toMap().toJson()).toJson(QJsonDocument::Compact);
  EXPECT_TRUE(text.contains(QByteArray::number(kBigId)));
  EXPECT_TRUE(text.contains(QByteArray::number(kBigId + 1)));
}
