// The host's decision on a pushed batch, without a store file: each case is a
// request as a device sends it (through JSON text), what the store holds, and
// the steps, the rows sent back and the rows refused for what they hold.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <functional>
#include <limits>

#include "data/row_keys.h"
#include "sync/lan/push_plan.h"
#include "lan/sync/wire_row_check.h"

namespace pos::test::push_plan_cases {
namespace {

const QString kStore = QStringLiteral("store-1");
// The host's clock stands still at 10:30, so every shift of a device's time can be worked out by
// hand.
const QDateTime kHostNow(QDate(2026, 3, 2), QTime(10, 30));

// One entry of the device's change list. For a Product, delta1 is added to stock and delta2 to
// sold, as the cases below show; a delete needs no matching entry in the rows.
QJsonObject change(qint64 seq, const QString& table, const QString& key, const QString& op = QStringLiteral("upsert"),
                   qint64 d1 = 0, qint64 d2 = 0) {
  return QJsonObject{{QStringLiteral("seq"), seq},    {QStringLiteral("tableName"), table},
                     {QStringLiteral("rowKey"), key}, {QStringLiteral("op"), op},
                     {QStringLiteral("delta1"), d1},  {QStringLiteral("delta2"), d2}};
}

// Stock and sold are 99, far from the 10 and 4 of storedProduct, so an update that copied the
// device's counters instead of adding the deltas would show at once. The price of 250 differs from
// the stored 200 for the same reason.
QJsonObject product(qint64 id, const QString& name, const QString& updatedAt, qint64 price = 250) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("createdById"), kStore},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("price"), price},
                     {QStringLiteral("stock"), 99},
                     {QStringLiteral("sold"), 99},
                     {QStringLiteral("updatedAt"), updatedAt}};
}

QJsonObject localUser(const QString& id, const QString& username, const QString& role) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("storeId"), kStore},
                     {QStringLiteral("username"), username},
                     {QStringLiteral("role"), role},
                     {QStringLiteral("isActive"), 1}};
}

// The host's side of a product, in the value types the plan is compared with: whole numbers as
// qlonglong. Its stock of 10 and sold count of 4 are the starting points for the sums worked out
// in the cases.
RowMap storedProduct(qint64 id, const QString& updatedAt) {
  return RowMap{{QStringLiteral("id"), qlonglong(id)},           {QStringLiteral("createdById"), kStore},
                {QStringLiteral("name"), QStringLiteral("Tea")}, {QStringLiteral("price"), qlonglong(200)},
                {QStringLiteral("stock"), qlonglong(10)},        {QStringLiteral("sold"), qlonglong(4)},
                {QStringLiteral("updatedAt"), updatedAt}};
}

QSet<QString> names(std::initializer_list<const char*> list) {
  QSet<QString> out;
  for (const char* n : list) out.insert(QString::fromLatin1(n));
  return out;
}

// A sale as a till writes it: every value the history reads.
QJsonObject saleRow(qint64 id) {
  // The cases insert this sale beside a row that is refused, so it must be whole by itself: a
  // value missing here could get the sale refused too and hide what the case is about.
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("paymentMethod"), QStringLiteral("cash")},
                     {QStringLiteral("createdById"), kStore},
                     {QStringLiteral("receivedAmount"), 100},
                     {QStringLiteral("returnAmount"), 0},
                     {QStringLiteral("totalAmount"), 100},
                     {QStringLiteral("totalOrderedProduct"), 1}};
}

// The least a plan needs to know of the store: the last acknowledged number and the columns of
// each table. No rows are stored, no owners known, no column is marked as integer and no defaults
// are given; a case adds what it needs through its store function. A table without an entry in
// columns, such as "Nope", counts as unknown.
PushFacts baseFacts() {
  PushFacts f;
  // Changes numbered 10 or lower are already done, which is why the cases start at 11.
  f.lastPushSeq = 10;
  f.columns.insert(QStringLiteral("Product"),
                   names({"id", "createdById", "name", "price", "stock", "sold", "updatedAt"}));
  // With what the history reads of a sale and its lines.
  f.columns.insert(QStringLiteral("Transaction"),
                   names({"id", "paymentMethod", "createdById", "receivedAmount", "returnAmount", "totalAmount",
                          "totalOrderedProduct", "updatedAt"}));
  f.columns.insert(QStringLiteral("OrderedProduct"), names({"id", "transactionId", "productId", "quantity", "stock",
                                                            "name", "imageUrl", "price"}));
  f.columns.insert(QStringLiteral("LocalUser"), names({"id", "storeId", "username", "role", "isActive"}));
  f.columns.insert(QStringLiteral("User"), names({"id", "storeName"}));
  f.columns.insert(QStringLiteral("DeviceLog"), names({"id", "storeId", "action"}));
  f.columns.insert(QStringLiteral("Customer"), names({"id", "createdById", "name"}));
  return f;
}

// The switch has no default, so a compiler can warn when a new kind is added; the empty return is
// for a value outside the enum.
QString kindName(PushStep::Kind kind) {
  switch (kind) {
    case PushStep::Kind::remove: return QStringLiteral("remove");
    case PushStep::Kind::insert: return QStringLiteral("insert");
    case PushStep::Kind::update: return QStringLiteral("update");
  }
  return {};
}

// "kind Table|key" per step, in order.
QStringList stepsOf(const PushPlan& plan) {
  QStringList out;
  for (const PushStep& s : plan.steps) out << kindName(s.kind) + QLatin1Char(' ') + s.table + QLatin1Char('|') + s.key;
  return out;
}

// Also checks, as a side effect, that each refusal says in words what was wrong, so every test
// that lists refusals covers the detail text as well.
QStringList refusedOf(const PushPlan& plan) {
  QStringList out;
  for (const PushRefusal& r : plan.refused) {
    out << SyncDataException::kindName(r.kind) + QLatin1Char(' ') + r.table + QLatin1Char('|') + r.key;
    EXPECT_FALSE(r.detail.isEmpty()) << out.last().toStdString();
  }
  return out;
}

