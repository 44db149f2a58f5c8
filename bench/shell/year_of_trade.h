/*
 * Fills an already opened store with a generated year of trade, the same draws for the same size
 * because the random seed is fixed. The catalogue, customers and suppliers go in first; then sales
 * and purchases, merged in time order, are played one by one against stock and balances held in
 * memory, each writing its rows as it goes. The closing stock and balances are written back only
 * after the last event, followed by the expenses and the open count, which reads that closing
 * stock. The store must already hold its user rows, since nearly every row written carries their
 * ids.
 */
#pragma once
// A year of a busy shop written straight into a store the program made
// (owner signed up): a catalogue of 100 000 products, 120 000 sales with
// their lines and stock movements, 50 000 purchases of ten lines, 400
// customers with their debts and payments, eight suppliers, 700 expenses and
// an open count of 10 000 lines. VYK_BENCH_SIZE scales the sales and the
// purchases; the catalogue and the count stay a shop's.

#include <sqlite3.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/bench_size.h"
#include "support/raw_sqlite.h"

namespace pos::bench {

// Customers must be at least one, as each sale takes its number modulo their count, and products
// at least five, as a sale can ask for five different ones.
struct YearOfTradeSize {
  int products = 100000;
  int sales = scaled(120000, 1200);
  int purchases = scaled(50000, 500);
  int customers = 400;
  int countLines = 10000;
};

namespace year_detail {

// The same row ids the program makes: milliseconds since the epoch, shifted,
// and a sequence.
class RowIds {
 public:
  // The moment sits above the low 20 bits and the sequence inside them, so ids sort by time first.
  // Ids made for the same millisecond differ by the sequence alone.
  qint64 at(const QDateTime& when) {
    // Wraps to 0 after 1 048 575 so it never spills into the time bits; two ids clash only if the
    // same millisecond meets the same sequence value again.
    seq_ = (seq_ + 1) % (1 << 20);
    return (when.toMSecsSinceEpoch() << 20) | seq_;
  }

 private:
  qint64 seq_ = 0;
};

// A xorshift generator: its whole state is one 64-bit word, so a seed fixes the whole run. A seed
// of 0 would stay 0 for ever.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    // Drops the low 11 bits of the state and keeps the next 32.
    return uint32_t(s_ >> 11);
  }
  // Gives 0 to n - 1; n must be above zero.
  int below(int n) { return int(next() % uint32_t(n)); }
  // Both ends are included: between(65, 85) can give 65 and 85.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }

 private:
  uint64_t s_;
};

// Local time with no offset, at fixed width down to the millisecond, so comparing two texts as
// strings compares their moments.
inline QByteArray isoText(const QDateTime& when) {
  return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
}

