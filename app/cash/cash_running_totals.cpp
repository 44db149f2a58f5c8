#include "cash/cash_running_totals.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <exception>
#include <memory>
#include <utility>
#include <iterator>

#include "data/db/app_database.h"
#include "data/db/read_worker.h"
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

namespace {

// The SUM of each of the six terms over `table`'s rows, per account.
QStringList historySumTerms(const RunningFollowed& f) {
  QStringList sums;
  const QStringList own = f.terms(QLatin1Char('"') + QString::fromLatin1(f.table) + QLatin1Char('"'));
  for (int i = 0; i < 6; ++i) sums << QStringLiteral("COALESCE(SUM(%1), 0)").arg(own.at(i));
  return sums;
}

QStringList runningStatements(bool withFill) {
  QStringList out;
  QStringList columns;
  for (const char* c : kRunningColumns) columns << QStringLiteral("\"%1\" INTEGER NOT NULL DEFAULT 0").arg(QLatin1String(c));
  out << QStringLiteral("CREATE TABLE \"%1\" (\"createdById\" TEXT NOT NULL PRIMARY KEY, %2)")
             .arg(kRunningTable, columns.join(QStringLiteral(", ")));
  for (const RunningFollowed& f : kRunningFollowed) {
    const QString table = QString::fromLatin1(f.table);
    // The rows already there, one pass over the table.
    QStringList columnNames, sets;
    const QStringList sums = historySumTerms(f);
    for (int i = 0; i < 6; ++i) {
      const QString c = QString::fromLatin1(kRunningColumns[i]);
      columnNames << QLatin1Char('"') + c + QLatin1Char('"');
      sets << QStringLiteral("\"%1\" = \"%1\" + excluded.\"%1\"").arg(c);
    }
    if (withFill)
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

}  // namespace

QStringList cashRunningTotalStatements() { return runningStatements(true); }

namespace {

// Made with the triggers when the rows already there are summed later, and
// dropped in the write that adds those sums: while it is there the sums
// lack the older rows.
const QString kFillTable = QStringLiteral("CashRunningTotalFill");

struct RunningState {
  bool table = false;
  qint64 triggers = 0;
  bool fillPending = false;
  bool complete() const { return table && triggers == 3 * qint64(std::size(kRunningFollowed)); }
};

RunningState runningState(AppDatabase& db) {
  const auto made = db.selectOne(
      QStringLiteral("SELECT SUM(type = 'table' AND name = ?1) AS tables, SUM(type = 'table' AND name = ?2) AS fill, "
                     "SUM(type = 'trigger') AS triggers FROM sqlite_schema WHERE (type = 'table' AND name IN (?1, ?2)) "
                     "OR (type = 'trigger' AND name LIKE 'cash\\_running\\_%' ESCAPE '\\')"),
      {kRunningTable, kFillTable});
  RunningState state;
  if (!made) return state;
  state.table = readInt(made->value(QStringLiteral("tables"))) == 1;
  state.fillPending = readInt(made->value(QStringLiteral("fill"))) > 0;
  state.triggers = readInt(made->value(QStringLiteral("triggers")));
  return state;
}

void dropRunning(AppDatabase& db) {
  db.exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(kRunningTable));
  db.exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(kFillTable));
  for (const RunningFollowed& f : kRunningFollowed)
    for (const char* event : {"ins", "del", "upd"})
      db.exec(QStringLiteral("DROP TRIGGER IF EXISTS \"cash_running_%1_%2\"")
                  .arg(QLatin1String(f.table), QLatin1String(event)));
}

using SumsByAccount = QHash<QString, CashSums>;

// Adds b to a, refusing past the 64-bit range.
void addChecked(CashSums& a, const CashSums& b, int sign) {
  for (size_t i = 0; i < a.size(); ++i) {
    const bool over = sign > 0 ? __builtin_add_overflow(a[i], b[i], &a[i]) : __builtin_sub_overflow(a[i], b[i], &a[i]);
    if (over) throw DatabaseException(DatabaseError::error, QStringLiteral("a kept cash sum leaves 64 bits"));
  }
}

// On a read connection, in one snapshot taken after the triggers were made:
// the whole history's sums less what the triggers added since, per account,
// which is what the rows there before the triggers add.
SumsByAccount olderRowsSums(AppDatabase& db, const std::function<bool()>& cancelled) {
  SumsByAccount out;
  for (const RunningFollowed& f : kRunningFollowed) {
    if (cancelled()) throw DatabaseException(DatabaseError::interrupted, QStringLiteral("cash sums fill"));
    QStringList sums = historySumTerms(f);
    for (int i = 0; i < 6; ++i) sums[i] += QStringLiteral(" AS s%1").arg(i);
    const auto rows = db.select(QStringLiteral("SELECT \"createdById\" AS owner, %1 FROM \"%2\" WHERE \"createdById\" IS "
                                               "NOT NULL GROUP BY \"createdById\"")
                                    .arg(sums.join(QStringLiteral(", ")), QLatin1String(f.table)));
    for (const RowMap& row : rows) {
      CashSums add{};
      for (int i = 0; i < 6; ++i) add[size_t(i)] = readInt(row.value(QStringLiteral("s%1").arg(i)));
      addChecked(out[row.value(QStringLiteral("owner")).toString()], add, +1);
    }
  }
  QStringList columns;
  for (int i = 0; i < 6; ++i)
    columns << QStringLiteral("\"%1\" AS v%2, typeof(\"%1\") AS t%2").arg(QLatin1String(kRunningColumns[i])).arg(i);
  for (const RowMap& row : db.select(QStringLiteral("SELECT \"createdById\" AS owner, %1 FROM \"%2\"")
                                         .arg(columns.join(QStringLiteral(", ")), kRunningTable))) {
    CashSums since{};
    for (int i = 0; i < 6; ++i) {
      if (row.value(QStringLiteral("t%1").arg(i)).toString() != QLatin1String("integer"))
        throw DatabaseException(DatabaseError::error, QStringLiteral("a kept cash sum leaves 64 bits"));
      since[size_t(i)] = readInt(row.value(QStringLiteral("v%1").arg(i)));
    }
    addChecked(out[row.value(QStringLiteral("owner")).toString()], since, -1);
  }
  return out;
}

// Adds the older rows' sums and drops the fill's mark, in one short write.
void addOlderRows(AppDatabase& db, const SumsByAccount& older) {
  QStringList columns, values, sets;
  for (const char* c : kRunningColumns) {
    columns << QStringLiteral("\"%1\"").arg(QLatin1String(c));
    values << QStringLiteral("?");
    sets << QStringLiteral("\"%1\" = \"%1\" + excluded.\"%1\"").arg(QLatin1String(c));
  }
  const QString upsert = QStringLiteral("INSERT INTO \"%1\" (\"createdById\", %2) VALUES (?, %3) ON CONFLICT "
                                        "(\"createdById\") DO UPDATE SET %4")
                             .arg(kRunningTable, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
                                  sets.join(QStringLiteral(", ")));
  db.transaction([&] {
    const RunningState now = runningState(db);
    if (!now.complete() || !now.fillPending)
      throw DatabaseException(DatabaseError::error, QStringLiteral("the kept cash sums changed during their fill"));
    for (auto it = older.begin(); it != older.end(); ++it) {
      QVariantList args{it.key()};
      for (qint64 v : it.value()) args << v;
      db.run(upsert, args);
    }
    db.exec(QStringLiteral("DROP TABLE \"%1\"").arg(kFillTable));
  });
}

// The fill of a large history: owned by the caller's object, so that it
// stops (its scan interrupted) when that goes.
class RunningFill : public QObject {
 public:
  RunningFill(AppDatabase& db, QObject* owner, std::function<void(bool)> done)
      : QObject(owner), db_(db), done_(std::move(done)) {}