// Keeps the order of the plan, so a comparison with the expected list checks the order in which
// rows go back and not just which ones.
QStringList sentBack(const PushPlan& plan) {
  QStringList out;
  for (const auto& [table, key] : plan.sendBack) out << table + QLatin1Char('|') + key;
  return out;
}

// One push and what must come of it. Expected lists left out are empty and are still compared, so
// a case that names no steps claims that nothing is written. Cases are built with designated
// initializers, which C++ accepts only in the order of declaration: a new field must be placed
// with that in mind.
struct Case {
  const char* name = "";
  QJsonArray changes = {};
  QJsonObject rows = {};
  // Changes the base facts before planning. The default does nothing but is a real function,
  // because calling an empty std::function throws.
  std::function<void(PushFacts&)> store = [](PushFacts&) {};
  bool permit = false;
  // Positive means the device's clock is slow, negative that it is fast. With 600000, a row
  // stamped 09:55 counts as 10:05 on the host; with -600000, one stamped 10:05 counts as 09:55 and
  // loses to a stored 10:00.
  qint64 deviceBehindMs = 0;  // the device's clock against the host's
  QStringList steps = {};
  QStringList back = {};
  QStringList refused = {};  // "kind Table|key"
  // Checks that the lists can't express, such as written values, log entries or the acknowledged
  // number. It runs last, after the lists were compared with non-fatal checks, so it must not
  // count on a step being there.
  std::function<void(const PushPlan&)> more = [](const PushPlan&) {};
};

// The body goes through JSON text, as it crosses the wire.
PushPlan planOf(const Case& c) {
  QJsonObject body{{QStringLiteral("changes"), c.changes}, {QStringLiteral("rows"), c.rows}};
  // The clock is sent only when it differs, so the cases with zero also cover a body that has no
  // clock member. For a device ten minutes behind the text says 10:20 while the host has 10:30.
  if (c.deviceBehindMs != 0) body.insert(QStringLiteral("clock"), timestampText(kHostNow.addMSecs(-c.deviceBehindMs)));
  // Writing and parsing the text matters: numbers arrive as the parser makes them, not as the test
  // built them, which is what the cases with very large ids rely on.
  const QJsonObject wire = QJsonDocument::fromJson(QJsonDocument(body).toJson(QJsonDocument::Compact)).object();
  const auto request = decodePushBody(wire, kHostNow);
  // A case whose body does not decode is a mistake in the case; the exception ends the test as
  // failed instead of planning from an empty request.
  if (!request) throw std::logic_error("body not decoded");
  PushFacts facts = baseFacts();
  // Runs on a fresh copy of the base facts, so nothing a case stores can reach the next one.
  c.store(facts);
  return planPush(*request, facts, PushContext{kStore, c.permit});
}

// The "Table|id" form used both for the members of the pushed rows object and for the keys of the
// stored facts; the two must agree for the plan to find the held row.
QString rowKey(const QString& table, qint64 id) { return table + QLatin1Char('|') + QString::number(id); }

// A pushed row with one column set or left out.
QJsonObject with(QJsonObject row, const char* column, const QJsonValue& value) {
  // Works on a copy, so the row passed in can be used again. A default QJsonValue is null and
  // stays in the object as a null member, unlike without(), which takes the member away; the host
  // treats the two differently.
  row.insert(QString::fromLatin1(column), value);
  return row;
}
QJsonObject without(QJsonObject row, const char* column) {
  row.remove(QString::fromLatin1(column));
  return row;
}

