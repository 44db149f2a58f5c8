/*
 * Works out what a store account's drawer should hold and records counts against that figure.
 * CashCountLocalDataSource does the SQL: the last count gives the opening amount, six sums give
 * what moved since, and a new count is inserted in the transaction that settles its expected cash.
 * CashCountRepositoryImpl sits above it, supplies the actor and the time, logs failures and turns
 * models into entities.
 */
#include "cash/cash_count_repository.h"

#include "cash/cash_running_totals.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/log_contexts.h"

namespace pos {

namespace {

const QString kReturn = QStringLiteral("return");
const QString kDeposit = QStringLiteral("deposit");

// The six sums, each with its own extra parameter (or none), in this order.
struct SumStatement {
  // The head ends in WHERE and the tail begins with AND; expectedOrThrow puts the shared owner and
  // time conditions between them.
  const char* head;
  const char* tail;
  // Its placeholder stands in the tail, after those of the shared conditions, so the value must be
  // bound last.
  const QString* extra;
};
// The position of a statement is its meaning: expectedOrThrow assigns the results by index, and
// the kept sums use the same order, so a reordering has to be made in all three places. In the
// first sum a sale without a customer counts at most its total: 1000 received for a total of 850
// adds 850, while with a customer the full 1000 is added. A null payment method is taken as cash
// and a null kind as a sale.
const SumStatement kSums[] = {
    {"SELECT SUM(CASE WHEN customerId IS NOT NULL THEN receivedAmount ELSE MIN(receivedAmount, totalAmount) END) "
     "AS s FROM \"Transaction\" WHERE ",
     " AND COALESCE(paymentMethod, 'cash') != 'bank' AND COALESCE(kind, 'sale') != ?", &kReturn},
    {"SELECT SUM(receivedAmount) AS s FROM \"Transaction\" WHERE ", " AND kind = ?", &kReturn},
    {"SELECT SUM(amount) AS s FROM \"AccountMovement\" WHERE ",
     " AND type = 'credit' AND transactionId IS NULL AND COALESCE(paymentMethod, 'cash') != 'bank'", nullptr},
    {"SELECT SUM(CASE WHEN kind = 'payment' THEN totalAmount ELSE COALESCE(paidAmount, totalAmount) END) AS s "
     "FROM \"Purchase\" WHERE ",
     " AND kind IN ('purchase', 'payment') AND COALESCE(paymentMethod, 'cash') != 'bank'", nullptr},
    {"SELECT SUM(amount) AS s FROM \"Expense\" WHERE ", " AND kind = ?", &kDeposit},
    {"SELECT SUM(amount) AS s FROM \"Expense\" WHERE ", " AND kind != ?", &kDeposit},
};

std::optional<CashCount> countOf(const std::optional<RowMap>& row) {
  if (!row) return std::nullopt;
  auto m = CashCountModel::fromMap(*row);
  // An unreadable row throws rather than giving none, since none means "never counted" and would
  // start the figure from 0 over the whole history.
  if (m.isFailure()) throw MessageException(QStringLiteral("CashCount row: ") + m.error().toString());
  return CashCount::fromModel(m.data());
}

qint64 sumOf(AppDatabase& db, const QString& sql, const QVariantList& args) {
  const auto row = db.selectOne(sql, args);
  return row ? readInt(row->value(QStringLiteral("s"))) : 0;
}

}  // namespace

std::optional<qint64> expectedCashIn(const ExpectedCashBreakdown& b) {
  return AmountTotal().add(b.cashSales).add(b.customerPayments).add(b.deposits).value();
}
std::optional<qint64> expectedCashOut(const ExpectedCashBreakdown& b) {
  return AmountTotal().add(b.supplierPayments).add(b.withdrawals).add(b.saleRefunds).value();
}
std::optional<qint64> expectedCashAmount(const ExpectedCashBreakdown& b) {
  // The opening amount is what was counted last time, not what was expected then, so an earlier
  // shortage is not carried on. With 5000 counted, 3000 in and 1200 out the result is 6800.
  const qint64 opening = b.lastCount ? b.lastCount->counted : 0;
  return AmountTotal().add(opening).add(expectedCashIn(b)).subtract(expectedCashOut(b)).value();
}

QString cashActorLabel(const std::optional<ActorStamp>& actor) {
  if (!actor) return {};
  QStringList parts;
  for (const auto& p : {actor->userName, actor->deviceName}) {
    // A part made only of blanks is left out, so no separator stands alone; the parts kept are
    // joined untrimmed.
    if (p && !p->trimmed().isEmpty()) parts << *p;
  }
  return parts.join(QStringLiteral(" • "));
}

ExpectedCashBreakdown CashCountLocalDataSource::expectedOrThrow(const QString& ownerId,
                                                                const std::optional<QString>& upTo) {
  ExpectedCashBreakdown b;
  if (upTo) {
    // Strictly before upTo, so a count made at that very moment does not become its own opening
    // amount. The id settles which of two counts with the same time is the last.
    b.lastCount =
        countOf(db_.selectOne(QStringLiteral("SELECT * FROM \"CashCount\" WHERE createdById = ? AND createdAt < ? "
                                             "ORDER BY createdAt DESC, id DESC LIMIT 1"),
                              {ownerId, *upTo}));
  } else {
    b.lastCount = countOf(db_.selectOne(
        QStringLiteral("SELECT * FROM \"CashCount\" WHERE createdById = ? ORDER BY createdAt DESC, id DESC LIMIT 1"),
        {ownerId}));
  }
  // These conditions go into all six statements, and args must be filled in the order of their
  // placeholders.
  QString base = QStringLiteral("createdById = ?");
  QVariantList args{ownerId};
  if (b.lastCount && b.lastCount->createdAt) {
    // The period excludes its start and includes its end. With a last count at 09:00 and upTo
    // 17:00, a sale stamped 09:00 is left out and one stamped 17:00 is in.
    base += QStringLiteral(" AND createdAt > ?");
    args << *b.lastCount->createdAt;
  }
  if (upTo) {
    base += QStringLiteral(" AND createdAt <= ?");
    args << *upTo;
  }
  // Never counted: the whole history, whose sums are kept as it is written.
  const std::optional<CashSums> kept =
      !b.lastCount && !upTo ? keptCashSums(db_, ownerId) : std::optional<CashSums>();
  qint64 sums[6];
  for (int i = 0; i < 6; ++i) {
    if (kept) {
      // Kept sums have no time bounds, which is why they are used only without a last count and
      // without upTo.
      sums[i] = (*kept)[size_t(i)];
      continue;
    }
    const SumStatement& st = kSums[i];
    QVariantList a = args;
    if (st.extra) a << *st.extra;
    sums[i] = sumOf(db_, QLatin1String(st.head) + base + QLatin1String(st.tail), a);
  }
  b.cashSales = sums[0];
  // Return rows carry negative amounts: a sum of -300 becomes 300 here, and expectedCashOut counts
  // it as money out. The smallest 64-bit integer has no positive counterpart, hence the throwing
  // negation.
  b.saleRefunds = negationOrThrow(sums[1], "sale refunds");
  b.customerPayments = sums[2];
  b.supplierPayments = sums[3];
  b.deposits = sums[4];
  b.withdrawals = sums[5];
  return b;
}

Result<ExpectedCashBreakdown> CashCountLocalDataSource::getExpected(const QString& ownerId,
                                                                    const std::optional<QString>& upTo) {
  return guarded([&] { return expectedOrThrow(ownerId, upTo); });
}

CashCountChangeMark CashCountLocalDataSource::changeMark() { return db_.changeMark(); }

Result<QList<CashCountModel>> CashCountLocalDataSource::getCounts(const QString& ownerId,
                                                                  const std::optional<QString>& since,
                                                                  const std::optional<QString>& userId,
                                                                  std::optional<int> limit, std::optional<int> offset) {
  return guarded([&] {
    QString sql = QStringLiteral("SELECT * FROM \"CashCount\" WHERE createdById = ?");
    QVariantList args{ownerId};
    if (userId) {
      sql += QStringLiteral(" AND userId = ?");
      args << *userId;
    }
    if (since) {
      sql += QStringLiteral(" AND createdAt >= ?");
      args << *since;
    }
    sql += QStringLiteral(" ORDER BY createdAt DESC, id DESC");
    if (limit || offset) {
      sql += QStringLiteral(" LIMIT ?");
      // SQLite accepts OFFSET only after a LIMIT, and -1 there means no limit, so an offset given
      // alone still makes a valid statement.
      args << qint64(limit.value_or(-1));
    }
    if (offset) {
      sql += QStringLiteral(" OFFSET ?");
      args << qint64(*offset);
    }
    QList<CashCountModel> out;
    for (const auto& row : db_.select(sql, args)) {
      auto m = CashCountModel::fromMap(row);
      // Unlike countOf, the list leaves out a row that cannot be read. A page can therefore be
      // shorter than its limit without being the last one.
      if (m.isSuccess()) out.append(m.data());
    }
    return out;
  });
}

namespace {

void insertCount(AppDatabase& db, const RowMap& map) {
  QStringList cols;
  QStringList marks;
  QVariantList values;
  // One pass fills the three lists, so each value stays at the position of its column. Names
  // cannot be bound as parameters and go into the text itself, so the map's keys must be column
  // names of CashCount.
  for (const auto& [key, value] : map) {
    cols << QLatin1Char('"') + key + QLatin1Char('"');
    marks << QStringLiteral("?");
    values << value;
  }
  db.run(QStringLiteral("INSERT INTO \"CashCount\" (") + cols.join(QStringLiteral(", ")) +
             QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
         values);
}

}  // namespace

Result<CashCountModel> CashCountLocalDataSource::create(std::optional<qint64> counted, const QString& kind,
                                                        const QString& ownerId, const std::optional<ActorStamp>& actor,
                                                        const QString& now,
                                                        const std::optional<ExpectedCashSnapshot>& snapshot) {
  return guarded([&] {
    return db_.transaction([&] {
      // Inside the write lock nothing can commit any more: an unchanged mark
      // means the snapshot saw exactly what this transaction sees.
      const ExpectedCashBreakdown b =
          snapshot && snapshot->mark == changeMark() ? snapshot->breakdown : expectedOrThrow(ownerId, std::nullopt);
      CashCountModel m;
      m.id = generateRowId();
      m.createdById = ownerId;
      m.kind = kind;
      // Throws before the insert when the figure does not fit in 64 bits, so no count is written
      // with a wrong expectation.
      m.expected = amountOrThrow(expectedCashAmount(b), "expected cash");
      // Needs expected to be set already. An automatic count takes it over, which makes its
      // difference 0.
      m.counted = counted.value_or(m.expected);
      m.isAuto = !counted.has_value();
      m.actor = actor;
      m.createdAt = now;
      m.updatedAt = now;
      // Marked as not uploaded, as the count was made here; applyCloudCounts passes true for rows
      // the cloud already has.
      insertCount(db_, m.toMapWithUploaded(false));
      return m;
    });
  });
}

Result<qint64> CashCountLocalDataSource::applyCloudCounts(const QList<qint64>& deletedIds,
                                                          const QList<CashCountModel>& counts) {
  return guarded([&] {
    return db_.transaction([&] {
      qint64 changes = 0;
      for (const auto& c : counts) {
        // A known id is skipped and does not add to changes, so applying the same counts again
        // leaves them as they are.
        if (db_.selectOne(QStringLiteral("SELECT id FROM \"CashCount\" WHERE id = ? LIMIT 1"), {c.id})) continue;
        insertCount(db_, c.toMapWithUploaded(true));
        ++changes;
      }
      // Runs after the inserts, so an id present in both lists ends up deleted.
      for (qint64 id : deletedIds) changes += db_.run(QStringLiteral("DELETE FROM \"CashCount\" WHERE id = ?"), {id});
      return changes;
    });
  });
}

CashCountRepositoryImpl::CashCountRepositoryImpl(CashCountLocalDataSource& local,
                                                 std::function<std::optional<ActorStamp>()> actor)
    : local_(local), actor_(std::move(actor)) {
  // The default looks up the stamp at each count, not once here, so a change of user is followed.
  // It keeps a pointer to the database, which must outlive this repository.
  if (!actor_) actor_ = [db = &local_.database()] { return currentActorStamp(*db); };
}

Result<ExpectedCashBreakdown> CashCountRepositoryImpl::getExpectedCash(const QString& ownerId,
                                                                       const std::optional<QString>& upTo) {
  auto r = local_.getExpected(ownerId, upTo);
  if (r.isFailure()) logError(QStringLiteral("CashCountRepositoryImpl.getExpectedCash: ") + r.error().toString());
  return r;
}

Result<QList<CashCount>> CashCountRepositoryImpl::getCounts(const std::optional<QString>& since, int limit,
                                                            std::optional<int> offset, const QString& ownerId,
                                                            const std::optional<QString>& userId) {
  const auto rows = local_.getCounts(ownerId, since, userId, limit, offset);
  if (rows.isFailure()) {
    logError(QStringLiteral("CashCountRepositoryImpl.getCounts: ") + rows.error().toString());
    return Failure(rows.error());
  }
  QList<CashCount> out;
  out.reserve(rows.data().size());
  for (const auto& m : rows.data()) out.append(CashCount::fromModel(m));
  return Success(out);
}

Result<CashCount> CashCountRepositoryImpl::createCount(std::optional<qint64> counted, const QString& kind,
                                                       const QString& ownerId,
                                                       const std::optional<ExpectedCashSnapshot>& snapshot) {
  // Read once and used for both createdAt and updatedAt, so the two are equal in a new count.
  const QString now = syncedNowText();
  const auto made = local_.create(counted, kind, ownerId, actor_(), now, snapshot);
  if (made.isFailure()) {
    writeLog(LogLevel::warning, QStringLiteral("cash count failed: ") + made.error().toString());
    return Failure(made.error());
  }
  const CashCountModel& m = made.data();
  const QString who = cashActorLabel(m.actor);
  // A count of 4800 against 5000 without an actor reads "login counted 4800 expected 5000 (-200)
  // by -".
  writeLog(LogLevel::warning, QStringLiteral("%1 counted %2 expected %3 (%4)%5 by %6")
                                  .arg(m.kind)
                                  .arg(m.counted)
                                  .arg(m.expected)
                                  .arg(checkedDifference(m.counted, m.expected).value_or(0))
                                  .arg(m.isAuto ? QStringLiteral(" auto") : QString())
                                  .arg(who.isEmpty() ? QStringLiteral("-") : who));
  return Success(CashCount::fromModel(m));
}

}  // namespace pos
