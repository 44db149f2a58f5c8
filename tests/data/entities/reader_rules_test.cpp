// How lenient or strict each record's reader is: which values fail the read,
// which take defaults, which accept text for numbers.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>
#include <functional>

#include "data/entities/account_movement.h"
#include "data/entities/actor_stamp.h"
#include "data/entities/cash_count.h"
#include "data/entities/category.h"
#include "data/entities/customer.h"
#include "data/entities/customer_account.h"
#include "data/entities/expense.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/local_user.h"
#include "data/entities/ordered_product.h"
#include "data/entities/product.h"
#include "data/entities/purchase.h"
#include "data/entities/purchase_lines_utf8.h"
#include "data/entities/queued_action.h"
#include "data/entities/record_reader.h"
#include "data/entities/stock_movement.h"
#include "data/entities/supplier.h"
#include "data/entities/transaction.h"
#include "data/entities/user.h"
#include "entity_test_support.h"

using namespace pos;
using pos::test::errorText;

namespace {

// Text goes in as a QString decoded from UTF-8, so a case built with it tests how a reader treats
// text, even when that text looks like a number, as in s("120").
QVariant s(const char* text) { return QString::fromUtf8(text); }
// Pins the stored type to a 64-bit integer. The readers tell 5 from 5.0 and from "5", so a bare
// literal of another type could test a different rule than the case name says.
QVariant n(qint64 v) { return QVariant(v); }

// Takes the row by value and returns the changed copy, so calls can be nested and the builders'
// rows stay as they are. A key the row already holds must take the new value: "product id as text"
// relies on that. Passing QVariant() leaves the key present with a null, which is a different
// input from removing it with without().
RowMap with(RowMap base, const QString& key, const QVariant& value) {
  base.insert(key, value);
  return base;
}
// The counterpart of with(): the key is gone altogether rather than null. Some cases need both
// forms, such as a line's imageUrl, which may be null or absent.
RowMap without(RowMap base, const QString& key) {
  base.remove(key);
  return base;
}

// The row builders below give small rows that their readers accept, so a case that changes one key
// fails or passes because of that key alone. A field that becomes required has to be added here
// too, or the cases that expect success fail together.
RowMap productRow() { return {{"id", n(1)}, {"createdById", s("store")}, {"name", s("Milk")}}; }
// Carries no retailPrice, purchasePrice, saleUnit or packSize, which lets the defaults test see
// what the reader fills in. The price of 100 is also what retailPrice falls back to.
RowMap lineRow() {
  return {{"id", n(1)},    {"transactionId", n(2)}, {"productId", n(3)}, {"quantity", n(1)},
          {"stock", n(5)}, {"name", s("Milk")},     {"imageUrl", s("")}, {"price", n(100)}};
}
// The four amounts are present as zeros because a sale's totals are not all optional: a null
// receivedAmount fails the read. The createdBy and orderedProducts keys are left out so that cases
// can add them in good and bad forms.
RowMap transactionRow() {
  return {{"id", n(1)},           {"paymentMethod", s("cash")}, {"createdById", s("store")},  {"receivedAmount", n(0)},
          {"returnAmount", n(0)}, {"totalAmount", n(0)},        {"totalOrderedProduct", n(0)}};
}
RowMap customerRow() { return {{"id", n(1)}, {"createdById", s("store")}, {"name", s("Ali")}}; }
RowMap movementRow() { return {{"id", n(1)}, {"customerId", n(2)}, {"type", s("debit")}, {"createdById", s("store")}}; }
RowMap supplierRow() { return {{"id", n(1)}, {"createdById", s("store")}, {"name", s("Sup")}}; }
RowMap purchaseRow() { return {{"id", n(1)}, {"createdById", s("store")}}; }
RowMap expenseRow() { return {{"id", n(1)}, {"createdById", s("store")}}; }
RowMap cashCountRow() { return {{"id", n(1)}, {"createdById", s("store")}}; }
RowMap countRow() { return {{"id", n(1)}, {"createdById", s("store")}}; }
RowMap invLineRow() { return {{"id", n(1)}, {"createdById", s("store")}, {"countId", n(2)}, {"productId", n(3)}}; }
RowMap stockRow() { return {{"id", n(1)}, {"createdById", s("store")}, {"productId", n(3)}}; }
// Unlike the integer ids of the other rows here, a local user's id is text, and a number in its
// place fails the read.
RowMap localUserRow() { return {{"id", s("luser-1")}, {"storeId", s("store")}, {"username", s("amine")}}; }
RowMap queuedRow() {
  return {{"id", n(1)}, {"repository", s("R")}, {"method", s("m")}, {"param", s("{}")}, {"createdAt", s("t")}};
}

// Wraps a reader so that only success or failure remains. M is deduced from the function pointer,
// and the returned std::function has the same type for each model, which lets readers of different
// models share one table. The lambda captures just the pointer, so copying it into a case is
// cheap.
template <typename M>
std::function<bool(const RowMap&)> ok(Result<M> (*reader)(const RowMap&)) {
  return [reader](const RowMap& m) { return reader(m).isSuccess(); };
}

// One row of the acceptance table: a reader, the map given to it and whether the read should
// succeed. The name is printed when the case fails, so it should state the field and the odd
// value.
struct ReadCase {
  const char* name;
  // Result of ok(), with the model type already erased.
  std::function<bool(const RowMap&)> read;
  RowMap map;
  bool succeeds;
};

}  // namespace