TEST(PushPlan, DecidesEachRowByTheHostsRules) {
  // 9007199254740993, the first whole number a double cannot hold: passing through one would give
  // 9007199254740992.
  const qint64 beyondDouble = (qint64(1) << 53) + 1;
  const qint64 first = generateRowId();
  // Made by adding one, not by a second call, so the two ids are neighbours for certain and any
  // rounding would make them collide.
  const qint64 next = first + 1;  // ids made in one millisecond follow each other
  const QString at10 = QStringLiteral("2026-03-02T10:00:00.000");
  auto storesProduct = [](qint64 id, const QString& updatedAt) {
    // Captures by value because the returned function runs after this call has ended, when
    // references to the parameters would dangle.
    return [=](PushFacts& f) { f.stored.insert(rowKey(QStringLiteral("Product"), id), storedProduct(id, updatedAt)); };
  };
  // Builds a check that the plan's one step sets this name, which tells whether the pushed columns
  // or the held ones won.
  auto setName = [](const QVariant& name) {
    return [=](const PushPlan& plan) {
      ASSERT_EQ(plan.steps.size(), 1);
      EXPECT_EQ(plan.steps.first().values.value(QStringLiteral("name")), name);
    };
  };

  // Each case is a whole push on its own facts. The cases go through permits and deletes, then
  // which edit wins, then ids and keys, and end with rows refused or left alone. Three outcomes
  // must be kept apart: a row sent back appears in back, a row refused for its content in refused,
  // and a row of another store or without its sale in neither.
  const QList<Case> cases{
      {.name = "DeviceLog is never taken from a device, even with the permit",
       .changes = {change(11, QStringLiteral("DeviceLog"), QStringLiteral("7"))},
       .rows = {{QStringLiteral("DeviceLog|7"),
                 QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("storeId"), kStore}}}},
       .permit = true,
       .back = {QStringLiteral("DeviceLog|7")}},
      {.name = "a user without the owner's permit goes back",
       .changes = {change(11, QStringLiteral("LocalUser"), QStringLiteral("u2"))},
       .rows = {{QStringLiteral("LocalUser|u2"),
                 localUser(QStringLiteral("u2"), QStringLiteral("sam"), QStringLiteral("seller"))}},
       .back = {QStringLiteral("LocalUser|u2")}},
      {.name = "a user with the permit is written and audited",
       .changes = {change(11, QStringLiteral("LocalUser"), QStringLiteral("u2"))},
       .rows = {{QStringLiteral("LocalUser|u2"),
                 localUser(QStringLiteral("u2"), QStringLiteral("sam"), QStringLiteral("seller"))}},
       .permit = true,
       .steps = {QStringLiteral("insert LocalUser|u2")},
       .more =
           [](const PushPlan& plan) {
             // The size is asserted first because first() on an empty list is not allowed.
             ASSERT_EQ(plan.steps.first().logs.size(), 1);
             EXPECT_EQ(plan.steps.first().logs.first().action, QStringLiteral("ownerEdit"));
           }},
      {.name = "a username the store has under another id goes back",
       .changes = {change(11, QStringLiteral("LocalUser"), QStringLiteral("u2"))},
       .rows = {{QStringLiteral("LocalUser|u2"),
                 localUser(QStringLiteral("u2"), QStringLiteral("sam"), QStringLiteral("seller"))}},
       .store =
           [](PushFacts& f) {
             // The store knows "sam" as u1 while the device pushes it as u2. The permit is given,
             // so the clash of names is the one thing that can send the row back.
             f.usernameHolders.insert(usernameKey(kStore, QStringLiteral("sam")), QStringList{QStringLiteral("u1")});
           },
       .permit = true,
       .back = {QStringLiteral("LocalUser|u2")}},
      {.name = "sales, sale lines and the store are never deleted; the owner neither",
       .changes = {change(11, QStringLiteral("Transaction"), QStringLiteral("5"), QStringLiteral("delete")),
                   change(12, QStringLiteral("OrderedProduct"), QStringLiteral("6"), QStringLiteral("delete")),
                   change(13, QStringLiteral("User"), kStore, QStringLiteral("delete")),
                   change(14, QStringLiteral("LocalUser"), QStringLiteral("u1"), QStringLiteral("delete"))},
       .store =
           [](PushFacts& f) {
             // The role is read from the stored row, since a delete brings no row along. The
             // permit is given here too: even with it the owner stays. The expected rows do not
             // come back in the order pushed: the sale line, at 12, stands before its sale, at 11,
             // and the user before the store.
             f.stored.insert(QStringLiteral("LocalUser|u1"), RowMap{{QStringLiteral("id"), QStringLiteral("u1")},
                                                                    {QStringLiteral("storeId"), kStore},
                                                                    {QStringLiteral("role"), QStringLiteral("owner")}});
           },
       .permit = true,
       .back = {QStringLiteral("OrderedProduct|6"), QStringLiteral("Transaction|5"), QStringLiteral("LocalUser|u1"),
                QStringLiteral("User|") + kStore}},
      {.name = "a customer of the store is deleted and logged",
       .changes = {change(11, QStringLiteral("Customer"), QStringLiteral("3"), QStringLiteral("delete"))},
       .store =
           [](PushFacts& f) {
             // The stored row shows that the customer belongs to this store. The push carries only
             // the key, so ownership can come from nowhere else.
             f.stored.insert(QStringLiteral("Customer|3"), RowMap{{QStringLiteral("id"), qlonglong(3)},
                                                                  {QStringLiteral("createdById"), kStore},
                                                                  {QStringLiteral("name"), QStringLiteral("Ali")}});
           },
       .steps = {QStringLiteral("remove Customer|3")},
       .more = [](const PushPlan& plan) { EXPECT_TRUE(plan.steps.first().logDeleted); }},
      {.name = "newer wins",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Product|1"),
                 product(1, QStringLiteral("Green tea"), QStringLiteral("2026-03-02T10:05:00.000"))}},
       .store = storesProduct(1, at10),
       .steps = {QStringLiteral("update Product|1")},
       .more = setName(QStringLiteral("Green tea"))},
      {.name = "older loses its columns, its counted sales still add",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), -2, 2)},
       .rows = {{QStringLiteral("Product|1"),
                 product(1, QStringLiteral("Old tea"), QStringLiteral("2026-03-02T09:55:00.000"))}},
       .store = storesProduct(1, at10),
       .steps = {QStringLiteral("update Product|1")},
       .more =
           [](const PushPlan& plan) {
             // The row is stamped 09:55 against a stored 10:00, so name, price and time are
             // dropped. The deltas of -2 and 2 count all the same: stock 10 - 2 = 8 and sold 4 + 2
             // = 6. Without this, sales made on a device with an old copy of the product would be
             // lost.
             const RowMap& set = plan.steps.first().values;
             EXPECT_EQ(set.keys(), (QStringList{QStringLiteral("stock"), QStringLiteral("sold")}));
             EXPECT_EQ(set.value(QStringLiteral("stock")), QVariant(qlonglong(8)));
             EXPECT_EQ(set.value(QStringLiteral("sold")), QVariant(qlonglong(6)));
           }},
      {.name = "equal times take the pushed row",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Same time"), at10)}},
       .store = storesProduct(1, at10),
       .steps = {QStringLiteral("update Product|1")},
       .more = setName(QStringLiteral("Same time"))},
      {.name = "a device ten minutes behind: its older-looking edit is the newer one",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Product|1"),
                 product(1, QStringLiteral("Late clock"), QStringLiteral("2026-03-02T09:55:00.000"))}},
       .store = storesProduct(1, at10),
       .deviceBehindMs = 600000,
       .steps = {QStringLiteral("update Product|1")},
       .more =
           [](const PushPlan& plan) {
             // 09:55 plus the ten minutes is 10:05, later than the stored 10:00. The moved time is
             // also what gets written, so later comparisons are between times on the host's clock.
             EXPECT_EQ(plan.steps.first().values.value(QStringLiteral("updatedAt")),
                       QVariant(QStringLiteral("2026-03-02T10:05:00.000")));
           }},
      {.name = "a device ten minutes ahead: its newer-looking edit is the older one",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Product|1"),
                 product(1, QStringLiteral("Fast clock"), QStringLiteral("2026-03-02T10:05:00.000"))}},
       .store = storesProduct(1, at10),
       .deviceBehindMs = -600000,
       .steps = {QStringLiteral("update Product|1")},
       .more = [](const PushPlan& plan) { EXPECT_FALSE(plan.steps.first().values.contains(QStringLiteral("name"))); }},
      {.name = "an id and a price beyond 2^53 stay whole",
       .changes = {change(11, QStringLiteral("Product"), QString::number(beyondDouble))},
       .rows = {{rowKey(QStringLiteral("Product"), beyondDouble),
                 product(beyondDouble, QStringLiteral("Big"), at10, beyondDouble)}},
       .steps = {QStringLiteral("insert ") + rowKey(QStringLiteral("Product"), beyondDouble)},
       .more =
           [=](const PushPlan& plan) {
             // The steps list checks the key as text; this checks the values, which must still be
             // whole numbers and not a double that was rounded by one.
             const RowMap& row = plan.steps.first().values;
             EXPECT_EQ(row.value(QStringLiteral("id")), QVariant(qlonglong(beyondDouble)));
             EXPECT_EQ(row.value(QStringLiteral("price")), QVariant(qlonglong(beyondDouble)));
           }},
      {.name = "a sale and its line with consecutive generated ids",
       .changes = {change(11, QStringLiteral("OrderedProduct"), QString::number(next)),
                   change(12, QStringLiteral("Transaction"), QString::number(first))},
       .rows = {{rowKey(QStringLiteral("Transaction"), first),
                 QJsonObject{{QStringLiteral("id"), first},
                             {QStringLiteral("paymentMethod"), QStringLiteral("cash")},
                             {QStringLiteral("createdById"), kStore},
                             {QStringLiteral("receivedAmount"), 1250},
                             {QStringLiteral("returnAmount"), 0},
                             {QStringLiteral("totalAmount"), 1250},
                             {QStringLiteral("totalOrderedProduct"), 1}}},
                {rowKey(QStringLiteral("OrderedProduct"), next),
                 QJsonObject{{QStringLiteral("id"), next},
                             {QStringLiteral("transactionId"), first},
                             {QStringLiteral("productId"), 1},
                             {QStringLiteral("quantity"), 5},
                             {QStringLiteral("stock"), 0},
                             {QStringLiteral("name"), QStringLiteral("Tea")},
                             {QStringLiteral("imageUrl"), QString()},
                             {QStringLiteral("price"), 250}}}},
       // The sale is written first, so its line belongs to the store.
       .steps = {QStringLiteral("insert ") + rowKey(QStringLiteral("Transaction"), first),
                 QStringLiteral("insert ") + rowKey(QStringLiteral("OrderedProduct"), next)},
       .more =
           [=](const PushPlan& plan) {
             // The line was pushed at 11 and its sale at 12, yet the sale is the first step. The
             // three ids are compared exactly: rounded, the line could point at the wrong sale.
             EXPECT_EQ(plan.steps.at(0).values.value(QStringLiteral("id")), QVariant(qlonglong(first)));
             EXPECT_EQ(plan.steps.at(1).values.value(QStringLiteral("id")), QVariant(qlonglong(next)));
             EXPECT_EQ(plan.steps.at(1).values.value(QStringLiteral("transactionId")), QVariant(qlonglong(first)));
             // The highest number of the batch is acknowledged, whatever order the steps take.
             EXPECT_EQ(plan.pushedSeq, 12);
           }},
      {.name = "a sale line whose sale the store does not hold is left alone",
       .changes = {change(11, QStringLiteral("OrderedProduct"), QStringLiteral("6"))},
       .rows = {{QStringLiteral("OrderedProduct|6"),
                 QJsonObject{{QStringLiteral("id"), 6}, {QStringLiteral("transactionId"), 5}}}}},
      {.name = "a row of another store is left alone",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("2"))},
       .rows = {{QStringLiteral("Product|2"),
                 QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("createdById"), QStringLiteral("store-2")}}}}},
      {.name = "a row of an unknown table is refused once and acknowledged",
       .changes = {change(11, QStringLiteral("Nope"), QStringLiteral("1")),
                   change(12, QStringLiteral("Nope"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Nope|1"), QJsonObject{{QStringLiteral("id"), 1}}}},
       .refused = {QStringLiteral("unknownTable Nope|1")},
       .more = [](const PushPlan& plan) { EXPECT_EQ(plan.pushedSeq, 12); }},
      {.name = "changes already acknowledged are not applied again",
       .changes = {change(9, QStringLiteral("Product"), QStringLiteral("1")),
                   change(10, QStringLiteral("Product"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Again"), at10)}},
       .more = [](const PushPlan& plan) { EXPECT_EQ(plan.pushedSeq, 10); }},
      {.name = "an id with a fraction refuses its row alone",
       .changes = {change(11, QStringLiteral("Transaction"), QStringLiteral("5")),
                   change(12, QStringLiteral("OrderedProduct"), QStringLiteral("6"))},
       .rows = {{QStringLiteral("Transaction|5"),
                 saleRow(5)},
                {QStringLiteral("OrderedProduct|6"), QJsonObject{{QStringLiteral("id"), 6},
                                                                 {QStringLiteral("transactionId"), 5},
                                                                 {QStringLiteral("productId"), 1.5}}}},
       .steps = {QStringLiteral("insert Transaction|5")},
       .refused = {QStringLiteral("notAnId OrderedProduct|6")},
       .more = [](const PushPlan& plan) { EXPECT_EQ(plan.pushedSeq, 12); }},
      {.name = "a row key that is a word is refused and never sent back",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("tea")),
                   change(12, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Transaction|5"),
                 saleRow(5)}},
       .steps = {QStringLiteral("insert Transaction|5")},
       .refused = {QStringLiteral("notAnId Product|tea")},
       .more = [](const PushPlan& plan) { EXPECT_EQ(plan.pushedSeq, 12); }},
      {.name = "a line pointing at another store's product refuses its row alone",
       .changes = {change(11, QStringLiteral("Transaction"), QStringLiteral("5")),
                   change(12, QStringLiteral("OrderedProduct"), QStringLiteral("6"))},
       .rows = {{QStringLiteral("Transaction|5"),
                 saleRow(5)},
                {QStringLiteral("OrderedProduct|6"), QJsonObject{{QStringLiteral("id"), 6},
                                                                 {QStringLiteral("transactionId"), 5},
                                                                 {QStringLiteral("productId"), 40}}}},
       .store =
           [](PushFacts& f) {
             // Marks Product as a table that holds rows of other stores and names store-2 as the
             // owner of product 40. The line's sale is in the same push and is fine, so the
             // product alone causes the refusal.
             f.otherStoreTables.insert(QStringLiteral("Product"));
             f.owners[QStringLiteral("Product")].insert(40, QStringLiteral("store-2"));
           },
       .steps = {QStringLiteral("insert Transaction|5")},
       .refused = {QStringLiteral("otherStoreRow OrderedProduct|6")}},
  };
  // The checks on the lists are not fatal, so one run reports every broken case, and the trace
  // says which case a failure belongs to.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PushPlan plan = planOf(c);
    EXPECT_EQ(stepsOf(plan), c.steps);
    EXPECT_EQ(sentBack(plan), c.back);
    EXPECT_EQ(refusedOf(plan), c.refused);
    // Counts the steps, not the changes: the two changes of the unknown table, for example, give
    // 0.
    EXPECT_EQ(plan.applied, c.steps.size());
    c.more(plan);
  }
}

// A row whose figures the host cannot take is refused alone: the sale pushed
// with it goes in, the batch is acknowledged, and a row the host holds goes
// back so the device takes the host's figures.
TEST(PushPlan, ARowWithFiguresTheHostCannotTakeIsRefusedAloneAndTheSaleGoesIn) {
  // The largest 64-bit value is the base for the overflow cases; the sums must be checked before
  // they are made, as signed overflow is undefined in C++.
  const qint64 max = std::numeric_limits<qint64>::max();
  const QString at10 = QStringLiteral("2026-03-02T10:00:00.000");
  const QJsonObject sale = saleRow(5);
  // Unlike the first test, this marks the whole-number columns of Product, so that a word in one
  // of them is caught. The stored time equals that of the pushed rows, and equal times take the
  // pushed row, so its figures do matter.
  auto heldTea = [](PushFacts& f) {
    f.stored.insert(QStringLiteral("Product|1"), storedProduct(1, QStringLiteral("2026-03-02T10:00:00.000")));
    f.integerColumns.insert(QStringLiteral("Product"), names({"id", "price", "stock", "sold"}));
  };
  QJsonObject fractionDelta = change(11, QStringLiteral("Product"), QStringLiteral("1"));
  // Replaces the delta that change() had put in, leaving the rest of the entry valid.
  fractionDelta.insert(QStringLiteral("delta1"), 1.5);
  QJsonObject wordDelta = change(11, QStringLiteral("Product"), QStringLiteral("1"));
  wordDelta.insert(QStringLiteral("delta2"), QStringLiteral("two"));
  QJsonObject nullDelta = change(11, QStringLiteral("Product"), QStringLiteral("1"));
  nullDelta.insert(QStringLiteral("delta1"), QJsonValue::Null);
  // Product 2 is not in the store. The host therefore has nothing to send back, and the refused
  // row stays as it is on the device.
  QJsonObject wordStock = product(2, QStringLiteral("New"), at10);
  wordStock.insert(QStringLiteral("stock"), QStringLiteral("plenty"));
  QJsonObject realPrice = product(1, QStringLiteral("Tea"), at10);
  realPrice.insert(QStringLiteral("price"), 2.5);
  QJsonObject wordPrice = product(1, QStringLiteral("Tea"), at10);
  wordPrice.insert(QStringLiteral("price"), QStringLiteral("cheap"));
  // Digits in a string can be read as a number, so this must pass where the word "cheap" does not.
  QJsonObject digitsPrice = product(1, QStringLiteral("Tea"), at10);
  digitsPrice.insert(QStringLiteral("price"), QStringLiteral("300"));

  // Overflow can come at two places. In the first case it is the stored stock: 10 + (max - 5) is 5
  // too many. In the next two it is the sum of the deltas: min - 1 and max + 1 do not fit. With
  // the stored 4 the sold count would end at min + 3, which does fit, but the row is refused all
  // the same. Apart from the null delta, the digits and the real price, each push also holds a
  // sale that must go in.
  const QList<Case> cases{
      {.name = "a stock past the 64-bit range",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), max - 5, 0),
                   change(12, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Tea"), at10)},
                {QStringLiteral("Transaction|5"), sale}},
       .store = heldTea,
       .steps = {QStringLiteral("insert Transaction|5")},
       .back = {QStringLiteral("Product|1")},
       .refused = {QStringLiteral("outOfRange Product|1")}},
      {.name = "a sold count below the 64-bit range",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), 0,
                          std::numeric_limits<qint64>::min()),
                   change(12, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), 0, -1),
                   change(13, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Tea"), at10)},
                {QStringLiteral("Transaction|5"), sale}},
       .store = heldTea,
       .steps = {QStringLiteral("insert Transaction|5")},
       .back = {QStringLiteral("Product|1")},
       .refused = {QStringLiteral("outOfRange Product|1")}},
      {.name = "two changes of one row whose deltas pass the range together",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), max, 0),
                   change(12, QStringLiteral("Product"), QStringLiteral("1"), QStringLiteral("upsert"), 1, 0),
                   change(13, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Tea"), at10)},
                {QStringLiteral("Transaction|5"), sale}},
       .store = heldTea,
       .steps = {QStringLiteral("insert Transaction|5")},
       .back = {QStringLiteral("Product|1")},
       .refused = {QStringLiteral("outOfRange Product|1")},
       .more = [](const PushPlan& plan) { EXPECT_EQ(plan.pushedSeq, 13); }},
      {.name = "a delta with a fraction",
       .changes = {fractionDelta, change(12, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Tea"), at10)},
                {QStringLiteral("Transaction|5"), sale}},
       .store = heldTea,
       .steps = {QStringLiteral("insert Transaction|5")},
       .back = {QStringLiteral("Product|1")},
       .refused = {QStringLiteral("wrongType Product|1")}},
      {.name = "a delta that is a word",
       .changes = {wordDelta, change(12, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Tea"), at10)},
                {QStringLiteral("Transaction|5"), sale}},
       .store = heldTea,
       .steps = {QStringLiteral("insert Transaction|5")},
       .back = {QStringLiteral("Product|1")},
       .refused = {QStringLiteral("wrongType Product|1")}},
      {.name = "a null delta counts nothing and is no fault",
       .changes = {nullDelta},
       .rows = {{QStringLiteral("Product|1"), product(1, QStringLiteral("Tea"), at10)}},
       .store = heldTea,
       .steps = {QStringLiteral("update Product|1")},
       .more =
           [](const PushPlan& plan) {
             // Null adds 0 to the held 10. The row itself says 99, so this also shows that the
             // device's own counter is not taken.
             EXPECT_EQ(plan.steps.first().values.value(QStringLiteral("stock")), QVariant(qlonglong(10)));
           }},
      {.name = "a new product whose stock is a word stays on the device",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("2")),
                   change(12, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Product|2"), wordStock}, {QStringLiteral("Transaction|5"), sale}},
       .store = heldTea,
       .steps = {QStringLiteral("insert Transaction|5")},
       .refused = {QStringLiteral("wrongType Product|2")}},
      {.name = "a held product priced with a word goes back",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1")),
                   change(12, QStringLiteral("Transaction"), QStringLiteral("5"))},
       .rows = {{QStringLiteral("Product|1"), wordPrice}, {QStringLiteral("Transaction|5"), sale}},
       .store = heldTea,
       .steps = {QStringLiteral("insert Transaction|5")},
       .back = {QStringLiteral("Product|1")},
       .refused = {QStringLiteral("wrongType Product|1")}},
      {.name = "a price in digits is a number",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Product|1"), digitsPrice}},
       .store = heldTea,
       .steps = {QStringLiteral("update Product|1")}},
      {.name = "a real price crosses as it came, as on every wire",
       .changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"))},
       .rows = {{QStringLiteral("Product|1"), realPrice}},
       .store = heldTea,
       .steps = {QStringLiteral("update Product|1")},
       .more =
           [](const PushPlan& plan) {
             // A fraction in a whole-number column is not refused here, unlike a word, and must
             // come through as 2.5 without being cut to 2.
             EXPECT_EQ(plan.steps.first().values.value(QStringLiteral("price")), QVariant(2.5));
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PushPlan plan = planOf(c);
    EXPECT_EQ(stepsOf(plan), c.steps);
    EXPECT_EQ(sentBack(plan), c.back);
    EXPECT_EQ(refusedOf(plan), c.refused);
    EXPECT_EQ(plan.applied, c.steps.size());
    c.more(plan);
  }
}

// A pushed row is written with the columns the store file has, whether it
// names only those (taken as it came) or more (the others left out), with
// and without the device's clock moved; a new row and an update alike.
TEST(PushPlan, WritesOnlyTheColumnsTheStoreFileHas) {
  const QString at10 = QStringLiteral("2026-03-02T10:00:00.000");
  // Adds two members that the base facts do not list as columns of Product; a statement naming
  // them would fail on the store file.
  auto withColour = [](QJsonObject row) {
    row.insert(QStringLiteral("colour"), QStringLiteral("red"));
    row.insert(QStringLiteral("aisle"), 4);
    return row;
  };
  const QSet<QString> insertColumns = names({"id", "createdById", "name", "price", "stock", "sold", "updatedAt"});
  // An update leaves out id, because the key says which row is meant.
  const QSet<QString> updateColumns = names({"createdById", "name", "price", "stock", "sold", "updatedAt"});
  // What varies is whether the row has extra members, whether the clock is moved and whether the
  // store holds the product. The expected columns follow from stored alone.
  struct ColumnCase {
    const char* name;
    bool extra;
    qint64 behindMs;
    bool stored;
    // The pushed 10:00 plus behindMs: 60000 ms make it 10:01.
    QString updatedAt;  // as the step writes it
  };
  const ColumnCase cases[] = {
      {"new row, its own columns", false, 0, false, at10},
      {"new row with members the file lacks", true, 0, false, at10},
      {"new row with members the file lacks, clock moved", true, 60000, false,
       QStringLiteral("2026-03-02T10:01:00.000")},
      {"update, its own columns", false, 0, true, at10},
      {"update with members the file lacks", true, 0, true, at10},
      {"update with members the file lacks, clock moved", true, 60000, true,
       QStringLiteral("2026-03-02T10:01:00.000")},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject row = product(5, QStringLiteral("Cola"), at10, 300);
    // The deltas of -1 and 1 are sent for new rows as well, to show that they are not added to the
    // counters a new row brings.
    Case plan{.changes = {change(11, QStringLiteral("Product"), QStringLiteral("5"), QStringLiteral("upsert"), -1, 1)},
              .rows = {{QStringLiteral("Product|5"), c.extra ? withColour(row) : row}},
              .deviceBehindMs = c.behindMs};
    if (c.stored)
      plan.store = [](PushFacts& f) {
        // A day older than the push, so the pushed columns win in every update case.
        f.stored.insert(rowKey(QStringLiteral("Product"), 5), storedProduct(5, QStringLiteral("2026-03-01T09:00:00.000")));
      };
    const PushPlan made = planOf(plan);
    // Fatal, since the lines below take the first step.
    ASSERT_EQ(made.steps.size(), 1);
    const PushStep& step = made.steps.first();
    EXPECT_EQ(step.kind, c.stored ? PushStep::Kind::update : PushStep::Kind::insert);
    const QStringList keys = step.values.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), c.stored ? updateColumns : insertColumns);
    // The set above would hide a column written twice; comparing the number of keys catches it.
    EXPECT_EQ(keys.size(), (c.stored ? updateColumns : insertColumns).size()) << "each column once";
    EXPECT_EQ(step.values.value(QStringLiteral("name")), QVariant(QStringLiteral("Cola")));
    EXPECT_EQ(step.values.value(QStringLiteral("price")), QVariant(qlonglong(300)));
    EXPECT_EQ(step.values.value(QStringLiteral("updatedAt")), QVariant(c.updatedAt));
    // A new row takes the device's counters; an update adds its deltas.
    EXPECT_EQ(step.values.value(QStringLiteral("stock")), QVariant(qlonglong(c.stored ? 9 : 99)));
    // An update gives 10 - 1 = 9 in stock and 4 + 1 = 5 sold. A new row keeps 99 and 99: adding
    // the deltas would count the device's sale twice.
    EXPECT_EQ(step.values.value(QStringLiteral("sold")), QVariant(qlonglong(c.stored ? 5 : 99)));
    // Members the file lacks are dropped quietly and are no reason to refuse the row.
    EXPECT_TRUE(made.refused.isEmpty());
  }
}