  void start() {
    // A read worker of its own: the scope's would keep every screen's reads
    // waiting behind a scan of the whole history.
    reads_ = ReadWorker::makeFor(db_);
    reads_->run(
        this, QStringLiteral("cashSumsFill"),
        [](ReadContext& context) { return olderRowsSums(context.db(), [&context] { return context.isCancelled(); }); },
        [this](Result<SumsByAccount> older) {
          if (older.isFailure()) return finish(false, older.error().toString());
          older_ = std::move(older.data());
          // The worker is let go outside its own answer.
          QTimer::singleShot(0, this, [this] {
            reads_.reset();
            write();
          });
        });
  }

 private:
  void write() {
    try {
      addOlderRows(db_, older_);
      finish(true, {});
    } catch (const DatabaseException& e) {
      // A long write holds the file: the sums wait for it, the history is read meanwhile.
      if (e.kind() != DatabaseError::busy) return finish(false, QString::fromUtf8(e.what()));
      QTimer::singleShot(kRetryMs, this, [this] { write(); });
    } catch (const std::exception& e) {
      finish(false, QString::fromUtf8(e.what()));
    }
  }
  void finish(bool kept, const QString& why) {
    if (!kept) writeLog(LogLevel::warning, QStringLiteral("Cash running totals: ") + why);
    auto done = std::move(done_);
    deleteLater();
    if (done) done(kept);
  }

  static constexpr int kRetryMs = 1000;
  AppDatabase& db_;
  std::function<void(bool)> done_;
  std::shared_ptr<ReadWorker> reads_;
  SumsByAccount older_;
};

// Whether the followed tables hold more than `limit` rows together, reading
// at most limit + 1 rows.
bool historyLongerThan(AppDatabase& db, int limit) {
  QStringList rows;
  for (const RunningFollowed& f : kRunningFollowed) rows << QStringLiteral("SELECT 1 FROM \"%1\"").arg(QLatin1String(f.table));
  const auto row = db.selectOne(
      QStringLiteral("SELECT COUNT(*) AS rows FROM (%1 LIMIT ?)").arg(rows.join(QStringLiteral(" UNION ALL "))),
      {qint64(limit) + 1});
  return row && readInt(row->value(QStringLiteral("rows"))) > limit;
}

}  // namespace

bool cashRunningTotalsKept(AppDatabase& db) {
  const RunningState state = runningState(db);
  return state.complete() && !state.fillPending;
}

void makeCashRunningTotals(AppDatabase& db) {
  // The table and every trigger, or all made again: a table rebuilt by a
  // later schema loses its triggers, and sums no longer followed are wrong.
  dropRunning(db);
  for (const QString& sql : runningStatements(true)) db.exec(sql);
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

void startCashRunningTotals(AppDatabase& db, QObject* owner, std::function<void(bool kept)> done, int inPlaceRows) {
  const auto answer = [&done](bool kept) {
    if (done) done(kept);
  };
  if (!db.isOpen() || db.inTransaction()) return answer(false);
  try {
    if (cashRunningTotalsKept(db)) return answer(true);
    if (!historyLongerThan(db, inPlaceRows)) return answer(ensureCashRunningTotals(db));
    // The triggers follow every row from this commit on; the rows already
    // there are summed on a read connection and added in a short write.
    db.transaction([&] {
      dropRunning(db);
      for (const QString& sql : runningStatements(false)) db.exec(sql);
      db.exec(QStringLiteral("CREATE TABLE \"%1\" (\"startedAt\" TEXT)").arg(kFillTable));
    });
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Cash running totals: ") + QString::fromUtf8(e.what()));
    return answer(false);
  }
  (new RunningFill(db, owner, std::move(done)))->start();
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