// Binds the values in order: qint64, text, or null.
struct Bind {
  sqlite3_stmt* stmt;
  // SQLite counts parameters from 1. Each row starts a new Bind, which sets the index back, and
  // the chained calls must follow the order of the question marks in the SQL.
  int index = 1;
  Bind& i(qint64 v) {
    sqlite3_bind_int64(stmt, index++, v);
    return *this;
  }
  Bind& t(const QByteArray& v) {
    // SQLite takes its own copy here: many callers pass a temporary that is gone by the time the
    // statement is stepped on the next line.
    sqlite3_bind_text(stmt, index++, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Bind& null() {
    sqlite3_bind_null(stmt, index++);
    return *this;
  }
};

}  // namespace year_detail

// Writes the year into db in one transaction with change capture off.
inline void fillYearOfTrade(sqlite3* db, const YearOfTradeSize& size = {}) {
  using namespace year_detail;
  // Everything draws from this one sequence, so a draw added or removed anywhere changes all the
  // data made after it.
  Rng rnd(59);
  RowIds ids;
  // First column of the first row as text, or empty when there is no row. The text is copied
  // before the finalize, which ends the life of SQLite's pointer.
  const auto one = [&](const char* sql) -> QByteArray {
    sqlite3_stmt* s = prepare(db, sql);
    QByteArray out;
    if (sqlite3_step(s) == SQLITE_ROW) out = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
  };
  const QByteArray owner = one("SELECT id FROM \"User\" LIMIT 1");
  const QByteArray userId = one("SELECT id FROM \"LocalUser\" LIMIT 1");
  const QByteArray userName = one("SELECT username FROM \"LocalUser\" LIMIT 1");
  const QByteArray deviceId("dev-bench"), deviceName("Till");
  // The flag is raised inside the transaction and lowered before its commit, so other connections
  // never see it raised, and a rollback restores it together with the rows.
  check(sqlite3_exec(db, "BEGIN; UPDATE \"SyncControl\" SET applying = 1", nullptr, nullptr, nullptr), db);

  const QDateTime t0(QDate(2025, 12, 20), QTime(8, 0));
  const QByteArray t0Text = isoText(t0);
  const QStringList categories = {"Épicerie", "Boissons",   "Laitiers", "Hygiène",      "Entretien",   "Confiserie",
                                  "Conserves", "Pâtes et riz", "Café et thé", "Biscuits", "Surgelés", "مواد غذائية"};
  std::vector<qint64> categoryIds;
  sqlite3_stmt* category = prepare(
      db, "INSERT INTO \"Category\" (id, createdById, name, createdAt, updatedAt) VALUES (?,?,?,?,?)");
  for (const QString& c : categories) {
    categoryIds.push_back(ids.at(t0));
    Bind{category}.i(categoryIds.back()).t(owner).t(c.toUtf8()).t(t0Text).t(t0Text);
    stepReset(category, db);
  }
  sqlite3_finalize(category);

  const QStringList words = {"Lait", "Yaourt", "Huile",   "Sucre",    "Farine", "Semoule", "Café",    "Thé",
                             "Jus",  "Eau",    "Savon",   "Shampooing", "Biscuit", "Chocolat", "Riz", "Pâtes",
                             "Tomate", "Thon", "Sardines", "Lessive", "حليب",   "زيت",     "سكر"};
  const QStringList brands = {"Atlas", "Soummam", "Cevital", "Ifri", "Bimo", "Amor", "Elio", "Safia", "Hamoud", "Rouiba"};
  // The running state of a product. Stock and sold change with each event in memory only, and
  // reach the Product table after the last one.
  struct Item {
    qint64 id;
    QByteArray name;
    qint64 price, cost, stock, sold;
  };
  std::vector<Item> products;
  products.reserve(size_t(size.products));
  sqlite3_stmt* product = prepare(db,
                                  "INSERT INTO \"Product\" (id, createdById, name, barcode, stock, sold, price, "
                                  "purchasePrice, averageCost, categoryId, createdAt, updatedAt) VALUES "
                                  "(?,?,?,?,?,?,?,?,?,?,?,?)");
  // Above every id RowIds makes for this year (those stay below 1.89e18). A product's id is this
  // plus its position in the vector.
  const qint64 firstProduct = 1900000000000000000;
  for (int i = 0; i < size.products; ++i) {
    // The trailing number keeps names unique though words and brands repeat. Prices run from 30 to
    // 2500 in steps of 10, stock opens at 200, and cost waits for the price.
    Item p{firstProduct + i,
           QStringLiteral("%1 %2 %3").arg(words.at(rnd.below(int(words.size()))), brands.at(rnd.below(int(brands.size())))).arg(i).toUtf8(),
           10 * qint64(rnd.between(3, 250)), 0, 200, 0};
    // 65 to 85 percent of the price, rounded down: a price of 30 at 65 percent gives 1950 / 100 =
    // 19.
    p.cost = p.price * rnd.between(65, 85) / 100;
    products.push_back(p);
    // The barcode is 613 and the position padded to ten digits, so position 42 gives
    // 6130000000042. Categories are dealt out in turn.
    Bind{product}
        .i(p.id).t(owner).t(p.name).t(QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0')).toUtf8())
        .i(p.stock).i(0).i(p.price).i(p.cost).i(p.cost).i(categoryIds.at(size_t(i) % categoryIds.size()))
        .t(t0Text).t(t0Text);
    stepReset(product, db);
  }
  sqlite3_finalize(product);

  std::vector<qint64> customers;
  // What each customer owes, at the same position as in customers: debits add to it, credits take
  // from it.
  std::vector<qint64> balance(size_t(size.customers), 0);
  sqlite3_stmt* customer = prepare(
      db, "INSERT INTO \"Customer\" (id, createdById, name, phone, createdAt, updatedAt) VALUES (?,?,?,?,?,?)");
  for (int c = 0; c < size.customers; ++c) {
    customers.push_back(ids.at(t0));
    Bind{customer}
        .i(customers.back()).t(owner)
        .t(QStringLiteral("Client %1 %2").arg(c).arg(brands.at(rnd.below(int(brands.size())))).toUtf8())
        .t(QStringLiteral("05%1").arg(c, 8, 10, QLatin1Char('0')).toUtf8()).t(t0Text).t(t0Text);
    stepReset(customer, db);
  }
  sqlite3_finalize(customer);
  const QStringList suppliers = {"Atlas Alimentation", "Bimo Biscuits",   "Cevital Distribution", "Grossiste Amine",
                                 "Ifri Boissons",      "Laiterie Soummam", "Sarl El Baraka",      "مؤسسة النور للتوزيع"};
  sqlite3_stmt* supplier =
      prepare(db, "INSERT INTO \"Supplier\" (id, createdById, name, createdAt, updatedAt) VALUES (?,?,?,?,?)");
  for (const QString& s : suppliers) {
    // The id is not kept: purchases carry the supplier's name, not a reference to this row.
    Bind{supplier}.i(ids.at(t0)).t(owner).t(s.toUtf8()).t(t0Text).t(t0Text);
    stepReset(supplier, db);
  }
  sqlite3_finalize(supplier);

  // These five statements are prepared once and reset after each row, so the event loop never
  // parses SQL again.
  sqlite3_stmt* sale = prepare(db,
                               "INSERT INTO \"Transaction\" (id, receiptNumber, paymentMethod, createdById, "
                               "receivedAmount, returnAmount, totalAmount, customerId, totalOrderedProduct, saleType, "
                               "kind, createdAt, updatedAt, userId, userName, deviceId, deviceName) VALUES "
                               "(?,?,?,?,?,0,?,?,?,'retail','sale',?,?,?,?,?,?)");
  sqlite3_stmt* line = prepare(db,
                               "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, "
                               "price, purchasePrice, createdAt, updatedAt) VALUES (?,?,?,?,?,?,?,?,?,?)");
  sqlite3_stmt* stockMove = prepare(db,
                                    "INSERT INTO \"StockMovement\" (id, createdById, productId, productName, type, "
                                    "quantity, stockBefore, stockAfter, refType, refId, refNumber, userId, userName, "
                                    "deviceId, deviceName, createdAt, updatedAt) VALUES "
                                    "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  sqlite3_stmt* accountMove = prepare(db,
                                      "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, transactionId, "
                                      "paymentMethod, createdById, createdAt, updatedAt, userId, userName, deviceId, "
                                      "deviceName) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  sqlite3_stmt* purchase = prepare(db,
                                   "INSERT INTO \"Purchase\" (id, createdById, kind, purchaseNumber, supplierName, "
                                   "supplierInvoice, paidAmount, paymentMethod, totalAmount, totalQuantity, itemsJson, "
                                   "createdAt, updatedAt, userId, userName, deviceId, deviceName) VALUES "
                                   "(?,?,'purchase',?,?,?,?,'cash',?,?,?,?,?,?,?,?,?)");
  // Call it after p.stock has changed: the stock after is read from the item, the stock before is
  // passed in. Quantity is signed, so before + quantity = after.
  const auto movement = [&](const QDateTime& when, const QByteArray& at, Item& p, const char* type, qint64 quantity,
                            qint64 before, const char* refType, qint64 refId, const QByteArray& refNumber) {
    Bind{stockMove}
        .i(ids.at(when)).t(owner).i(p.id).t(p.name).t(type).i(quantity).i(before).i(p.stock).t(refType).i(refId)
        .t(refNumber).t(userId).t(userName).t(deviceId).t(deviceName).t(at).t(at);
    stepReset(stockMove, db);
  };
  // Sales and purchases in the order of their moments over 364 days.
  const QDateTime start(QDate(2025, 12, 21), QTime(8, 0));
  // Spreads n moments evenly over days 0 to 363, at a random time from 08:00 to just before 20:00.
  // With n = 120 000, k = 60 000 falls on day 182. Moments within a day come out unordered.
  const auto moment = [&](int k, int n) {
    return start.addDays(qint64(k) * 364 / n).addSecs(rnd.below(12 * 3600)).addMSecs(rnd.below(1000));
  };
  struct Event {
    QDateTime when;
    bool sale;
  };
  std::vector<Event> events;
  events.reserve(size_t(size.sales + size.purchases));
  for (int k = 0; k < size.sales; ++k) events.push_back({moment(k, size.sales), true});
  for (int k = 0; k < size.purchases; ++k) events.push_back({moment(k, size.purchases), false});
  // Stock before and after, receipt numbers and balances all build on the previous event, so the
  // two lists must be merged by time first. On a tie the sale comes first, as it was pushed first.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.when < b.when; });
  // The first fifth of the catalogue sells and restocks most: four draws in five come from it
  // alone and the fifth from all products, so it gets about 84 percent of the picks.
  const int hot = std::max(1, size.products / 5);
  const auto pick = [&] { return rnd.below(5) < 4 ? rnd.below(hot) : rnd.below(size.products); };
  int saleCount = 0, purchaseCount = 0;
  // Counters by month and by year; a key seen for the first time starts at 0.
  QMap<QString, int> monthly, yearly;
  for (const Event& e : events) {
    const QByteArray at = isoText(e.when);
    if (e.sale) {
      ++saleCount;
      const qint64 saleId = ids.at(e.when);
      const QString month = e.when.toString(QStringLiteral("MMyy"));
      // Numbering restarts each month, and the key holds the year, so December 2025 (1225-0001)
      // and December 2026 stay apart. Four digits is a minimum width: number 10 000 simply takes
      // five.
      const QByteArray receipt = QStringLiteral("%1-%2").arg(month).arg(++monthly[month], 4, 10, QLatin1Char('0')).toUtf8();
      // Repeated values are weights: 3 lines come up twice as often as any other number.
      static const int kLines[] = {1, 2, 3, 3, 4, 5};
      const int lines = kLines[rnd.below(6)];
      std::vector<int> picks;
      // Draws again on a repeat, so a sale never has two lines of one product.
      while (int(picks.size()) < lines) {
        const int pi = pick();
        if (std::find(picks.begin(), picks.end(), pi) == picks.end()) picks.push_back(pi);
      }
      qint64 total = 0;
      for (int pi : picks) {
        Item& p = products.at(size_t(pi));
        static const int kQuantities[] = {1, 1, 1, 2, 3};
        const qint64 q = kQuantities[rnd.below(5)];
        total += p.price * q;
        // Taken before the change, as both the line and the movement record the stock the sale
        // found.
        const qint64 before = p.stock;
        p.stock -= q;
        p.sold += q;
        Bind{line}.i(ids.at(e.when)).i(saleId).i(p.id).i(q).i(before).t(p.name).i(p.price).i(p.cost).t(at).t(at);
        stepReset(line, db);
        movement(e.when, at, p, "sale", -q, before, "transaction", saleId, receipt);
      }
      const bool toCustomer = saleCount % 5 == 0;
      const size_t c = size_t(saleCount) % customers.size();
      const QByteArray method = saleCount % 23 == 0 ? "bank" : "cash";
      qint64 received = total;
      // Every tenth sale is half paid and the rest goes on the account: a total of 1250 takes 625
      // now and writes a debit of 625.
      if (toCustomer && saleCount % 10 == 0) {
        received = total / 2;
        Bind{accountMove}
            .i(ids.at(e.when)).i(customers.at(c)).i(total - received).t("debit").i(saleId).t(method).t(owner).t(at)
            .t(at).t(userId).t(userName).t(deviceId).t(deviceName);
        stepReset(accountMove, db);
        balance.at(c) += total - received;
      }
      // Every fifteenth sale may also bring a payment, capped at the debt so the balance never
      // drops below zero: owing 625 with 3000 drawn pays 625. It has no transaction id, as it
      // settles the account and not one sale. A sale number divisible by 30 writes its debit
      // first, then this.
      if (toCustomer && saleCount % 15 == 0 && balance.at(c) > 0) {
        const qint64 pay = std::min<qint64>(balance.at(c), 1000 * rnd.between(1, 5));
        Bind{accountMove}
            .i(ids.at(e.when)).i(customers.at(c)).i(pay).t("credit").null().t("cash").t(owner).t(at).t(at)
            .t(userId).t(userName).t(deviceId).t(deviceName);
        stepReset(accountMove, db);
        balance.at(c) -= pay;
      }
      // The sale row goes in last because the total and the amount received are known only now;
      // its lines already carry saleId.
      Bind b{sale};
      b.i(saleId).t(receipt).t(method).t(owner).i(received).i(total);
      if (toCustomer)
        b.i(customers.at(c));
      else
        b.null();
      // The number of lines, not of units sold.
      b.i(lines).t(at).t(at).t(userId).t(userName).t(deviceId).t(deviceName);
      stepReset(sale, db);
    } else {
      ++purchaseCount;
      const qint64 purchaseId = ids.at(e.when);
      const QString year = QString::number(e.when.date().year());
      const QByteArray number = QStringLiteral("P-%1-%2").arg(year).arg(++yearly[year], 5, 10, QLatin1Char('0')).toUtf8();
      QJsonArray items;
      qint64 total = 0, quantity = 0;
      for (int l = 0; l < 10; ++l) {
        // Repeats are allowed here, unlike in a sale: a second line of the same product starts
        // from the stock the first one left.
        Item& p = products.at(size_t(pick()));
        static const int kCases[] = {6, 12, 24};
        const qint64 q = kCases[rnd.below(3)];
        const qint64 before = p.stock;
        p.stock += q;
        items.append(QJsonObject{{"productId", QJsonValue(p.id)}, {"name", QString::fromUtf8(p.name)},
                                 {"quantity", q}, {"purchaseCost", p.cost}, {"stockBefore", before},
                                 {"stockAfter", p.stock}});
        total += p.cost * q;
        quantity += q;
        movement(e.when, at, p, "purchase", q, before, "purchase", purchaseId, number);
      }
      // Every third purchase is half paid, rounded down; the others are paid in full.
      const qint64 paid = purchaseCount % 3 ? total : total / 2;
      Bind{purchase}
          .i(purchaseId).t(owner).t(number).t(suppliers.at(purchaseCount % suppliers.size()).toUtf8())
          .t(QByteArray("F") + QByteArray::number(purchaseCount * 7)).i(paid).i(total).i(quantity)
          .t(QJsonDocument(items).toJson(QJsonDocument::Compact)).t(at).t(at).t(userId).t(userName).t(deviceId)
          .t(deviceName);
      stepReset(purchase, db);
    }
  }
  for (sqlite3_stmt* s : {sale, line, stockMove, accountMove, purchase}) sqlite3_finalize(s);

  const QByteArray startText = isoText(start);
  sqlite3_stmt* account =
      prepare(db, "INSERT INTO \"CustomerAccount\" (customerId, currentBalance, updatedAt) VALUES (?,?,?)");
  // Every customer gets an account row, even with a balance of zero.
  for (size_t c = 0; c < customers.size(); ++c) {
    Bind{account}.i(customers.at(c)).i(balance.at(c)).t(startText);
    stepReset(account, db);
  }
  sqlite3_finalize(account);
  // One update per product with the closing figures, in place of one per sale or purchase line.
  sqlite3_stmt* stock = prepare(db, "UPDATE \"Product\" SET stock = ?, sold = ? WHERE id = ?");
  for (const Item& p : products) {
    Bind{stock}.i(p.stock).i(p.sold).i(p.id);
    stepReset(stock, db);
  }
  sqlite3_finalize(stock);
  sqlite3_stmt* expense = prepare(db,
                                  "INSERT INTO \"Expense\" (id, createdById, amount, kind, category, createdAt, "
                                  "updatedAt) VALUES (?,?,?,?,?,?,?)");
  const QStringList kinds = {"Loyer", "Électricité", "Transport", "Divers"};
  for (int k = 0; k < 700; ++k) {
    const QDateTime when = moment(k, 700);
    const QByteArray at = isoText(when);
    // One expense in four, starting with the first, is a deposit. The amount runs from 500 to 20
    // 000 in steps of 500.
    Bind{expense}
        .i(ids.at(when)).t(owner).i(500 * qint64(rnd.between(1, 40))).t(k % 4 ? "withdraw" : "deposit")
        .t(kinds.at(rnd.below(4)).toUtf8()).t(at).t(at);
    stepReset(expense, db);
  }
  sqlite3_finalize(expense);

  // An open count of the first products, a quarter of them off by a little.
  const QDateTime countAt(QDate(2026, 12, 19), QTime(20, 30));
  // The count opens half an hour after the latest moment an event can have, so the stock it
  // expects is the closing stock.
  const qint64 countId = ids.at(countAt);
  sqlite3_stmt* count = prepare(db,
                                "INSERT INTO \"InventoryCount\" (id, createdById, number, scope, status, userId, "
                                "userName, deviceId, deviceName, createdAt, updatedAt) VALUES "
                                "(?,?,'I-2026-001','all','open',?,?,?,?,?,?)");
  Bind{count}.i(countId).t(owner).t(userId).t(userName).t(deviceId).t(deviceName).t(isoText(countAt)).t(isoText(countAt));
  stepReset(count, db);
  sqlite3_finalize(count);
  sqlite3_stmt* countLine = prepare(db,
                                    "INSERT INTO \"InventoryLine\" (id, createdById, countId, productId, productName, "
                                    "expected, counted, recount, userId, userName, deviceId, deviceName, uploaded, "
                                    "createdAt, updatedAt) VALUES (?,?,?,?,?,?,?,0,?,?,?,?,0,?,?)");
  // No zero here, so a line picked to be off gets a real difference.
  static const int kOff[] = {-3, -2, -1, 1, 2};
  for (int i = 0; i < std::min(size.countLines, size.products); ++i) {
    const Item& p = products.at(size_t(i));
    // Every fourth line, from the first, is off and the rest match. The count is held at zero or
    // more: a stock of 1 with -3 is counted as 0.
    const qint64 counted = i % 4 ? p.stock : std::max<qint64>(0, p.stock + kOff[rnd.below(5)]);
    // Lines are stamped one second apart, while their ids share one moment and differ by the
    // sequence.
    const QByteArray at = isoText(countAt.addSecs(i));
    Bind{countLine}
        .i(ids.at(countAt)).t(owner).i(countId).i(p.id).t(p.name).i(p.stock).i(counted).t(userId).t(userName)
        .t(deviceId).t(deviceName).t(at).t(at);
    stepReset(countLine, db);
  }
  sqlite3_finalize(countLine);
  // ANALYZE runs after the commit, so the query planner's statistics describe the filled tables. A
  // failed statement stops the ones after it.
  check(sqlite3_exec(db, "UPDATE \"SyncControl\" SET applying = 0; COMMIT; ANALYZE", nullptr, nullptr, nullptr), db);
}

}  // namespace pos::bench
