#pragma once
// Every row of table Purchase (purchases, returns to suppliers, supplier
// payments) is written here. A create moves stock and cost, writes the
// movements, takes its number and, in cloud mode, stores its queued
// "createPurchase" action in ONE local transaction (CloudWritePath); the cloud
// call follows after the commit and a failed call leaves the action queued.
// No exception leaves; UI thread only.

#include <QDate>
#include <memory>
#include <optional>

#include "cloud/cloud_gate.h"
#include "cloud/cloud_refresh.h"
#include "data/entities/purchase.h"
#include "data/result.h"
#include "sales/document_number_service.h"
#include "suppliers/purchase_local_data_source.h"

namespace pos {

class PurchaseRepositoryImpl {
 public:
  PurchaseRepositoryImpl(CloudGate gate, std::shared_ptr<PurchaseLocalDataSource> local);

  // Gives the purchase as stored: its lines rewritten from the products and,
  // with a prefix, its number (none when the sequence could not be read).
  Result<Purchase> createPurchase(const Purchase& purchase, const std::optional<QString>& numberPrefix = {});
  // Rewrites the edit columns only; never touches stock.
  Result<Unit> updatePurchase(const Purchase& purchase);

  // All local rows of the account, newest first, at once. Online in cloud
  // mode while the mirror is not live, the cloud's rows are read on a worker
  // and stored here when newer; cloudRefresh's listeners then reload.
  Result<QList<Purchase>> getPurchasesByUser(const QString& ownerId);
  // The same, searched, without payments.
  Result<QList<Purchase>> getPurchasesPage(const QString& ownerId, const std::optional<QString>& search);
  // True when getPurchasesByUser starts no cloud read: the list may then be
  // read a page at a time and its totals summed by the database.
  bool readsLocalTable() const { return !gate_.online() || gate_.live(); }
  // Starts the cloud read getPurchasesByUser would start, for a reader of
  // the local table that reads no whole list; nothing when readsLocalTable.
  void startCloudMerge(const QString& ownerId) {
    if (!readsLocalTable()) mergeWithCloud(ownerId);
  }
  Result<qint64> maxNumberSequence(const QString& ownerId, const QString& prefix) {
    return local_->maxNumberSequence(ownerId, prefix);
  }

  PurchaseLocalDataSource& local() { return *local_; }
  const CloudGate& gate() const { return gate_; }
  CloudRefresh& cloudRefresh() { return refresh_; }

 private:
  void mergeWithCloud(const QString& ownerId);

  CloudGate gate_;
  std::shared_ptr<PurchaseLocalDataSource> local_;
  CloudRefresh refresh_;
};

// The prefixes of this device's purchase and return numbers.
class PurchaseNumbers {
 public:
  PurchaseNumbers(std::shared_ptr<PurchaseRepositoryImpl> repo, DeviceCodeSource codes)
      : repo_(std::move(repo)), codes_(std::move(codes)) {}
  QString prefix(const QDate& date, bool isReturn) const;
  // The number the next save would take (for display); none when unreadable.
  std::optional<QString> nextPurchaseNumber(const QString& ownerId, const QDate& date, bool isReturn = false) const;

 private:
  std::shared_ptr<PurchaseRepositoryImpl> repo_;
  DeviceCodeSource codes_;
};

// The one write of a purchase, a return or a payment.
class CreatePurchase {
 public:
  explicit CreatePurchase(std::shared_ptr<PurchaseRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<qint64> call(const Purchase& purchase);
  Result<Purchase> store(const Purchase& purchase, const std::optional<QString>& numberPrefix = {}) {
    return repo_->createPurchase(purchase, numberPrefix);
  }

 private:
  std::shared_ptr<PurchaseRepositoryImpl> repo_;
};

// All purchases and returns of the account (payments left out).
class GetUserPurchases {
 public:
  explicit GetUserPurchases(std::shared_ptr<PurchaseRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<QList<Purchase>> call(const QString& ownerId);

 private:
  std::shared_ptr<PurchaseRepositoryImpl> repo_;
};

}  // namespace pos