// Table test over the success flag alone; the values that come out of a successful read are
// checked in the later tests.
TEST(RecordReaders, AcceptOrRejectEachKindOfValue) {
  const auto product = ok(&ProductModel::fromMap);
  const auto line = ok(&OrderedProductModel::fromMap);
  const auto sale = ok(&TransactionModel::fromMap);
  const auto customer = ok(&CustomerModel::fromMap);
  const auto account = ok(&CustomerAccountModel::fromMap);
  const auto movement = ok(&AccountMovementModel::fromMap);
  const auto category = ok(&CategoryModel::fromMap);
  const auto supplier = ok(&SupplierModel::fromMap);
  const auto purchase = ok(&PurchaseModel::fromMap);
  const auto expense = ok(&ExpenseModel::fromMap);
  const auto cash = ok(&CashCountModel::fromMap);
  const auto count = ok(&InventoryCountModel::fromMap);
  const auto invLine = ok(&InventoryLineModel::fromMap);
  const auto stock = ok(&StockMovementModel::fromMap);
  const auto user = ok(&UserModel::fromMap);
  const auto localUser = ok(&LocalUser::fromMap);
  const auto queued = ok(&QueuedActionModel::fromMap);

  // Strictness differs by model and by field, so a rule seen in one reader cannot be assumed for
  // the next. A product id "1" fails, while a category id "42" and a cash count id "42" pass and a
  // word fails in both. An inventory count takes 7.9 as its id, but a product refuses a stock of
  // 5.0. A wrong kind may also be tolerated: a numeric expense kind and a worded stock movement
  // quantity still succeed. A sale ignores a createdBy that is no map, yet fails on a map that
  // lacks its id.
  const ReadCase cases[] = {
      {"product minimal", product, productRow(), true},
      {"product stock 5.0", product, with(productRow(), "stock", 5.0), false},
      {"product price as text", product, with(productRow(), "price", s("120")), false},
      {"product id as text", product, with(productRow(), "id", s("1")), false},
      {"product missing name", product, without(productRow(), "name"), false},
      {"product name as number", product, with(productRow(), "name", n(7)), false},
      {"product barcode as number", product, with(productRow(), "barcode", n(7)), false},
      {"product categoryId null", product, with(productRow(), "categoryId", QVariant()), true},
      {"line minimal", line, lineRow(), true},
      {"line missing quantity", line, without(lineRow(), "quantity"), false},
      {"line price as text", line, with(lineRow(), "price", s("100")), false},
      // A pushed or cloud-copied line may carry no picture reference at all.
      {"line imageUrl null", line, with(lineRow(), "imageUrl", QVariant()), true},
      {"line without imageUrl", line, without(lineRow(), "imageUrl"), true},
      {"line imageUrl as number", line, with(lineRow(), "imageUrl", n(7)), false},
      {"line name null", line, with(lineRow(), "name", QVariant()), false},
      {"sale minimal", sale, transactionRow(), true},
      {"sale receivedAmount none", sale, with(transactionRow(), "receivedAmount", QVariant()), false},
      {"sale createdBy not a map is ignored", sale, with(transactionRow(), "createdBy", s("x")), true},
      {"sale createdBy map without id", sale, with(transactionRow(), "createdBy", QVariantMap{{"name", s("a")}}),
       false},
      {"sale orderedProducts not a list", sale, with(transactionRow(), "orderedProducts", s("x")), false},
      {"sale orderedProducts with a bad line", sale,
       with(transactionRow(), "orderedProducts", QVariantList{without(lineRow(), "name").toVariantMap()}), false},
      {"sale sourceTransactionId as text", sale, with(transactionRow(), "sourceTransactionId", s("12")), false},
      {"customer minimal", customer, customerRow(), true},
      {"customer phone as number", customer, with(customerRow(), "phone", n(55)), false},
      {"customer missing createdById", customer, without(customerRow(), "createdById"), false},
      {"account missing customerId", account, RowMap{{"currentBalance", n(5)}}, false},
      {"account minimal", account, RowMap{{"customerId", n(5)}}, true},
      {"movement without type", movement, without(movementRow(), "type"), false},
      {"movement amount null", movement, with(movementRow(), "amount", QVariant()), true},
      {"category id as decimal text", category, RowMap{{"id", s("42")}, {"name", s("a")}}, true},
      {"category id a word", category, RowMap{{"id", s("abc")}, {"name", s("a")}}, false},
      {"category without id", category, RowMap{{"name", s("a")}}, false},
      {"category colour a word", category, RowMap{{"id", n(1)}, {"color", s("blue")}}, false},
      {"supplier missing name", supplier, without(supplierRow(), "name"), false},
      {"supplier notes as number", supplier, with(supplierRow(), "notes", n(1)), false},
      {"purchase itemsJson invalid", purchase, with(purchaseRow(), "itemsJson", s("[{")), false},
      {"purchase itemsJson not a list", purchase, with(purchaseRow(), "itemsJson", s("{\"a\":1}")), true},
      {"purchase line without productId", purchase, with(purchaseRow(), "itemsJson", s("[{\"name\":\"x\"}]")), false},
      {"purchase line quantity fraction", purchase,
       with(purchaseRow(), "itemsJson", s("[{\"productId\":1,\"quantity\":2.5}]")), false},
      {"purchase line not an object", purchase, with(purchaseRow(), "itemsJson", s("[1]")), false},
      {"expense amount as text", expense, with(expenseRow(), "amount", s("5")), false},
      {"expense kind as number", expense, with(expenseRow(), "kind", n(3)), true},
      {"cash count id as text", cash, with(cashCountRow(), "id", s("42")), true},
      {"cash count without id", cash, without(cashCountRow(), "id"), false},
      {"cash count id a word", cash, with(cashCountRow(), "id", s("x")), false},
      {"cash count createdById as number", cash, with(cashCountRow(), "createdById", n(1)), false},
      {"inventory count id 7.9", count, with(countRow(), "id", 7.9), true},
      {"inventory count without id", count, without(countRow(), "id"), false},
      {"inventory line without countId", invLine, without(invLineRow(), "countId"), false},
      {"inventory line countId as text", invLine, with(invLineRow(), "countId", s("2")), true},
      {"stock movement reason as number", stock, with(stockRow(), "reason", n(1)), false},
      {"stock movement without productId", stock, without(stockRow(), "productId"), false},
      {"stock movement quantity a word", stock, with(stockRow(), "quantity", s("x")), true},
      {"user id as number", user, RowMap{{"id", n(5)}}, false},
      {"user without id", user, RowMap{{"email", s("a@b")}}, false},
      {"user text field holding a number", user, RowMap{{"id", s("u")}, {"storeName", n(5)}}, false},
      {"user flags and rate of any kind", user,
       RowMap{{"id", s("u")}, {"receiptShowBadges", s("yes")}, {"invoiceVatRate", s("x")}, {"invoiceStampMax", 2.5}},
       true},
      {"local user id as number", localUser, with(localUserRow(), "id", n(1)), false},
      {"local user displayName as number", localUser, with(localUserRow(), "displayName", n(1)), false},
      {"queued action id as text", queued, with(queuedRow(), "id", s("1")), false},
      {"queued action without param", queued, without(queuedRow(), "param"), false},
  };
  // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
  for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.map), c.succeeds) << c.name;
}

// Checks the error itself: its category and, in its message, the record and field joined by a dot.
TEST(RecordReaders, FailureNamesTheFieldAndKind) {
  // 5.0 is a whole number but is stored as a real, and stock wants an integer. The kind is
  // therefore wrongType, not a rounding or a default.
  const auto r = ProductModel::fromMap(with(productRow(), "stock", 5.0));
  // error() is read next, so the test stops here if the read succeeded.
  ASSERT_FALSE(r.isSuccess());
  EXPECT_TRUE(r.error().is(RecordError::wrongType));
  EXPECT_EQ(r.error().message, "Product.stock");
  const auto missing = ProductModel::fromMap(without(productRow(), "name"));
  EXPECT_TRUE(missing.error().is(RecordError::missingField));
  // Broken itemsJson has a category of its own, apart from missing and wrong-typed fields.
  const auto json = PurchaseModel::fromMap(with(purchaseRow(), "itemsJson", s("not json")));
  EXPECT_TRUE(json.error().is(RecordError::invalidJson));
  // A bad nested line keeps the line's own error.
  const auto nested = TransactionModel::fromMap(
      with(transactionRow(), "orderedProducts", QVariantList{without(lineRow(), "name").toVariantMap()}));
  EXPECT_EQ(nested.error().message, "OrderedProduct.name");
}

