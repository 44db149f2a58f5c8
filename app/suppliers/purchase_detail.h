#pragma once
// The purchase detail's state holder: one purchase with the current rows of
// its products and what the other purchases say about it (earlier costs,
// newer purchases, the returns made from it), and the three things done with
// a saved purchase: a return to the supplier, a cost correction of a line and
// a repeat into the purchase cart. Once disposed, running operations finish
// without touching the state. UI thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "data/entities/product.h"
#include "data/entities/purchase.h"
#include "data/result.h"

namespace pos {

class PurchaseCartNotifier;
class PurchaseNumbers;
class PurchaseRepositoryImpl;

struct PurchaseDetailState {
  std::optional<Purchase> purchase;
  QHash<qint64, Product> productsById;  // products that could be read
  QHash<qint64, qint64> previousCosts;  // cost in the newest older purchase
  QSet<qint64> latestProducts;          // no newer purchase holds them
  QHash<qint64, qint64> returnedQuantities;
  QList<Purchase> returns;  // newest first
  bool loading = true;
  bool saving = false;

  qint64 boughtQuantity(qint64 productId) const;
  // max(0, min(bought - returned, stock)); 0 for a product not read.
  qint64 returnableQuantity(qint64 productId) const;
  // The (unit cost, quantity) pieces a return of `quantity` takes from the
  // product's lines: line by line in order, after what earlier returns took,
  // so goods bought at two costs go back at the costs they came in at.
  QList<QPair<qint64, qint64>> returnCostPieces(qint64 productId, qint64 quantity) const;
  bool hasReturnableLines() const;
  bool isFullyReturned() const;
  bool hasReturns() const { return !returns.isEmpty(); }
  bool isReturn() const;

  bool operator==(const PurchaseDetailState&) const = default;
};

// True when `a` is newer than `b`: the later createdAt when both parse and
// differ, otherwise the greater id.
bool isNewerPurchase(const Purchase& a, const Purchase& b);
// For each product of the purchase's lines, its cost in the newest of the
// given purchases that the purchase is newer than and that holds it.
QHash<qint64, qint64> previousPurchaseCosts(const Purchase& purchase, const QList<Purchase>& others);

// What the account's rows say about one purchase: its stored row (the given
// copy when none), the earlier costs, the products no newer purchase holds,
// and the returns made from it. Works on plain values: any thread.
struct PurchaseDetailFacts {
  Purchase purchase;
  QHash<qint64, qint64> previousCosts;
  QSet<qint64> latestProducts;
  QHash<qint64, qint64> returnedQuantities;
  QList<Purchase> returns;  // newest first
};
PurchaseDetailFacts purchaseDetailFacts(const Purchase& given, const QList<Purchase>& rows);

// What a cost correction did to the product.
enum class CostEditOutcome {
  productUpdated,   // average cost and purchase price written
  purchaseOnly,     // the purchase only (a newer purchase exists, or the product is gone)
  productNotSaved,  // the product could not be read or written: it says so
};
// "costUpdatedWithProduct", "costUpdated" or "costUpdatedProductNotSaved".
QString costEditMessageKey(CostEditOutcome outcome);

struct PurchaseDetailServices {
  std::shared_ptr<PurchaseRepositoryImpl> purchases;
  std::shared_ptr<PurchaseNumbers> numbers;
  // The product's row; a Success without value when it no longer exists.
  std::function<Result<std::optional<Product>>(qint64)> getProduct;
  // The catalog's product edit (never writes stock).
  std::function<Result<Unit>(const Product&)> updateProduct;
  // After a product was written: the product views reload. May be empty.
  std::function<void()> productsChanged;
  // The account's rows read and weighed off the UI thread (a year of
  // purchases); the answer comes later on it, dropped once receiver is gone.
  // Empty: read in place through `purchases`.
  std::function<void(QObject* receiver, const Purchase& given, std::function<void(Result<PurchaseDetailFacts>)> reply)>
      factsLater;
};

class PurchaseDetailNotifier : public QObject {
  Q_OBJECT
 public:
  explicit PurchaseDetailNotifier(PurchaseDetailServices services, QObject* parent = nullptr);

  const PurchaseDetailState& state() const { return state_; }

  // Loading until the account's rows are weighed (later with factsLater);
  // an older load's answer is dropped.
  void load(const Purchase& purchase);
  // Quantities per product in the order the user gave them. Failures (kinds
  // of PurchaseError): failed (no purchase, a return, a load or a save running),
  // returnQuantityTooHigh, returnNothingSelected, or the save's own error
  // (notEnoughStockToReturn, "Product not found: " and an id). Gives the
  // stored return.
  Result<Purchase> createSupplierReturn(const QList<QPair<qint64, qint64>>& quantities, const QString& reason);
  // "failed" without a purchase, for a return, a negative cost or while loading or saving.
  Result<CostEditOutcome> updateLineCost(qint64 productId, qint64 newCost);
  // Copies the lines whose product still exists into the cart (cost: the
  // product's purchase price when at least 1, else the line's) and the
  // supplier; gives the number of lines skipped. Nothing for a return.
  int repeatIntoCart(PurchaseCartNotifier& cart, bool replace) const;
  void dispose() { disposed_ = true; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  void setState(PurchaseDetailState state);
  void finishLoad(int serial, PurchaseDetailFacts facts);

  PurchaseDetailServices services_;
  PurchaseDetailState state_;
  bool disposed_ = false;
  int loadSerial_ = 0;
};

}  // namespace pos
