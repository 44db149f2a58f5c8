#pragma once
// Table "Transaction" and its "OrderedProduct" lines in the local database:
// the one write of a sale or return (rows, stock and sold counts, stock
// movements and, when asked, the document number, all in one database
// transaction) and the reads of the history. Throwing forms (…InTransaction)
// serve callers that hold their own open transaction; the others return
// Result and never throw. Used on the thread of its connection (the UI
// thread, or the sale writer's).

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "data/db/later_indexes.h"
#include "data/entities/actor_stamp.h"
#include "data/entities/transaction.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

using ActorSource = std::function<std::optional<ActorStamp>()>;

class TransactionLocalDataSource {
 public:
  // `actor` gives the signed-in user and device for rows written without
  // one; empty means the current device-log context.
  // The missing indexes (indexes()) are built here when their table holds
  // at most `inPlaceRows` rows (never inside a transaction, nor on a
  // read-only connection); a larger file gets them from buildIndexesLater.
  explicit TransactionLocalDataSource(AppDatabase& db, ActorSource actor = {},
                                      int inPlaceRows = kReceiptCounterInPlaceRows);
  // Sales indexed in place in a few milliseconds on the UI thread.
  static constexpr int kReceiptCounterInPlaceRows = 5000;

  AppDatabase& database() const { return db_; }
  std::optional<ActorStamp> currentActor() const;

  // Writes the sale or return, its lines, each product's stock and sold
  // count and one stock movement per line. When `receiptPrefix` is given the
  // receipt number (prefix + highest stored counter + 1) is taken here, in the
  // same transaction, and set on the model. Throws (AmountException when a
  // line total, their sum, a stock or a sold count would leave 64 bits); must
  // run inside an open database transaction.
  qint64 insertWithLinesInTransaction(TransactionModel& model, const std::optional<QString>& receiptPrefix = {});
  // The same in a transaction of its own.
  Result<qint64> insertWithLines(const TransactionModel& model);
  // Rewrites the Transaction row only (lines, stock and movements untouched).
  Result<Unit> update(const TransactionModel& model);

  // The largest integer after `prefix` in `column` ("receiptNumber" or
  // "invoiceNumber") among the owner's transactions whose number starts with
  // it (LIKE-escaped), 0 when none. Throws AmountException when it is the
  // largest 64-bit integer (no next number).
  Result<qint64> maxNumberSequence(const QString& column, const QString& ownerId, const QString& prefix);
  qint64 maxNumberSequenceInTransaction(const QString& column, const QString& ownerId, const QString& prefix);

  // Newest first, with lines and creator.
  Result<QList<TransactionModel>> getByUserWithLines(const QString& ownerId);
  // What a read does with a sale line that does not read: refuse fails the
  // whole read; leaveOut gives the sale without that line (its row and other
  // lines as stored, the stored line untouched) and logs a warning: only for
  // what is shown, never for what is written, printed or sent back.
  enum class UnreadableLines { refuse, leaveOut };
  // One page: trimmed text matched (escaped LIKE) against the id, receipt
  // number, customer name and line names. The order column must be a column
  // of the table and the direction ASC or DESC; anything else is refused.
  Result<QList<TransactionModel>> search(const QString& ownerId, const std::optional<QString>& text, int limit,
                                         std::optional<int> offset,
                                         const QString& orderColumn = QStringLiteral("createdAt"),
                                         const QString& direction = QStringLiteral("DESC"),
                                         UnreadableLines unreadable = UnreadableLines::refuse);
  // The kinds a sum takes: every sale and return, retail sales, wholesale
  // sales, returns.
  enum class SumKinds { all, retailSales, wholesaleSales, returns };
  struct TimeTotal {
    std::optional<QString> createdAt;
    qint64 total = 0;
  };
  // One statement over the rows search() matches, of the kinds, whose time
  // text is in [from, to) or does not start with a digit: each time text
  // with the sum of its rows' totals (returns are stored negative). A total
  // that is not a whole number, or a sum past 64 bits, fails.
  Result<QList<TimeTotal>> totalsByTime(const QString& ownerId, const std::optional<QString>& text, SumKinds kinds,
                                        const QString& from, const QString& to);
  Result<std::optional<TransactionModel>> getById(qint64 id);
  // Oldest first, with lines, no creator.
  Result<QList<TransactionModel>> getReturnsOfSale(qint64 saleId);
  QList<TransactionModel> getReturnsOfSaleInTransaction(qint64 saleId);
  Result<Unit> deleteWithLines(qint64 id);
  // The row and its lines replaced by the cloud copy; stock untouched.
  Result<Unit> saveFromCloud(const TransactionModel& model);

  // The lookup indexes of the history, the returns and the reports: the
  // reads answer the same without them, only slower.
  static QList<LaterIndex> lookupIndexes();
  static QStringList indexStatements();
  // The counter's index and the lookup ones.
  static QList<LaterIndex> indexes();
  // The index of the receipts' counters ("idx_transaction_owner_receipt_counter"):
  // with it the highest number of a prefix is one index step; without it the
  // lookup reads the prefix's range of numbers by text, as older copies did.
  static QString receiptCounterIndexStatement();
  static LaterIndex receiptCounterIndex();
  static bool hasReceiptCounterIndex(AppDatabase& db);
  // Builds the counter's index when the file has none, off the UI thread
  // (buildIndexesLater, data/db/later_indexes.h): every other writer of the
  // file is refused busy until it commits. CREATE INDEX holds the write lock
  // for its whole length: some 5 to 8 seconds for 1.2 million sales (more
  // sorter memory or threads do not shorten it). `done` comes on this thread
  // with whether the index is there (at once when it already is); then call
  // recheckReceiptCounterIndex() on the sources of this file. `onWorker` runs
  // on the worker inside the write, before the build (tests).
  static void buildReceiptCounterIndexLater(AppDatabase& db, QObject* owner, std::function<void(bool made)> done,
                                            std::function<void()> onWorker = {});
  // The same for every missing one of indexes(), one long write each, the
  // counter's first; `done` once all were tried, with whether all are there.
  static void buildIndexesLater(AppDatabase& db, QObject* owner, std::function<void(bool allThere)> done,
                                std::function<void()> onWorker = {});
  // Asks the file again whether the counter's index is there.
  void recheckReceiptCounterIndex();
  bool receiptCounterIndexed() const { return receiptCounterIndexed_; }

 private:
  QList<TransactionModel> readRows(const QString& sql, const QVariantList& args, bool withCreator,
                                   UnreadableLines unreadable = UnreadableLines::refuse);
  QList<OrderedProductModel> readLines(qint64 transactionId, UnreadableLines unreadable = UnreadableLines::refuse);
  void insertTransactionRow(const TransactionModel& model);
  void insertLineRow(const OrderedProductModel& line);

  AppDatabase& db_;
  ActorSource actor_;
  bool receiptCounterIndexed_ = false;
};

}  // namespace pos