// Covers values that are absent or null where the reader does not fail. Most defaults are zero or
// empty, but a quantity, a pack size and several names have defaults with a meaning, and those are
// the ones to watch when a reader changes.
TEST(RecordReaders, MissingOptionalValuesTakeTheirDefaults) {
  // Three keys are present but null, while averageCost, semiWholesalePrice and retailUnit are
  // absent. Both forms must end in the default.
  const ProductModel p =
      ProductModel::fromMap(
          with(with(with(productRow(), "sold", QVariant()), "wholesaleQuantity", QVariant()), "barcode2", QVariant()))
          .data();
  EXPECT_EQ(p.sold, 0);
  EXPECT_EQ(p.averageCost, 0);
  EXPECT_EQ(p.semiWholesalePrice, 0);
  // The default is 1, not the 0 that the other missing numbers take.
  EXPECT_EQ(p.wholesaleQuantity, 1);
  EXPECT_EQ(p.barcode2, "");
  EXPECT_EQ(p.retailUnit, "");
  // No category is an empty optional, so it stays apart from a category whose id is 0.
  EXPECT_FALSE(p.categoryId.has_value());

  const OrderedProductModel l = OrderedProductModel::fromMap(lineRow()).data();
  EXPECT_EQ(l.purchasePrice, 0);
  EXPECT_EQ(l.retailPrice, 100);  // its own price
  EXPECT_EQ(l.wholesalePrice, 0);
  EXPECT_EQ(l.saleUnit, "unit");
  EXPECT_EQ(l.packSize, 1);
  // An explicit retailPrice wins over the fallback: 120 is kept although the row's price is 100.
  EXPECT_EQ(OrderedProductModel::fromMap(with(lineRow(), "retailPrice", n(120))).data().retailPrice, 120);
  EXPECT_EQ(OrderedProductModel::fromMap(with(lineRow(), "imageUrl", QVariant())).data().imageUrl, "")
      << "no picture";

  // A real with no fraction is accepted here: 12.0 reads as 12. Text such as "12" fails the same
  // field in the acceptance table, and a product's stock refuses even 5.0.
  const TransactionModel t = TransactionModel::fromMap(with(transactionRow(), "sourceTransactionId", 12.0)).data();
  EXPECT_EQ(t.saleType, "retail");
  EXPECT_EQ(t.kind, "sale");
  EXPECT_EQ(t.sourceTransactionId, 12);
  EXPECT_FALSE(t.createdBy.has_value());
  // A sale read without the key reports no list at all, which a caller can tell from a sale with
  // an empty list.
  EXPECT_FALSE(t.orderedProducts.has_value());

  EXPECT_EQ(CustomerModel::fromMap(customerRow()).data().priceLevel, "retail");
  EXPECT_EQ(CustomerAccountModel::fromMap(RowMap{{"customerId", n(1)}}).data().currentBalance, 0);
  EXPECT_EQ(AccountMovementModel::fromMap(with(movementRow(), "amount", QVariant())).data().amount, 0);
  // The default colour is larger than 2147483647, so it does not fit a signed 32-bit integer. The
  // field and the literal both have to be 64-bit.
  EXPECT_EQ(CategoryModel::fromMap(RowMap{{"id", n(1)}}).data().color, 4284513675LL);
  // Decimal text is converted, so the colour may arrive as digits; a word such as "blue" fails the
  // read instead of taking the default.
  EXPECT_EQ(CategoryModel::fromMap(RowMap{{"id", n(1)}, {"color", s("4284513675")}}).data().color, 4284513675LL);

  // Totals fall back to 0, but paidAmount stays empty: an amount that was not recorded is kept
  // apart from a payment of nothing.
  const PurchaseModel pu = PurchaseModel::fromMap(purchaseRow()).data();
  EXPECT_EQ(pu.kind, "purchase");
  EXPECT_EQ(pu.totalAmount, 0);
  EXPECT_EQ(pu.totalQuantity, 0);
  EXPECT_TRUE(pu.lines.isEmpty());
  EXPECT_FALSE(pu.paidAmount.has_value());

  const StockMovementModel sm = StockMovementModel::fromMap(with(stockRow(), "stockBefore", QVariant())).data();
  EXPECT_EQ(sm.type, "manual");
  EXPECT_EQ(sm.quantity, 0);
  EXPECT_FALSE(sm.stockBefore.has_value());  // absent, not 0

  // A scope made only of blanks counts as missing and becomes "all". Compare the cash count's kind
  // below, where an empty text is kept.
  const InventoryCountModel ic = InventoryCountModel::fromMap(with(countRow(), "scope", s("   "))).data();
  EXPECT_EQ(ic.scope, "all");
  EXPECT_EQ(ic.status, "open");
  EXPECT_TRUE(ic.scopeIds.isEmpty());
  EXPECT_EQ(ic.countedProducts, 0);
  // The reader takes countedProducts from the row when it is there, even though the model does not
  // write it back.
  EXPECT_EQ(InventoryCountModel::fromMap(with(countRow(), "countedProducts", n(5))).data().countedProducts, 5);

  // Null gives "manual", but the empty text checked next is a value and stays empty. Only the null
  // is replaced here, not the empty text.
  const CashCountModel cc = CashCountModel::fromMap(with(cashCountRow(), "kind", QVariant())).data();
  EXPECT_EQ(cc.kind, "manual");
  EXPECT_EQ(CashCountModel::fromMap(with(cashCountRow(), "kind", s(""))).data().kind, "");
}

// The store profile reader is lenient about flags, rates and some texts: odd values become a
// default or a converted value instead of failing the read. Each case pairs one stored value with
// a check on the resulting model.
TEST(RecordReaders, StoreProfileFlagsRatesAndTexts) {
  struct Case {
    const char* name;
    RowMap map;
    // A predicate on the read model, so a case can test a flag, a number, a text or the entity
    // built from the model.
    std::function<bool(const UserModel&)> check;
  };
  // The id alone is enough for a profile to be read, so the cases that pass base unchanged show
  // the defaults.
  const RowMap base{{"id", s("store")}};
  // The default belongs to the flag: a missing invoiceShowSaleDate is true, a missing
  // cashCountOnLogin is false. The texts "1" and "true" count as true, while "yes" is false. A
  // rate must be a number as a whole: "19" and 19.0 give 19, but "19%" gives 0 rather than 19. A
  // numeric invoiceStampMax turns into its text. The authProvider name is matched with its exact
  // case, and that happens when User::fromModel builds the entity, so the read itself does not
  // fail.
  const Case cases[] = {
      {"invoiceShowSaleDate missing reads true", base, [](const UserModel& u) { return u.invoiceShowSaleDate; }},
      {"invoiceShowSaleDate null reads true", with(base, "invoiceShowSaleDate", QVariant()),
       [](const UserModel& u) { return u.invoiceShowSaleDate; }},
      {"invoiceShowSaleDate 0 reads false", with(base, "invoiceShowSaleDate", n(0)),
       [](const UserModel& u) { return !u.invoiceShowSaleDate; }},
      {"cashCountOnLogin missing reads false", base, [](const UserModel& u) { return !u.cashCountOnLogin; }},
      {"receiptShowBadges \"1\"", with(base, "receiptShowBadges", s("1")),
       [](const UserModel& u) { return u.receiptShowBadges; }},
      {"receiptShowBadges \"true\"", with(base, "receiptShowBadges", s("true")),
       [](const UserModel& u) { return u.receiptShowBadges; }},
      {"receiptShowBadges \"yes\"", with(base, "receiptShowBadges", s("yes")),
       [](const UserModel& u) { return !u.receiptShowBadges; }},
      {"invoiceVatRate \"19\"", with(base, "invoiceVatRate", s("19")),
       [](const UserModel& u) { return u.invoiceVatRate == 19; }},
      {"invoiceVatRate 19.0", with(base, "invoiceVatRate", 19.0),
       [](const UserModel& u) { return u.invoiceVatRate == 19; }},
      {"invoiceVatRate \"19%\"", with(base, "invoiceVatRate", s("19%")),
       [](const UserModel& u) { return u.invoiceVatRate == 0; }},
      {"invoiceStampMax 2500 reads its text", with(base, "invoiceStampMax", n(2500)),
       [](const UserModel& u) { return u.invoiceStampMax == QStringLiteral("2500"); }},
      {"authProvider google", with(base, "authProvider", s("google")),
       [](const UserModel& u) { return User::fromModel(u).authProvider == AuthProvider::google; }},
      {"authProvider Google is none", with(base, "authProvider", s("Google")),
       [](const UserModel& u) { return !User::fromModel(u).authProvider.has_value(); }},
  };
  for (const Case& c : cases) {
    const auto r = UserModel::fromMap(c.map);
    // data() needs a successful read. On failure the test stops and prints the reader's error
    // after the case name.
    ASSERT_TRUE(r.isSuccess()) << c.name << errorText(r).toStdString();
    EXPECT_TRUE(c.check(r.data())) << c.name;
  }
}

