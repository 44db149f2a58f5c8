#include "cash/cash_running_totals.h"

#include <exception>
#include <utility>
#include <iterator>

#include "data/db/app_database.h"
#include "data/db/long_write_runner.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

namespace {

const QString kRunningTable = QStringLiteral("CashRunningTotal");
const char* const kRunningColumns[6] = {"cashSales",       "saleRefunds", "customerPayments",
                                 "supplierPayments", "deposits",    "withdrawals"};

// What one row adds to each of the six sums, for the row named `r` (NEW, OLD,
// or a table's own columns): the expected cash's WHERE and SUM of that table,
// a row it leaves out adding 0 and a NULL amount adding nothing, as SUM skips it.
struct RunningFollowed {
  const char* table;
  QStringList (*terms)(const QString& r);
};

QStringList runningSaleTerms(const QString& r) {
  return {QStringLiteral("CASE WHEN COALESCE(%1.paymentMethod, 'cash') != 'bank' AND COALESCE(%1.kind, 'sale') != "
                         "'return' THEN COALESCE(CASE WHEN %1.customerId IS NOT NULL THEN %1.receivedAmount ELSE "
                         "MIN(%1.receivedAmount, %1.totalAmount) END, 0) ELSE 0 END")
              .arg(r),
          QStringLiteral("CASE WHEN %1.kind = 'return' THEN COALESCE(%1.receivedAmount, 0) ELSE 0 END").arg(r),
          QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
}

QStringList runningMovementTerms(const QString& r) {
  return {QStringLiteral("0"), QStringLiteral("0"),
          QStringLiteral("CASE WHEN %1.type = 'credit' AND %1.transactionId IS NULL AND COALESCE(%1.paymentMethod, "
                         "'cash') != 'bank' THEN COALESCE(%1.amount, 0) ELSE 0 END")
              .arg(r),
          QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
}

QStringList runningPurchaseTerms(const QString& r) {
  return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
          QStringLiteral("CASE WHEN %1.kind IN ('purchase', 'payment') AND COALESCE(%1.paymentMethod, 'cash') != "
                         "'bank' THEN COALESCE(CASE WHEN %1.kind = 'payment' THEN %1.totalAmount ELSE "
                         "COALESCE(%1.paidAmount, %1.totalAmount) END, 0) ELSE 0 END")
              .arg(r),
          QStringLiteral("0"), QStringLiteral("0")};
}

QStringList runningExpenseTerms(const QString& r) {
  return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
          QStringLiteral("CASE WHEN %1.kind = 'deposit' THEN COALESCE(%1.amount, 0) ELSE 0 END").arg(r),
          QStringLiteral("CASE WHEN %1.kind != 'deposit' THEN COALESCE(%1.amount, 0) ELSE 0 END").arg(r)};
}

const RunningFollowed kRunningFollowed[] = {{"Transaction", runningSaleTerms},
                              {"AccountMovement", runningMovementTerms},
                              {"Purchase", runningPurchaseTerms},
                              {"Expense", runningExpenseTerms}};

// Adds (sign "+") or takes away ("-") the terms to the account's row, made
// when missing; nothing for a row without an account.
QString runningUpsert(const QString& owner, const QStringList& terms, const char* sign) {
  const bool adds = QLatin1String(sign) == QLatin1String("+");
  QStringList columns, values, sets;
  for (int i = 0; i < 6; ++i) {
    const QString c = QString::fromLatin1(kRunningColumns[i]);
    columns << QLatin1Char('"') + c + QLatin1Char('"');
    values << (adds ? terms.at(i) : QStringLiteral("-(%1)").arg(terms.at(i)));
    sets << QStringLiteral("\"%1\" = \"%1\" + excluded.\"%1\"").arg(c);
  }
  return QStringLiteral("INSERT INTO \"%1\" (\"createdById\", %2) SELECT %3, %4 WHERE %3 IS NOT NULL "
                        "ON CONFLICT (\"createdById\") DO UPDATE SET %5;")
      .arg(kRunningTable, columns.join(QStringLiteral(", ")), owner, values.join(QStringLiteral(", ")),
           sets.join(QStringLiteral(", ")));
}

}  // namespace

QStringList cashRunningTotalStatements() {
  QStringList out;
  QStringList columns;
  for (const char* c : kRunningColumns) columns << QStringLiteral("\"%1\" INTEGER NOT NULL DEFAULT 0").arg(QLatin1String(c));
  out << QStringLiteral("CREATE TABLE \"%1\" (\"createdById\" TEXT NOT NULL PRIMARY KEY, %2)")
             .arg(kRunningTable, columns.join(QStringLiteral(", ")));
  for (const RunningFollowed& f : kRunningFollowed) {
    const QString table = QString::fromLatin1(f.table);
    // The rows already there, one pass over the table.
    QStringList sums, columnNames, sets;
    const QStringList own = f.terms(QLatin1Char('"') + table + QLatin1Char('"'));
    for (int i = 0; i < 6; ++i) {
      const QString c = QString::fromLatin1(kRunningColumns[i]);
      columnNames << QLatin1Char('"') + c + QLatin1Char('"');
      sums << QStringLiteral("COALESCE(SUM(%1), 0)").arg(own.at(i));
      sets << QStringLiteral("\"%1\" = \"%1\" + excluded.\"%1\"").arg(c);
    }
    out << QStringLiteral("INSERT INTO \"%1\" (\"createdById\", %2) SELECT \"createdById\", %3 FROM \"%4\" WHERE "
                          "\"createdById\" IS NOT NULL GROUP BY \"createdById\" ON CONFLICT (\"createdById\") DO "
                          "UPDATE SET %5")
               .arg(kRunningTable, columnNames.join(QStringLiteral(", ")), sums.join(QStringLiteral(", ")), table,
                    sets.join(QStringLiteral(", ")));
    const QString name = QStringLiteral("cash_running_%1").arg(table);
    const QStringList added = f.terms(QStringLiteral("NEW")), removed = f.terms(QStringLiteral("OLD"));
    const QString newOwner = QStringLiteral("NEW.\"createdById\""), oldOwner = QStringLiteral("OLD.\"createdById\"");
    out << QStringLiteral("CREATE TRIGGER \"%1_ins\" AFTER INSERT ON \"%2\" BEGIN %3 END")
               .arg(name, table, runningUpsert(newOwner, added, "+"));
    out << QStringLiteral("CREATE TRIGGER \"%1_del\" AFTER DELETE ON \"%2\" BEGIN %3 END")
               .arg(name, table, runningUpsert(oldOwner, removed, "-"));
    out << QStringLiteral("CREATE TRIGGER \"%1_upd\" AFTER UPDATE ON \"%2\" BEGIN %3 %4 END")
               .arg(name, table, runningUpsert(oldOwner, removed, "-"), runningUpsert(newOwner, added, "+"));
  }
  return out;
}

