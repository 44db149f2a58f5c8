#pragma once
// Cash counts and the expected cash. The expected cash of a store account is
// the counted amount of its last count plus what came into the drawer since
// (cash sales, customer payments, deposits) less what went out (supplier
// payments, withdrawals and owner draws, sale refunds), read from the store's
// own rows with six statements whose times compare as ISO-8601 texts. A count
// computes that figure and inserts itself in one transaction; it is written
// once and never edited. UI thread only, except expectedOrThrow on a read
// connection of its own (the read worker).

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

#include "data/db/app_database.h"
#include "data/entities/cash_count.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

struct ExpectedCashBreakdown {
  std::optional<CashCount> lastCount;
  qint64 cashSales = 0;
  qint64 customerPayments = 0;
  qint64 deposits = 0;
  qint64 supplierPayments = 0;
  qint64 withdrawals = 0;
  qint64 saleRefunds = 0;  // positive: cash given back for sale returns
  bool operator==(const ExpectedCashBreakdown&) const = default;
};

// The counted amount of lastCount (0 without one) + the three sums in − the
// three out; none when a sum or the result leaves 64 bits (no count is
// recorded then: AmountException).
std::optional<qint64> expectedCashAmount(const ExpectedCashBreakdown& breakdown);
// Money in since the last count, and money out, as the drawer's summary shows
// them; none past the range.
std::optional<qint64> expectedCashIn(const ExpectedCashBreakdown& breakdown);
std::optional<qint64> expectedCashOut(const ExpectedCashBreakdown& breakdown);

// What the writing connection has seen committed: it differs after any commit
// by this connection or another one (a worker's, another process's).
using CashCountChangeMark = FileChangeMark;

// The expected cash read off the UI thread, with the mark the writing
// connection had when the read was asked for: while the mark is unchanged,
// nothing was committed since, so the breakdown is the one the count's own
// transaction would compute.
struct ExpectedCashSnapshot {
  ExpectedCashBreakdown breakdown;
  CashCountChangeMark mark;
};

// Reads the expected cash of a store account now off the UI thread (the read
// worker) and answers on the UI thread while receiver lives; every call is
// answered (one read never supersedes another).
using ExpectedCashReader = std::function<void(QObject* receiver, const QString& storeId,
                                              std::function<void(Result<ExpectedCashBreakdown>)> done)>;

class CashCountLocalDataSource {
 public:
  explicit CashCountLocalDataSource(AppDatabase& db) : db_(db) {}
  AppDatabase& database() const { return db_; }

  // Up to upTo (inclusive) when given: the last count strictly before it.
  // Throws on a database error (runs inside a caller's transaction too).
  ExpectedCashBreakdown expectedOrThrow(const QString& ownerId, const std::optional<QString>& upTo);
  Result<ExpectedCashBreakdown> getExpected(const QString& ownerId, const std::optional<QString>& upTo);
  // The mark of this data source's connection now (read outside a write).
  CashCountChangeMark changeMark();
  // Newest first; since inclusive; userId filters by the counting user.
  Result<QList<CashCountModel>> getCounts(const QString& ownerId, const std::optional<QString>& since,
                                          const std::optional<QString>& userId, std::optional<int> limit,
                                          std::optional<int> offset);
  // counted none: automatic (counted = expected). Computes and inserts in one
  // transaction; nothing is written when it fails. A snapshot whose mark is
  // still the connection's gives the expected cash without reading it again;
  // otherwise it is read inside the transaction.
  Result<CashCountModel> create(std::optional<qint64> counted, const QString& kind, const QString& ownerId,
                                const std::optional<ActorStamp>& actor, const QString& now,
                                const std::optional<ExpectedCashSnapshot>& snapshot = std::nullopt);
  // Counts from the cloud are inserted (uploaded 1) when their id is new,
  // never updated; the ids deleted in the cloud are deleted. One transaction.
  Result<qint64> applyCloudCounts(const QList<qint64>& deletedIds, const QList<CashCountModel>& counts);

 private:
  AppDatabase& db_;
};

class CashCountRepositoryImpl {
 public:
  // actor: the stamp of a new count (default: the connection's currentActorStamp).
  explicit CashCountRepositoryImpl(CashCountLocalDataSource& local,
                                   std::function<std::optional<ActorStamp>()> actor = {});
  CashCountLocalDataSource& local() { return local_; }

  Result<ExpectedCashBreakdown> getExpectedCash(const QString& ownerId, const std::optional<QString>& upTo);
  Result<QList<CashCount>> getCounts(const std::optional<QString>& since, int limit, std::optional<int> offset,
                                     const QString& ownerId, const std::optional<QString>& userId);
  // Logs "<kind> counted <c> expected <e> (<diff>)[ auto] by <actor>".
  Result<CashCount> createCount(std::optional<qint64> counted, const QString& kind, const QString& ownerId,
                                const std::optional<ExpectedCashSnapshot>& snapshot = std::nullopt);

 private:
  CashCountLocalDataSource& local_;
  std::function<std::optional<ActorStamp>()> actor_;
};

class GetExpectedCash {
 public:
  explicit GetExpectedCash(CashCountRepositoryImpl& repo) : repo_(repo) {}
  Result<ExpectedCashBreakdown> call(const QString& ownerId, const std::optional<QString>& upTo = std::nullopt) {
    return repo_.getExpectedCash(ownerId, upTo);
  }

 private:
  CashCountRepositoryImpl& repo_;
};

class GetCashCounts {
 public:
  explicit GetCashCounts(CashCountRepositoryImpl& repo) : repo_(repo) {}
  Result<QList<CashCount>> call(const std::optional<QString>& since, int limit, std::optional<int> offset,
                                const QString& ownerId, const std::optional<QString>& userId) {
    return repo_.getCounts(since, limit, offset, ownerId, userId);
  }

 private:
  CashCountRepositoryImpl& repo_;
};

class CreateCashCount {
 public:
  explicit CreateCashCount(CashCountRepositoryImpl& repo) : repo_(repo) {}
  // The notes are not stored.
  Result<CashCount> call(std::optional<qint64> counted, const QString& kind, const std::optional<QString>& notes,
                         const QString& ownerId) {
    Q_UNUSED(notes);
    return repo_.createCount(counted, kind, ownerId);
  }
  // The same with the expected cash read beforehand off the UI thread.
  Result<CashCount> call(std::optional<qint64> counted, const QString& kind, const QString& ownerId,
                         const std::optional<ExpectedCashSnapshot>& snapshot) {
    return repo_.createCount(counted, kind, ownerId, snapshot);
  }

 private:
  CashCountRepositoryImpl& repo_;
};

// "userName • deviceName" of the non-blank parts; empty without a stamp.
QString cashActorLabel(const std::optional<ActorStamp>& actor);

}  // namespace pos
