#pragma once
// Table Purchase on the local database. The create applies every line to its
// product (stock, purchase price, average cost) with one stock movement per
// line, then writes the row; callers run it inside their transaction so that
// all of it, the number and the queued cloud action commit together or not at
// all. Throwing *InTransaction forms for those callers; Result forms for reads.

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

#include "data/db/later_indexes.h"
#include "data/entities/actor_stamp.h"
#include "data/entities/purchase.h"
#include "data/result.h"
#include "suppliers/purchase_list.h"

namespace pos {

// Why a purchase or a return is refused; notEnoughStockToReturn would take a
// product's stock below zero (the product's name is the detail).
enum class PurchaseError {
  notEnoughStockToReturn,
  emptyPurchaseCart,
  supplierRequiredForDebt,
  purchaseAmountTooLarge,
  returnQuantityTooHigh,
  returnNothingSelected,
  failed,
  invalidAmount,
};
const ErrorKindTable& errorKindTable(PurchaseError);

class AppDatabase;

class PurchaseLocalDataSource {
 public:
  // `actor` gives the current device and local user (may be empty).
  explicit PurchaseLocalDataSource(AppDatabase& db, std::function<std::optional<ActorStamp>()> actor = {});
  virtual ~PurchaseLocalDataSource() = default;

  AppDatabase& database() const { return db_; }
  std::optional<ActorStamp> currentActor() const { return actor_ ? actor_() : std::nullopt; }

  // The create transaction's body. With a prefix and no number yet, the
  // number is taken here (none when the sequence cannot be read). Rewrites the
  // lines (name, stockBefore, stockAfter from the product row) in `model`.
  // Throws "Product not found: <id>" for a product missing or of another
  // store account, PurchaseError::notEnoughStockToReturn (detail: the name)
  // for a return below 0, and purchaseAmountTooLarge for figures beyond 64 bits.
  void createInTransaction(PurchaseModel& model, const std::optional<QString>& numberPrefix);
  // Rewrites the edit columns; "Purchase not found: <id>" when no row matched.
  void updateInTransaction(const PurchaseModel& model);

  // Highest sequence after the prefix for the account (0 when none).
  virtual qint64 maxNumberSequenceInTransaction(const QString& ownerId, const QString& prefix);
  Result<qint64> maxNumberSequence(const QString& ownerId, const QString& prefix);

  // All rows of the account, newest first (ties by id, as the list pages).
  Result<QList<PurchaseModel>> getByUser(const QString& ownerId);
  // The same rows read straight as entities (no model in between).
  Result<QList<Purchase>> getPurchasesByUser(const QString& ownerId);
  // The whole purchases list in the pages' order, on any connection (the read
  // worker's too); throws on a database error.
  static QList<PurchaseModel> listRowsOrThrow(AppDatabase& db, const QString& ownerId);
  // The same rows as the screen holds them.
  static QList<Purchase> listPurchasesOrThrow(AppDatabase& db, const QString& ownerId);
  // Every row of the account, payments too, in getByUser's order, on any
  // connection; throws on a database error.
  static QList<Purchase> accountRowsOrThrow(AppDatabase& db, const QString& ownerId);
  // The same rows from `offset` on, one by one to `take` until it answers
  // false; true when the rows ended. Throws like accountRowsOrThrow.
  static bool forEachAccountRowOrThrow(AppDatabase& db, const QString& ownerId, int offset,
                                       const std::function<bool(Purchase&&)>& take);
  // The rows of any statement over "Purchase", read by column position; a row
  // with a value of an unusual kind is read by PurchaseModel::fromMap as
  // select() gives it, so the result is the same either way. Throws on a
  // database error or a row fromMap refuses.
  static QList<PurchaseModel> readRowsOrThrow(AppDatabase& db, const QString& sql, const QVariantList& args);
  // One page of the purchases list: the account's rows without payments,
  // newest first (ties by id, so pages never overlap or skip a row).
  Result<QList<PurchaseModel>> getListPage(const QString& ownerId, int limit, int offset);
  // The same page on any connection (the read worker's); throws on a database error.
  static QList<PurchaseModel> listPageOrThrow(AppDatabase& db, const QString& ownerId, int limit, int offset);
  // The list's four totals over all of the account's rows without payments,
  // in one aggregate query; today is the local day (yyyy-MM-dd).
  Result<PurchaseListTotals> getListTotals(const QString& ownerId, const QDate& today);
  // The same aggregate on any connection (the read worker's); the indexes
  // are the writing connection's to make (getListPage made them).
  static PurchaseListTotals listTotalsOrThrow(AppDatabase& db, const QString& ownerId, const QDate& today);
  // The same through the list search (purchaseMatchesText).
  Result<QList<PurchaseModel>> search(const QString& ownerId, const std::optional<QString>& text);
  Result<std::optional<PurchaseModel>> getById(qint64 id);
  // A cloud row: inserted when missing; an existing row takes its edit
  // columns only when the cloud updatedAt is later. True when written.
  Result<bool> upsertIfNewer(const PurchaseModel& cloud);

  // The indexes of the number query and the list's order and totals.
  static QList<LaterIndex> listIndexes();
  // Makes those of a small table; does nothing inside a transaction. A large
  // table's are the store's start to build (cash/report_indexes.h).
  void ensureIndexes();

 private:
  AppDatabase& db_;
  std::function<std::optional<ActorStamp>()> actor_;
  bool indexed_ = false;
};

}  // namespace pos