// Role, active flag and permissions each have a fallback, and the fallbacks matter because they
// decide what a local user may do.
TEST(RecordReaders, LocalUserRoleActiveAndPermissions) {
  struct Case {
    QVariant role;
    QVariant isActive;
    LocalUserRole wantRole;
    bool wantActive;
  };
  // The role matches by exact name, so "Owner" and "x" both drop to cashier, the lesser role. A
  // null isActive means active, 1 means active, and 0 and 2 do not: the value is compared with 1,
  // not tested for being nonzero.
  const Case cases[] = {
      {s("owner"), n(1), LocalUserRole::owner, true},         {s("Owner"), n(1), LocalUserRole::cashier, true},
      {QVariant(), QVariant(), LocalUserRole::cashier, true}, {s("cashier"), n(0), LocalUserRole::cashier, false},
      {s("x"), n(2), LocalUserRole::cashier, false},
  };
  for (const Case& c : cases) {
    // Both keys are written for each case, so a QVariant() here tests a null value, not an absent
    // key.
    const LocalUser u = LocalUser::fromMap(with(with(localUserRow(), "role", c.role), "isActive", c.isActive)).data();
    EXPECT_EQ(u.role, c.wantRole) << c.role.toString().toStdString();
    EXPECT_EQ(u.isActive, c.wantActive) << c.isActive.toString().toStdString();
  }
  // Without a permissions value the user may still sell. Selling is held by default and has to be
  // taken away explicitly.
  EXPECT_EQ(LocalUser::fromMap(localUserRow()).data().permissions, LocalPermissions{LocalPermission::sell});
  // Entries are split at commas and trimmed. In " viewReports , noSell " the first adds
  // viewReports and the second removes the implied sell, which leaves viewReports alone.
  EXPECT_EQ(LocalUser::fromMap(with(localUserRow(), "permissions", s(" viewReports , noSell "))).data().permissions,
            LocalPermissions{LocalPermission::viewReports});
  // Names are case-sensitive and an unknown one is skipped, so "ViewReports" adds nothing and just
  // the implied sell remains.
  EXPECT_EQ(decodePermissions(QStringLiteral("ViewReports")), LocalPermissions{LocalPermission::sell});
  EXPECT_EQ(decodePermissions(QStringLiteral("noSell")), LocalPermissions{});
  // The encoding mirrors the implied sell: an empty set has to be written as "noSell", because an
  // empty text would be decoded as a user who may sell.
  EXPECT_EQ(encodePermissions({}), "noSell");
  // The sell permission by itself is the default and needs no text.
  EXPECT_EQ(encodePermissions({LocalPermission::sell}), "");
  // The names come out in a fixed order, not in the order given to the set, and noSell is added at
  // the end because sell is not among them.
  EXPECT_EQ(encodePermissions({LocalPermission::returnSale, LocalPermission::editPrices}),
            "editPrices,returnSale,noSell");
  // begin() and end() come from two separate calls, so allLocalPermissions() has to return the
  // same container both times.
  LocalPermissions all(allLocalPermissions().begin(), allLocalPermissions().end());
  // A permission added to the list without a name that both functions know would break this round
  // trip.
  EXPECT_EQ(decodePermissions(encodePermissions(all)), all);
  // A display name of blanks is no name: the label falls back to the username, "amine" in
  // localUserRow().
  LocalUser blank = LocalUser::fromMap(with(localUserRow(), "displayName", s("  "))).data();
  EXPECT_EQ(blank.displayLabel(), "amine");
}

// A stamp exists only if at least one of its texts has something other than blanks. Otherwise
// fromMap gives nothing, which is not an error of the surrounding record.
TEST(RecordReaders, ActorStampNeedsOneNonBlankText) {
  EXPECT_FALSE(ActorStamp::fromMap(RowMap{{"userId", s("")}, {"userName", s("  ")}, {"deviceId", QVariant()}}));
  // A number is not text, so it does not count and is not converted to "5".
  EXPECT_FALSE(ActorStamp::fromMap(RowMap{{"userId", n(5)}}));
  const auto onlyDevice = ActorStamp::fromMap(RowMap{{"deviceName", s(" Till 1 ")}});
  ASSERT_TRUE(onlyDevice);
  // Blanks are looked at only to decide whether the text counts; the stored value keeps them, here
  // on both sides of "Till 1".
  EXPECT_EQ(*onlyDevice, (ActorStamp{std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" Till 1 ")}));

  // A blank actor is not written back as keys.
  const TransactionModel t =
      TransactionModel::fromMap(with(with(transactionRow(), "userId", s(" ")), "deviceName", s(""))).data();
  // The userId is a blank and the deviceName is empty, so neither makes an actor.
  EXPECT_FALSE(t.actor);
  EXPECT_FALSE(t.toMap().contains("userId"));
  // These rows had no actor keys to begin with, and writing them back must not introduce any.
  const AccountMovementModel m = AccountMovementModel::fromMap(movementRow()).data();
  EXPECT_FALSE(m.toMap().contains("userId"));
  EXPECT_FALSE(ExpenseModel::fromMap(expenseRow()).data().toMap().contains("deviceName"));
}

// The name lookups are case-sensitive and do not fail: a name that matches nothing gives the
// first-level choice, unit for a sale unit and retail for a sale type or price level.
TEST(RecordReaders, EnumerationsByExactName) {
  EXPECT_EQ(saleUnitFromName("pack"), SaleUnit::pack);
  EXPECT_EQ(saleUnitFromName("Pack"), SaleUnit::unit);
  EXPECT_EQ(saleTypeFromName("wholesale"), SaleType::wholesale);
  EXPECT_EQ(saleTypeFromName("WHOLESALE"), SaleType::retail);
  EXPECT_EQ(priceLevelFromName("semiWholesale"), PriceLevel::semiWholesale);
  // A level that names no value reads as retail and is written back as retail.
  const Customer c =
      Customer::fromModel(CustomerModel::fromMap(with(customerRow(), "priceLevel", s("WHOLESALE"))).data());
  // The original text is lost once the row has passed through the entity: "WHOLESALE" is read as
  // retail, and saving the customer stores "retail".
  EXPECT_EQ(c.priceLevel, PriceLevel::retail);
  EXPECT_EQ(CustomerModel::fromEntity(c).toMap().value("priceLevel"), "retail");
}