bool cashRunningTotalsKept(AppDatabase& db) {
  const auto made = db.selectOne(
      QStringLiteral("SELECT SUM(type = 'table') AS tables, SUM(type = 'trigger') AS triggers FROM sqlite_schema "
                     "WHERE (type = 'table' AND name = ?) OR (type = 'trigger' AND name LIKE 'cash\\_running\\_%' "
                     "ESCAPE '\\')"),
      {kRunningTable});
  const qint64 tables = made ? readInt(made->value(QStringLiteral("tables"))) : 0;
  const qint64 triggers = made ? readInt(made->value(QStringLiteral("triggers"))) : 0;
  constexpr qint64 kTriggers = 3 * qint64(std::size(kRunningFollowed));
  return tables == 1 && triggers == kTriggers;
}

void makeCashRunningTotals(AppDatabase& db) {
  // The table and every trigger, or all made again: a table rebuilt by a
  // later schema loses its triggers, and sums no longer followed are wrong.
  db.exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(kRunningTable));
  for (const RunningFollowed& f : kRunningFollowed)
    for (const char* event : {"ins", "del", "upd"})
      db.exec(QStringLiteral("DROP TRIGGER IF EXISTS \"cash_running_%1_%2\"")
                  .arg(QLatin1String(f.table), QLatin1String(event)));
  for (const QString& sql : cashRunningTotalStatements()) db.exec(sql);
}

bool ensureCashRunningTotals(AppDatabase& db) {
  if (!db.isOpen() || db.inTransaction()) return false;
  try {
    if (cashRunningTotalsKept(db)) return true;
    db.transaction([&] { makeCashRunningTotals(db); });
    return true;
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Cash running totals: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

namespace {

// Whether the followed tables hold more than `limit` rows together, reading
// at most limit + 1 rows of each.
bool historyLongerThan(AppDatabase& db, int limit) {
  QStringList counts;
  for (const RunningFollowed& f : kRunningFollowed)
    counts << QStringLiteral("(SELECT COUNT(*) FROM (SELECT 1 FROM \"%1\" LIMIT ?1))").arg(QLatin1String(f.table));
  const auto row = db.selectOne(QStringLiteral("SELECT %1 AS rows").arg(counts.join(QStringLiteral(" + "))),
                                {qint64(limit) + 1});
  return row && readInt(row->value(QStringLiteral("rows"))) > limit;
}

}  // namespace

void startCashRunningTotals(AppDatabase& db, std::function<void(bool kept)> done, int inPlaceRows) {
  const auto answer = [done](bool kept) {
    if (done) done(kept);
  };
  bool inPlace = true;
  try {
    if (db.isOpen() && !db.inTransaction() && cashRunningTotalsKept(db)) return answer(true);
    inPlace = !db.isOpen() || db.inTransaction() || !historyLongerThan(db, inPlaceRows);
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Cash running totals: ") + QString::fromUtf8(e.what()));
    return answer(false);
  }
  if (inPlace) return answer(ensureCashRunningTotals(db));
  // Readers meanwhile see the file without complete sums and sum the
  // history; the sums appear with the commit, already following every row.
  new LongWriteRunner<bool>(
      db.filePath(),
      [](AppDatabase& writer, LongWriteSteps&) {
        if (!cashRunningTotalsKept(writer)) makeCashRunningTotals(writer);
        return true;
      },
      [answer](Result<bool> made) {
        if (made.isFailure())
          writeLog(LogLevel::warning, QStringLiteral("Cash running totals: ") + made.error().toString());
        answer(made.isSuccess());
      });
}

std::optional<CashSums> keptCashSums(AppDatabase& db, const QString& ownerId) {
  if (!cashRunningTotalsKept(db)) return std::nullopt;
  QStringList columns;
  for (int i = 0; i < 6; ++i)
    columns << QStringLiteral("\"%1\" AS v%2, typeof(\"%1\") AS t%2").arg(QLatin1String(kRunningColumns[i])).arg(i);
  const auto row = db.selectOne(
      QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"createdById\" = ?").arg(columns.join(QStringLiteral(", ")), kRunningTable),
      {ownerId});
  CashSums sums{};
  if (!row) return sums;
  for (int i = 0; i < 6; ++i) {
    if (row->value(QStringLiteral("t%1").arg(i)).toString() != QLatin1String("integer")) return std::nullopt;
    sums[size_t(i)] = readInt(row->value(QStringLiteral("v%1").arg(i)));
  }
  return sums;
}

}  // namespace pos