// Each new row of a push is checked as it will read back, whatever the rows
// before it in the same push held: the cells it sends, the defaults of the
// columns it leaves out, and nothing else.
TEST(PushPlan, EachNewRowIsCheckedAsItWillReadBack) {
  // A sale the store holds; its lines come in one push, 6, 7 and 8 in order.
  auto heldSale = [](PushFacts& f) {
    // The sale is known by its owner alone and is not part of the push, which is enough for its
    // lines to count as rows of this store.
    f.owners[QStringLiteral("Transaction")].insert(5, kStore);
    // The quantity of a line has a default here, its price none.
    RowMap defaults;
    // Every column gets an entry, and a null value means that it has no default. Quantity follows
    // with 1, the only one that can be left out without harm.
    for (const char* column : {"id", "transactionId", "productId", "stock", "name", "imageUrl", "price"})
      defaults.append(QString::fromLatin1(column), QVariant());
    defaults.append(QStringLiteral("quantity"), qlonglong(1));
    f.defaults.insert(QStringLiteral("OrderedProduct"), defaults);
  };
  // A whole line with all eight columns; the cases take a value away or set it to null. Its
  // quantity of 2 differs from the default of 1.
  auto line = [](qint64 id) {
    return QJsonObject{{QStringLiteral("id"), id},          {QStringLiteral("transactionId"), 5},
                       {QStringLiteral("productId"), 1},    {QStringLiteral("quantity"), 2},
                       {QStringLiteral("stock"), 9},        {QStringLiteral("name"), QStringLiteral("Tea")},
                       {QStringLiteral("imageUrl"), QString()}, {QStringLiteral("price"), 100}};
  };
  auto key = [](qint64 id) { return rowKey(QStringLiteral("OrderedProduct"), id); };
  // Three lines of one push, planned in order. Whole and broken lines are mixed so that a check
  // result kept from one line and wrongly used for the next, for instance because both have the
  // same members, would change the outcome.
  struct ReadBackCase {
    const char* name;
    QJsonObject rows[3];   // lines 6, 7 and 8
    QStringList steps;     // the lines written
    QStringList refused;   // "kind Table|key"
  };
  // Leaving out and sending null are not the same. A line without quantity gets the file's default
  // of 1 and is written; one with quantity null would store the null, so it is refused. Price has
  // no default, so for it both ways end in a refusal.
  const ReadBackCase cases[] = {
      {"a line without its price between two whole ones of the same shape",
       {line(6), with(line(7), "price", QJsonValue()), line(8)},
       {QStringLiteral("insert OrderedProduct|6"), QStringLiteral("insert OrderedProduct|8")},
       {QStringLiteral("unreadableRow OrderedProduct|7")}},
      {"a line leaving out its quantity reads back with the default",
       {line(6), without(line(7), "quantity"), with(line(8), "quantity", QJsonValue())},
       {QStringLiteral("insert OrderedProduct|6"), QStringLiteral("insert OrderedProduct|7")},
       {QStringLiteral("unreadableRow OrderedProduct|8")}},
      {"a line leaving out its price, which has no default, after a whole one",
       {line(6), without(line(7), "price"), without(line(8), "quantity")},
       {QStringLiteral("insert OrderedProduct|6"), QStringLiteral("insert OrderedProduct|8")},
       {QStringLiteral("unreadableRow OrderedProduct|7")}},
      {"a whole line after one without its price",
       {without(line(6), "price"), line(7), without(line(8), "name")},
       {QStringLiteral("insert OrderedProduct|7")},
       {QStringLiteral("unreadableRow OrderedProduct|6"), QStringLiteral("unreadableRow OrderedProduct|8")}},
      {"a quantity sent as null is not the default",
       {with(line(6), "quantity", QJsonValue()), line(7), line(8)},
       {QStringLiteral("insert OrderedProduct|7"), QStringLiteral("insert OrderedProduct|8")},
       {QStringLiteral("unreadableRow OrderedProduct|6")}},
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The changes name the lines by fixed keys, and rows[0] to rows[2] fill those keys in the same
    // order, so a case only has to give the three rows.
    Case push{.changes = {change(11, QStringLiteral("OrderedProduct"), QStringLiteral("6")),
                          change(12, QStringLiteral("OrderedProduct"), QStringLiteral("7")),
                          change(13, QStringLiteral("OrderedProduct"), QStringLiteral("8"))},
              .rows = {{key(6), c.rows[0]}, {key(7), c.rows[1]}, {key(8), c.rows[2]}},
              .store = heldSale};
    const PushPlan plan = planOf(push);
    EXPECT_EQ(stepsOf(plan), c.steps);
    EXPECT_EQ(refusedOf(plan), c.refused);
    // A refused row goes back only if the host has its own version of it to offer.
    EXPECT_TRUE(plan.sendBack.isEmpty()) << "none of them is held";
    // A step writes what the device sent: a default is the store file's to add.
    for (const PushStep& step : plan.steps)
      EXPECT_EQ(step.values.keys().size(), push.rows.value(step.table + QLatin1Char('|') + step.key).toObject().size())
          << step.key.toStdString();
  }
}