// Follows a sale line from row to model to entity and back to a row, and checks what the writer
// corrects, leaves out and fills in.
TEST(RecordReaders, SaleLineWriting) {
  // The retail price is set to 120, apart from the price of 100, so the line holds a distinct
  // value that the written row must still leave out.
  OrderedProduct line =
      OrderedProduct::fromModel(OrderedProductModel::fromMap(with(lineRow(), "retailPrice", n(120))).data());
  // A pack of 0 units is not written as such; the row gets 1, the same value that a missing
  // packSize reads as.
  line.packSize = 0;
  line.wholesalePrice = 90;
  const RowMap written = OrderedProductModel::fromEntity(line).toMap();
  EXPECT_EQ(written.value("packSize").toLongLong(), 1);
  // The retailPrice and wholesalePrice live only in the entity for the time of the sale. The
  // written row has neither key, although both values are set on the line.
  EXPECT_FALSE(written.contains("retailPrice"));
  EXPECT_FALSE(written.contains("wholesalePrice"));
  // Compares the whole key list, so a key added to or dropped from toMap() fails here until this
  // list is changed as well.
  EXPECT_EQ(written.keys(), pos::test::keysOf("id transactionId productId quantity stock name imageUrl price "
                                              "purchasePrice saleUnit packSize createdAt updatedAt"));

  // A line that was never saved gets its id, its transaction id and its times during the
  // conversion.
  OrderedProduct fresh;
  fresh.productId = 3;
  const OrderedProductModel m = OrderedProductModel::fromEntity(fresh);
  EXPECT_NE(m.id, 0);
  EXPECT_NE(m.transactionId, 0);
  // Two ids are made in one conversion, so the generator may not hand out the same value for calls
  // that follow each other at once.
  EXPECT_NE(m.id, m.transactionId);
  EXPECT_TRUE(m.createdAt && m.updatedAt);
}

// A purchase's lines may come from a decoded items list or from JSON text in itemsJson. This test
// fixes which source wins, when a bad text falls back and when it fails, and then checks the text
// that is written.
TEST(RecordReaders, PurchaseLinesFromItemsAndItemsJson) {
  const QVariantList items{QVariantMap{{"productId", n(1)}, {"name", s("from items")}}};
  const RowMap doc = with(purchaseRow(), "items", items);
  // value(0) returns a default line if the list is empty, so a lost line shows up as a wrong name
  // and not as an access out of range.
  EXPECT_EQ(PurchaseModel::fromMap(doc).data().lines.value(0).name, "from items");
  // itemsJson holding a list wins over items.
  const RowMap both = with(doc, "itemsJson", s("[{\"productId\":2,\"name\":\"from json\",\"quantity\":3}]"));
  const PurchaseModel m = PurchaseModel::fromMap(both).data();
  // Indexing follows, so the size has to be right before going on. A size of 1 also shows that the
  // two sources are not joined.
  ASSERT_EQ(m.lines.size(), 1);
  EXPECT_EQ(m.lines[0].productId, 2);
  EXPECT_EQ(m.lines[0].name, "from json");
  EXPECT_EQ(m.lines[0].quantity, 3);
  // A JSON value that is not a list leaves the items' lines.
  EXPECT_EQ(PurchaseModel::fromMap(with(doc, "itemsJson", s("5"))).data().lines.value(0).name, "from items");
  // An empty JSON list and a null both mean no lines here, since this row has no items to fall
  // back on.
  EXPECT_TRUE(PurchaseModel::fromMap(with(purchaseRow(), "itemsJson", s("[]"))).data().lines.isEmpty());
  EXPECT_TRUE(PurchaseModel::fromMap(with(purchaseRow(), "itemsJson", QVariant())).data().lines.isEmpty());
  // Invalid JSON fails even when items are present.
  EXPECT_FALSE(PurchaseModel::fromMap(with(doc, "itemsJson", s("[{\"productId\":"))).isSuccess());

  PurchaseModel written = m;
  // The values are product id, name, quantity, purchase cost, stock before, stock after and
  // original cost. The first name holds a quote, a backslash and a letter outside ASCII, and the
  // two original costs separate none from 0.
  written.lines = {PurchaseLineModel{7, QStringLiteral("Say \"hi\" \\ é"), 2, 150, 0, 2, std::nullopt},
                   PurchaseLineModel{8, QStringLiteral("b"), 1, 10, 5, 6, 0}};
  // The text is compared byte for byte: fixed key order, no blanks, quotes and backslashes
  // escaped, and é left as it is. The originalCost key is left out when there is none but written
  // when it is 0, as in the second line.
  EXPECT_EQ(written.itemsJson(),
            "[{\"productId\":7,\"name\":\"Say \\\"hi\\\" \\\\ é\",\"quantity\":2,\"purchaseCost\":150,"
            "\"stockBefore\":0,\"stockAfter\":2},"
            "{\"productId\":8,\"name\":\"b\",\"quantity\":1,\"purchaseCost\":10,\"stockBefore\":5,\"stockAfter\":6,"
            "\"originalCost\":0}]");
  // withItems() returns a changed copy: only the lines are replaced here, and the id stays that of
  // the purchase it was made from.
  PurchaseModel payment = written.withItems({});
  EXPECT_EQ(payment.itemsJson(), "[]");
  EXPECT_EQ(payment.id, written.id);

  // An update writes just these columns. The id, the kind and createdById are not among them, so
  // an update map cannot change them.
  EXPECT_EQ(written.toUpdateMap().keys(),
            pos::test::keysOf("itemsJson totalAmount totalQuantity paidAmount paymentMethod notes updatedAt"));
}

// These readers turn odd numbers into something usable where a product would refuse them. The
// price is that a bad value reads as 0, so it cannot be told from a stored 0 afterwards.
TEST(RecordReaders, LenientIntegersOfCountsAndMovements) {
  struct Case {
    QVariant stored;
    qint64 want;
  };
  // Decimal text is parsed and a fraction is cut off, not rounded: 1500.7 gives 1500. A boolean is
  // not counted as 1; true gives 0, like a word or a null.
  const Case counted[] = {{s("1500"), 1500}, {1500.7, 1500}, {s("word"), 0}, {QVariant(), 0}, {QVariant(true), 0}};
  for (const Case& c : counted)
    EXPECT_EQ(CashCountModel::fromMap(with(cashCountRow(), "counted", c.stored)).data().counted, c.want)
        << c.stored.toString().toStdString();
  // The same lenient conversion is used for the id, and the result is a real integer, not the
  // text.
  EXPECT_EQ(CashCountModel::fromMap(with(cashCountRow(), "id", s("42"))).data().id, 42);

  // This flag is stricter than the profile flags above: only the number 1 and a true boolean set
  // it. The text "1", which turns receiptShowBadges on, leaves it off.
  const struct {
    QVariant stored;
    bool want;
  } autoCases[] = {{n(1), true}, {QVariant(true), true}, {s("1"), false}, {n(2), false}, {QVariant(), false}};
  for (const auto& c : autoCases)
    EXPECT_EQ(CashCountModel::fromMap(with(cashCountRow(), "auto", c.stored)).data().isAuto, c.want)
        << c.stored.toString().toStdString();
  // Notes of blanks are dropped when read and are written back as a null, not as the blanks.
  const CashCountModel blankNotes = CashCountModel::fromMap(with(cashCountRow(), "notes", s("   "))).data();
  EXPECT_FALSE(blankNotes.notes);
  EXPECT_TRUE(blankNotes.toMap().value("notes").isNull());
  // A flag read from a boolean goes out as the integer 1, the form the row uses.
  EXPECT_EQ(CashCountModel::fromMap(with(cashCountRow(), "auto", QVariant(true))).data().toMap().value("auto"),
            QVariant(qint64(1)));

  // A kind that is null or not known becomes "withdraw", and the match is case-sensitive, so
  // "Deposit" does too. Code that adds a kind has to teach it to the reader, or its rows turn into
  // withdrawals.
  const struct {
    const char* kind;
    QVariant stored;
    const char* want;
  } kinds[] = {{"null", QVariant(), "withdraw"},
               {"other", s("refund"), "withdraw"},
               {"ownerDraw", s("ownerDraw"), "ownerDraw"},
               {"deposit", s("deposit"), "deposit"},
               {"case", s("Deposit"), "withdraw"}};
  for (const auto& k : kinds)
    EXPECT_EQ(ExpenseModel::fromMap(with(expenseRow(), "kind", k.stored)).data().kind, k.want) << k.kind;
}

