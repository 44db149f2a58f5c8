#pragma once
// The SQL of inventory counts: numbering, creating, listing and reading
// counts, saving counted lines (one per count, product and device), recount
// requests, cancelling, the review, the approval transaction and the rows
// that arrive from the cloud. Every statement binds its values.
//
// Methods throw (DatabaseException, AppException with a message) unless they
// return a Result; the repository above turns throws into Failures.
// UI thread (or the thread that owns the connection) only.

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/result.h"
#include "inventory/count_review.h"

struct sqlite3_stmt;

namespace pos {

class AppDatabase;

// Product id -> stock change, in review order.
using StockChanges = QList<QPair<qint64, qint64>>;

// Called inside the approval transaction after a product's stock changed;
// a throw rolls the whole approval back.
using StockChangedHook = std::function<void(qint64 productId, qint64 change)>;

// Told the lines done and their total as an approval goes; false stops it
// (InventoryError::cancelled) and the transaction rolls back.
using ApprovalProgress = std::function<bool(qint64 done, qint64 total)>;

class InventoryLocalDataSource {
 public:
  using ActorFn = std::function<std::optional<ActorStamp>()>;
  // `actor` answers who acts on this device now; the default reads the
  // device log context.
  explicit InventoryLocalDataSource(AppDatabase& db, ActorFn actor = {});

  AppDatabase& database() const { return db_; }
  std::optional<ActorStamp> currentActor() const;
  // This device's id in lines ("" without a context).
  QString currentDeviceId() const;

  // The highest sequence of the numbers under prefix (0 when none).
  qint64 maxNumberSequence(const QString& ownerId, const QString& prefix);
  // Inserts with uploaded 0 and the rule "abort"; stamps the actor when the
  // count carries none. The new id.
  qint64 insertCount(const InventoryCount& count);
  QList<InventoryCount> listCounts(const QString& ownerId, int limit, int offset);
  std::optional<InventoryCount> getCount(qint64 countId);

  // One transaction. Fails "Inventory count <id> is not open" (also for
  // another account's count) and "Product <id> not found"; a negative
  // quantity or a sum outside the 64-bit range is refused. Nothing is
  // written on failure.
  InventoryLine saveCountLine(bool add, qint64 countId, qint64 productId, qint64 quantity, const QString& ownerId);
  QList<InventoryLine> listLinesForDevice(qint64 countId, const QString& deviceId);
  qint64 requestRecount(qint64 countId, qint64 productId);
  bool cancelCount(qint64 countId);
  // (line, count number) of the open counts holding the product.
  QList<QPair<InventoryLine, std::optional<QString>>> listOpenLinesForProduct(qint64 productId);

  // What of a review is read: all a screen shows, or only what an approval
  // orders and writes its lines by (names, figures, costs, recounts), without
  // who counted, when, on how many devices, nor the products not counted.
  enum class ReviewRead { shown, forApproval };
  // None when the count does not exist. Runs in the caller's transaction
  // when there is one.
  std::optional<CountReview> loadCountReview(qint64 countId, ReviewRead read = ReviewRead::shown);
  Result<std::optional<CountReview>> getCountReview(qint64 countId);

  // A count's page: the count, this device's lines (as listLinesForDevice)
  // and, with withReview, its review (as loadCountReview), the lines and the
  // review made in one pass over the count's lines. No lines nor review for
  // a count that does not exist.
  struct CountPageRead {
    std::optional<InventoryCount> count;
    QList<InventoryLine> myLines;
    std::optional<CountReview> review;
  };
  CountPageRead readCountPage(qint64 countId, const QString& deviceId, bool withReview);

  // One transaction: the stock of every differing product, its movement and
  // the count's status; `onChanged` runs inside it after each product. Every
  // movement and the count take one time, read once.
  StockChanges approveCount(qint64 countId, const StockChangedHook& onChanged = {},
                            const ApprovalProgress& progress = {});
  // The same inside the caller's open transaction (a LongWrite's), with no
  // savepoint of its own: a throw leaves the caller to roll back. Under a
  // savepoint SQLite keeps every page changed since it in an in-memory
  // journal that each statement's end walks from its start, so an approval
  // of 10,000 products took minutes there instead of a second.
  StockChanges approveCountInOpenTransaction(qint64 countId, const StockChangedHook& onChanged = {},
                                             const ApprovalProgress& progress = {});

  // Rows of other devices, in one transaction: a local row waiting for its
  // upload is kept; an uploaded one yields to an equal or later updatedAt.
  Result<qint64> applyRemoteCounts(const QList<InventoryCountModel>& counts, const QList<qint64>& countIdsToDelete,
                                   const QList<qint64>& lineIdsToDelete, const QList<InventoryLineModel>& lines);

 private:
  // The review's pass; each row also goes to eachLine (its first columns
  // are a line's, in lineOfCells' order), which answers the line it made of
  // it, read off the cells, if any: the review's line shares its texts.
  std::optional<CountReview> loadCountReview(qint64 countId, ReviewRead read,
                                             const std::function<const InventoryLine*(sqlite3_stmt*)>& eachLine);
  StockChanges approveCountTx(qint64 countId, const StockChangedHook& onChanged, const ApprovalProgress& progress);
  bool writeIfNewer(const QString& table, qint64 id, const RowMap& row);

  AppDatabase& db_;
  ActorFn actor_;
};

// The exception text of a line save or approval into a closed count.
QString countNotOpenMessage(qint64 countId);

}  // namespace pos