// A held product's update logs one "price" entry per price column the push
// changes, named as the row will be; a column it leaves out, the same value
// in another form, or a row older than the stored one logs nothing.
TEST(PushPlan, AnUpdateLogsThePricesItChanges) {
  // No clock is sent, so the times are compared as written: 11:00 beats the stored 10:30 and 10:00
  // loses to it.
  const QString at10 = QStringLiteral("2026-03-02T10:00:00.000");
  const QString at11 = QStringLiteral("2026-03-02T11:00:00.000");
  auto held = [](PushFacts& f) {
    RowMap tea = storedProduct(1, QStringLiteral("2026-03-02T10:30:00.000"));
    // The base facts know no wholesalePrice. It has to be added to the stored row, to give an old
    // value to compare with, and to the columns, or the pushed value would be dropped as unknown.
    tea.insert(QStringLiteral("wholesalePrice"), qlonglong(150));
    f.stored.insert(rowKey(QStringLiteral("Product"), 1), tea);
    f.columns[QStringLiteral("Product")].insert(QStringLiteral("wholesalePrice"));
  };
  // Has the held price of 200, so it logs nothing until a case changes a price.
  const QJsonObject tea = product(1, QStringLiteral("Tea"), at11, 200);  // the held price
  struct PriceCase {
    const char* name;
    QJsonObject row;
    QStringList logs;  // "field from > to (name)"
  };
  // A pushed "200" equals the stored 200 and is no change. An emptied price is one: its new value
  // prints as nothing, hence the two spaces after the arrow. The name in a log is the pushed one
  // when there is one, "Green tea", and otherwise the held "Tea".
  const PriceCase cases[] = {
      {"a new price", with(tea, "price", 250), {QStringLiteral("price 200 > 250 (Tea)")}},
      {"the same price", tea, {}},
      {"the same price in digits", with(tea, "price", QStringLiteral("200")), {}},
      {"a price the row leaves out", without(tea, "price"), {}},
      {"a price emptied", with(tea, "price", QJsonValue()), {QStringLiteral("price 200 >  (Tea)")}},
      {"a new price in a row older than the stored one", product(1, QStringLiteral("Tea"), at10, 250), {}},
      {"two prices and a new name",
       with(with(with(tea, "price", 210), "wholesalePrice", 160), "name", QStringLiteral("Green tea")),
       {QStringLiteral("price 200 > 210 (Green tea)"), QStringLiteral("wholesalePrice 150 > 160 (Green tea)")}},
      {"a wholesale price in a row without its name", with(without(tea, "name"), "wholesalePrice", 140),
       {QStringLiteral("wholesalePrice 150 > 140 (Tea)")}},
  };
  for (const PriceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PushPlan plan = planOf(Case{.changes = {change(11, QStringLiteral("Product"), QStringLiteral("1"))},
                                      .rows = {{QStringLiteral("Product|1"), c.row}},
                                      .store = held});
    // Even the row that is older than the stored one gives an update step, so an empty log never
    // comes from a missing step. The check is fatal because first() follows.
    ASSERT_EQ(stepsOf(plan), QStringList{QStringLiteral("update Product|1")});
    QStringList logs;
    for (const PushLogEntry& entry : plan.steps.first().logs) {
      EXPECT_EQ(entry.action, QStringLiteral("price"));
      const QVariantMap& d = entry.details;
      // Puts the four details into one text, so that a failed comparison shows the whole entry and
      // the order of the entries is checked too.
      logs << d.value(QStringLiteral("field")).toString() + QLatin1Char(' ') + d.value(QStringLiteral("from")).toString() +
                  QStringLiteral(" > ") + d.value(QStringLiteral("to")).toString() + QStringLiteral(" (") +
                  d.value(QStringLiteral("name")).toString() + QLatin1Char(')');
    }
    EXPECT_EQ(logs, c.logs);
  }
}

// Both members must be there and of the right kind, changes as an array and rows as an object. The
// list holds a body with neither, one lacking each, and one with each of the wrong kind. Empty
// ones of the right kind are still a push, just one with nothing to do.
TEST(PushPlan, ABodyWithoutChangesOrRowsIsNoPush) {
  const QList<QJsonObject> bodies{
      {},
      {{QStringLiteral("changes"), QJsonArray{}}},
      {{QStringLiteral("rows"), QJsonObject{}}},
      {{QStringLiteral("changes"), QJsonObject{}}, {QStringLiteral("rows"), QJsonObject{}}},
      {{QStringLiteral("changes"), QJsonArray{}}, {QStringLiteral("rows"), QJsonArray{}}},
  };
  for (const QJsonObject& body : bodies) EXPECT_FALSE(decodePushBody(body, kHostNow).has_value());
  EXPECT_TRUE(
      decodePushBody({{QStringLiteral("changes"), QJsonArray{}}, {QStringLiteral("rows"), QJsonObject{}}}, kHostNow)
          .has_value());
}

}  // namespace
}  // namespace pos::test::push_plan_cases