// The scope ids are read leniently from either JSON text or a list, and written back as JSON text.
TEST(RecordReaders, InventoryScopeIds) {
  struct Case {
    const char* name;
    QVariant stored;
    QList<qint64> want;
  };
  // In [3,"7","x",4.9] the 3 is kept, "7" is converted, "x" is skipped and 4.9 is cut to 4, giving
  // 3, 7, 4. Text that does not parse, an object, a bare number or a null gives an empty list and
  // the read still succeeds, whereas a purchase fails on an itemsJson that does not parse.
  const Case cases[] = {
      {"json text", s("[3,\"7\",\"x\",4.9]"), {3, 7, 4}},
      {"list", QVariantList{n(3), s("7"), s("x"), 4.9}, {3, 7, 4}},
      {"not json", s("[3,"), {}},
      {"null", QVariant(), {}},
      {"json object", s("{\"a\":1}"), {}},
      {"a number", n(3), {}},
  };
  for (const Case& c : cases) {
    const InventoryCountModel m = InventoryCountModel::fromMap(with(countRow(), "scopeIds", c.stored)).data();
    EXPECT_EQ(m.scopeIds, c.want) << c.name;
  }
  const InventoryCountModel m =
      InventoryCountModel::fromMap(with(countRow(), "scopeIds", s("[3, \"7\", \"x\", 4.9]"))).data();
  // What is written is the list as it was read: the skipped "x" does not return, 4.9 stays 4, "7"
  // is now a number and the blanks are gone.
  EXPECT_EQ(m.toMap().value("scopeIds"), "[3,7,4]");

  // countedProducts is kept in the entity, dropped on the way back.
  InventoryCount e =
      InventoryCount::fromModel(InventoryCountModel::fromMap(with(countRow(), "countedProducts", n(5))).data());
  EXPECT_EQ(e.countedProducts, 5);
  // The way back through fromEntity resets the number, and the next check shows that its key is
  // missing from the row.
  const InventoryCountModel back = InventoryCountModel::fromEntity(e);
  EXPECT_EQ(back.countedProducts, 0);
  EXPECT_FALSE(back.toMap().contains("countedProducts"));
  // The uploaded flag is not a field of the model; it is given at the time of writing and stored
  // as an integer.
  EXPECT_EQ(back.toMapWithUploaded(true).value("uploaded"), QVariant(qint64(1)));

  // A boolean is accepted when reading the opening flag, and the row written from it holds 1.
  EXPECT_TRUE(InventoryCountModel::fromMap(with(countRow(), "opening", QVariant(true))).data().opening);
  EXPECT_EQ(InventoryCountModel::fromMap(with(countRow(), "opening", QVariant(true))).data().toMap().value("opening"),
            QVariant(qint64(1)));
}

// An entity built in memory has no id or times. fromEntity() supplies them, so each conversion of
// such an entity stands for a new record and should be done once per record.
TEST(RecordReaders, NewRecordsGetIdsAndTimes) {
  Customer c;
  c.createdById = "store";
  c.name = "Ali";
  const CustomerModel cm = CustomerModel::fromEntity(c);
  EXPECT_GT(cm.id, 0);
  // The two times are dereferenced below, so both must be present first.
  ASSERT_TRUE(cm.createdAt && cm.updatedAt);
  // A new record must have the same time twice. Reading the clock separately for each field could
  // give values that differ.
  EXPECT_EQ(*cm.createdAt, *cm.updatedAt);

  StockMovement sm;
  sm.createdById = "store";
  sm.productId = 1;
  const StockMovementModel smm = StockMovementModel::fromEntity(sm);
  EXPECT_GT(smm.id, 0);
  ASSERT_TRUE(smm.createdAt);
  EXPECT_EQ(smm.createdAt, smm.updatedAt);

  // An account movement's id is the caller's; only the times are filled.
  AccountMovement am;
  am.id = 77;
  // An id of 77 has to survive the conversion unchanged.
  const AccountMovementModel amm = AccountMovementModel::fromEntity(am);
  EXPECT_EQ(amm.id, 77);
  EXPECT_EQ(amm.createdAt, amm.updatedAt);

  Category cat;
  cat.color = 1;
  const CategoryModel catm = CategoryModel::fromEntity(cat);
  EXPECT_GT(catm.id, 0);
  EXPECT_TRUE(catm.createdAt && catm.updatedAt);

  // Even an entity with nothing set converts: it gets an id, and its sold count starts at 0.
  Product p;
  const ProductModel pm = ProductModel::fromEntity(p);
  EXPECT_GT(pm.id, 0);
  EXPECT_EQ(pm.sold, 0);
}

// Entities are plain values: a copy equals its source until one of the two is changed, and the
// change does not reach the other.
TEST(RecordReaders, CopiesKeepWhatTheyDoNotChange) {
  User u =
      User::fromModel(UserModel::fromMap(RowMap{{"id", s("s")}, {"createdAt", s("2024-01-01T10:00:00.000")}}).data());
  User copy = u;
  EXPECT_EQ(copy, u);
  // Changes one field so that the next two checks can show that equality notices it and that
  // createdAt was carried over.
  copy.storeName = "Shop";
  EXPECT_NE(copy, u);
  EXPECT_EQ(copy.createdAt, u.createdAt);

  // An invoice number that is none or only blanks counts as not having one, so callers can use
  // hasInvoiceNumber() without trimming the text first.
  Transaction t;
  EXPECT_FALSE(t.hasInvoiceNumber());
  t.invoiceNumber = "   ";
  EXPECT_FALSE(t.hasInvoiceNumber());
  t.invoiceNumber = "F-1";
  EXPECT_TRUE(t.hasInvoiceNumber());
}

// Queries are trimmed and compared without regard to case, and they match anywhere in the text.
TEST(RecordReaders, SearchRules) {
  Purchase p;
  p.supplierName = "ABC Trading";
  EXPECT_TRUE(purchaseMatchesText(p, "  abc "));
  // This purchase has no supplier name, so the match can only come from the name of its line.
  Purchase byLine;
  byLine.lines = {PurchaseLine{1, QStringLiteral("Big Abc box"), 1, 1, 0, 1, std::nullopt}};
  EXPECT_TRUE(purchaseMatchesText(byLine, "abc"));
  EXPECT_FALSE(purchaseMatchesText(Purchase{}, "abc"));
  // The query " ALI" loses its blank and is found inside a name that begins with an accented
  // capital.
  EXPECT_TRUE(nameMatchesQuery("Épicerie Ali", " ALI"));
  EXPECT_FALSE(nameMatchesQuery("Omar", "ali"));
}

// The lines read with their names left in the bytes, each name decoded:
// what the decoding reader gives, a missing name null as there.
namespace {
// Runs both byte readers on the same input, rebuilds a decoded line from each in-place line and
// compares the two. An ASSERT in here leaves only this function; the calling test goes on with its
// next step.
void expectInPlaceLinesAsDecoded(const QByteArray& bytes, const char* what) {
  const auto decoded = readPlainPurchaseLinesUtf8(bytes);
  const auto inPlace = readPlainPurchaseLinesInPlaceUtf8(bytes);
  // Both readers must take or decline the same input, and only then can the results be compared.
  ASSERT_EQ(inPlace.has_value(), decoded.has_value()) << what;
  // Declined by both: there are no lines to look at.
  if (!decoded) return;
  ASSERT_EQ(inPlace->size(), decoded->size()) << what;
  for (qsizetype i = 0; i < decoded->size(); ++i) {
    const PurchaseLineModel& d = (*decoded)[i];
    const PurchaseLineUtf8& l = (*inPlace)[i];
    // name() turns the stored bytes into a QString here; the numbers are copied as they are. The
    // order has to match the fields of PurchaseLineModel, since a swap of two integers would
    // compile.
    const PurchaseLineModel asModel{l.productId, l.name(), l.quantity, l.purchaseCost, l.stockBefore, l.stockAfter,
                                    l.originalCost};
    EXPECT_EQ(asModel, d) << what << " line " << i;
    // Needed besides the comparison above, because a null QString and an empty one compare equal.
    EXPECT_EQ(asModel.name.isNull(), d.name.isNull()) << what << " line " << i;
  }
}
}  // namespace

// The straight reading of itemsJson gives exactly what the JSON decoder and
// the line reader give, and takes only the plain form; everything else is left
// to the decoder (which also names what is wrong).
TEST(RecordReaders, PlainPurchaseLinesReadAsTheDecoderReadsThem) {
  // The reference result: the general JSON decoder followed by the line reader. It gives nothing
  // if the text does not parse, is not a list, has an element that is not an object or has a line
  // that its reader refuses.
  const auto decoded = [](const QString& text) -> std::optional<QList<PurchaseLineModel>> {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // A text that fails to parse gives a null document, which is not an array either, so one test
    // covers both.
    if (!doc.isArray()) return std::nullopt;
    QList<PurchaseLineModel> lines;
    for (const QJsonValue& v : doc.array()) {
      if (!v.isObject()) return std::nullopt;
      auto line = PurchaseLineModel::fromMap(RowMap::fromJson(v.toObject()));
      if (line.isFailure()) return std::nullopt;
      lines << line.data();
    }
    return lines;
  };
  PurchaseModel written;
  // 2^53 + 1 is the first positive integer that a double cannot hold, and the next two ids would
  // both round to 1800000000000000000. A number that passed through a double on the way would
  // therefore show up as a wrong or repeated id. The lines also vary a negative quantity, a
  // missing original cost and a null name.
  written.lines = {PurchaseLineModel{(qint64(1) << 53) + 1, QStringLiteral("حليب نيدو 400غ"), -2, 150, 3, 1, 140},
                   PurchaseLineModel{1800000000000000001, QStringLiteral("b"), 1, 10, 5, 6, std::nullopt},
                   PurchaseLineModel{1800000000000000002, QString(), 0, 0, 0, 0, std::nullopt}};
  struct Case {
    const char* what;
    QString text;
    // Says whether the straight reader takes the text, not whether the text is valid: an escaped
    // name is good JSON and is still left to the decoder.
    bool plain;
  };
  // The limits are exact: 9223372036854775807, the largest 64-bit value, is read, and one more is
  // declined. Numbers must be plain integers, so 1.0, 1e2, -0 and 01 are all declined. Keys may
  // come in any order and blanks are allowed between tokens, but an unknown or repeated key or a
  // missing productId declines the whole list. The last cases start with the keys in the order
  // itemsJson() writes them and then stop, go wrong or add a blank, so a quick path for that order
  // must give the same answers.
  const QList<Case> cases = {
      {"as this program writes it", written.itemsJson(), true},
      {"empty list", QStringLiteral("[]"), true},
      {"blanks and any key order", QStringLiteral(" [ {\"name\" : \"x\",\n\"productId\":9223372036854775807} ]\t"),
       true},
      {"a large negative number", QStringLiteral("[{\"productId\":-9223372036854775807,\"quantity\":-1}]"), true},
      {"escaped text", QStringLiteral("[{\"productId\":1,\"name\":\"a\\\"b\"}]"), false},
      {"fraction", QStringLiteral("[{\"productId\":1,\"quantity\":1.0}]"), false},
      {"exponent", QStringLiteral("[{\"productId\":1e2}]"), false},
      {"minus zero", QStringLiteral("[{\"productId\":-0}]"), false},
      {"leading zero", QStringLiteral("[{\"productId\":01}]"), false},
      {"beyond 64 bits", QStringLiteral("[{\"productId\":9223372036854775808}]"), false},
      {"null name", QStringLiteral("[{\"productId\":1,\"name\":null}]"), false},
      {"number as name", QStringLiteral("[{\"productId\":1,\"name\":5}]"), false},
      {"text as quantity", QStringLiteral("[{\"productId\":1,\"quantity\":\"5\"}]"), false},
      {"unknown key", QStringLiteral("[{\"productId\":1,\"colour\":\"red\"}]"), false},
      {"key twice", QStringLiteral("[{\"productId\":1,\"productId\":2}]"), false},
      {"no productId", QStringLiteral("[{\"name\":\"x\"}]"), false},
      {"empty object", QStringLiteral("[{}]"), false},
      {"not an object", QStringLiteral("[1]"), false},
      {"trailing text", QStringLiteral("[{\"productId\":1}] x"), false},
      {"trailing comma", QStringLiteral("[{\"productId\":1},]"), false},
      {"cut short", QStringLiteral("[{\"productId\":1"), false},
      {"not a list", QStringLiteral("{\"productId\":1}"), false},
      {"empty text", QString(), false},
      {"written keys stopping early", QStringLiteral("[{\"productId\":1,\"name\":\"x\",\"quantity\":2}]"), true},
      {"written keys, then another", QStringLiteral("[{\"productId\":1,\"name\":\"x\",\"quantity\":2,\"colour\":1}]"),
       false},
      {"written keys, then one twice",
       QStringLiteral("[{\"productId\":1,\"name\":\"x\",\"quantity\":2,\"purchaseCost\":3,\"stockBefore\":4,"
                      "\"stockAfter\":5,\"originalCost\":6,\"name\":\"y\"}]"),
       false},
      {"written keys with a blank",
       QStringLiteral("[{\"productId\": 7,\"name\":\"x\",\"quantity\":2,\"purchaseCost\":3,\"stockBefore\":4,"
                      "\"stockAfter\":5}]"),
       true},
  };
  for (const Case& c : cases) {
    // An empty result means "not in the plain form" and carries no error.
    const auto plain = readPlainPurchaseLines(c.text);
    EXPECT_EQ(plain.has_value(), c.plain) << c.what;
    if (plain) {
      // decoded() may be empty, and then this comparison fails, so a text the straight reader
      // takes but the decoder refuses is caught too.
      EXPECT_EQ(*plain, decoded(c.text)) << c.what;
    }
    // The same straight from the stored bytes, in both forms.
    const QByteArray bytes = c.text.toUtf8();
    // Compares the optionals themselves, so two declined reads agree and one declined read against
    // a list does not.
    EXPECT_EQ(readPlainPurchaseLinesUtf8(bytes), plain) << c.what;
    expectInPlaceLinesAsDecoded(bytes, c.what);
    const auto entities = readPlainPurchaseEntityLinesUtf8(bytes);
    // Stops the test on a mismatch, because the comparison below calls value() on the text form's
    // result and expects it to be there.
    ASSERT_EQ(entities.has_value(), c.plain) << c.what;
    if (entities) {
      EXPECT_EQ(*entities, readPlainPurchaseEntityLines(c.text).value()) << c.what;
    }
    // Through the row reader the result is the decoder's either way.
    const auto row = PurchaseModel::fromMap(with(purchaseRow(), "itemsJson", QVariant(c.text)));
    // Compares only where both sides have lines. The escaped name shows why this is needed: the
    // straight reader declines it, so the row reader has to get a"b by way of the decoder.
    if (const auto reference = decoded(c.text); reference && row.isSuccess()) {
      EXPECT_EQ(row.data().lines, *reference) << c.what;
    }
  }
  // Writing and reading back gives the same lines, ids above 2^53 included.
  EXPECT_EQ(readPlainPurchaseLines(written.itemsJson()).value(), written.lines);
}

// Stored bytes that are no clean UTF-8 read from the bytes as they read from
// the text QString::fromUtf8 makes of them, or are left to the decoder by both.
TEST(RecordReaders, PlainPurchaseLinesFromOddBytesReadAsFromTheirText) {
  // The head and tail keep the rest of the line in plain written form, so in most cases the bytes
  // of the name are the one thing that can change the outcome. The name is open at the end of head
  // and closed by the quote that starts tail.
  const QByteArray head = "[{\"productId\":1,\"name\":\"";
  const QByteArray tail = "\",\"quantity\":2,\"purchaseCost\":3,\"stockBefore\":0,\"stockAfter\":2}]";
  // There is no expected result in a case: the reference is what the text reader makes of the same
  // bytes after conversion.
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // Some literals are split, as in "\xff" "cd", because a hex escape runs on over the following
  // hex digits and would swallow the c and d. The zero byte needs an explicit length of 3, since
  // the array would otherwise end at the zero.
  const QList<Case> cases = {
      {"a byte that is never UTF-8", head + "ab\xff" "cd" + tail},
      {"a sequence cut before the quote", head + "ab\xd8" + tail},
      {"a three-byte sequence cut before the quote", head + "\xe2\x82" + tail},
      {"a quote written the long way", head + "a\xc0\xa2" "b" + tail},
      {"a lone continuation byte", head + "\x80" + tail},
      {"an encoded surrogate", head + "\xed\xa0\x80" + tail},
      {"a four-byte character", head + "\xf0\x9f\x8d\x9e" + tail},
      {"Arabic", head + QStringLiteral("حليب").toUtf8() + tail},
      {"a zero byte", head + QByteArray("a\0b", 3) + tail},
      {"a byte order mark first (fromUtf8 drops it)", "\xef\xbb\xbf" + head + "x" + tail},
      {"a name of byte order marks", head + "\xef\xbb\xbf\xef\xbb\xbf" + tail},
      {"a name starting with one", head + "\xef\xbb\xbf" "a" + tail},
      {"a no-break space between keys", "[{\"productId\":1,\xc2\xa0\"quantity\":2}]"},
  };
  for (const Case& c : cases) {
    // fromUtf8 replaces malformed sequences with the replacement character, so reading the bytes
    // directly must either give that same name or decline along with the text reader.
    const QString text = QString::fromUtf8(c.bytes);
    EXPECT_EQ(readPlainPurchaseLinesUtf8(c.bytes), readPlainPurchaseLines(text)) << c.what;
    expectInPlaceLinesAsDecoded(c.bytes, c.what);
    // The entity form is held to the same rule as the model form.
    EXPECT_EQ(readPlainPurchaseEntityLinesUtf8(c.bytes), readPlainPurchaseEntityLines(text)) << c.what;
  }
}

// The list takes each read purchase by moving it: every field arrives as the
// copying form gives it.
TEST(RecordReaders, APurchaseMovedFromItsModelIsTheCopiedOne) {
  // The fields are set to values that differ from their defaults, so one that the moving form
  // forgets makes the comparison fail. A field added to the model should be set here as well.
  PurchaseModel m;
  m.id = (qint64(1) << 53) + 1;
  m.createdById = QStringLiteral("owner");
  m.kind = QStringLiteral("return");
  // Too large for a double to hold exactly, like the id above, so a conversion through a real
  // number would be noticed.
  m.sourcePurchaseId = 1800000000000000001;
  m.sourcePurchaseNumber = QStringLiteral("A-1");
  m.purchaseNumber = QStringLiteral("A-2");
  m.supplierName = QStringLiteral("مورد");
  m.supplierInvoice = QStringLiteral("F7");
  m.paidAmount = 40;
  m.paymentMethod = QStringLiteral("bank");
  m.notes = QStringLiteral("n");
  m.totalAmount = 100;
  m.totalQuantity = 3;
  // One line with an original cost and one without, so both states of the optional are carried
  // over.
  m.lines = {PurchaseLineModel{7, QStringLiteral("a"), 2, 30, 5, 3, 25},
             PurchaseLineModel{8, QStringLiteral("b"), 1, 40, 1, 0, std::nullopt}};
  m.createdAt = QStringLiteral("2025-01-02T03:04:05.006");
  m.updatedAt = QStringLiteral("2025-01-03T03:04:05.006");
  m.actor = ActorStamp{QStringLiteral("u"), QStringLiteral("Sara"), QStringLiteral("d"), QStringLiteral("PC-1")};
  // Passing m by name selects the copying form and leaves m intact for the next step.
  const Purchase copied = Purchase::fromModel(m);
  // PurchaseModel(m) makes a temporary, which selects the moving form. The temporary is what gets
  // emptied, not m.
  EXPECT_EQ(Purchase::fromModel(PurchaseModel(m)), copied);
  // The comparison above would also hold if both forms lost the lines, so the count and a value
  // are checked directly.
  EXPECT_EQ(copied.lines.size(), 2);
  EXPECT_EQ(copied.lines[0].originalCost, 25);
}

// A typed null (as a driver or a codec gives an SQL NULL) is none like an
// invalid value; an empty text and a zero are values.
TEST(RecordReaders, TypedNullsAreNoneAndEmptyValuesAreNot) {
  // QVariant(QMetaType) builds a null that still knows its type: it is valid, so a test of
  // isValid() alone would take it for a value. A QString() wrapped in a variant is the opposite
  // case: the text inside is null, but the variant holds a value and must not count as none.
  const struct {
    const char* what;
    QVariant value;
    bool none;
  } cases[] = {
      {"invalid", QVariant(), true},
      {"null text", QVariant(QMetaType::fromType<QString>()), true},
      {"null integer", QVariant(QMetaType::fromType<qlonglong>()), true},
      {"null real", QVariant(QMetaType::fromType<double>()), true},
      {"nullptr", QVariant::fromValue(nullptr), true},
      {"empty text", QVariant(QString()), false},
      {"text", QVariant(QStringLiteral("x")), false},
      {"zero", QVariant(qlonglong(0)), false},
      {"integer", QVariant(qlonglong(-7)), false},
      {"real", QVariant(1.5), false},
  };
  for (const auto& c : cases) {
    // Adds the case name to the failure message for this pass of the loop.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isNone(c.value), c.none);
  }
  // A required text or integer that holds a typed null is missing.
  const auto text = ProductModel::fromMap(with(productRow(), "name", QVariant(QMetaType::fromType<QString>())));
  // The error is read next. The kind must be missingField and not wrongType, even though the
  // variant's type is the right one for the name.
  ASSERT_FALSE(text.isSuccess());
  EXPECT_TRUE(text.error().is(RecordError::missingField));
  EXPECT_EQ(text.error().message, "Product.name");
  // The id follows the same rule as the name: a null of integer type does not pass as the number
  // 0.
  const auto id = ProductModel::fromMap(with(productRow(), "id", QVariant(QMetaType::fromType<qlonglong>())));
  ASSERT_FALSE(id.isSuccess());
  EXPECT_TRUE(id.error().is(RecordError::missingField));
}
