#pragma once
// The purchase cart: the lines of one delivery (product, quantity in pieces,
// unit cost), the supplier, its invoice number, notes, the amount paid now and
// the payment method, held app-wide until it is saved as one Purchase. It
// belongs to one store account: opening another store empties it. UI thread.

#include <QList>
#include <QObject>
#include <QSet>
#include <memory>
#include <optional>

#include "catalog/price_guard.h"
#include "data/checked_amount.h"
#include "data/entities/product.h"
#include "data/entities/purchase.h"
#include "data/result.h"

namespace pos {

class PurchaseNumbers;
class PurchaseRepositoryImpl;

struct PurchaseCartLine {
  Product product;  // as read when the line was made
  qint64 quantity = 0;
  qint64 unitCost = 0;
  bool operator==(const PurchaseCartLine&) const = default;
};

struct PurchaseCartState {
  QList<PurchaseCartLine> lines;
  std::optional<QString> supplierName;
  std::optional<QString> notes;
  std::optional<QString> supplierInvoice;
  std::optional<qint64> paidAmount;  // none: the whole total is paid
  QString paymentMethod = QStringLiteral("cash");

  qint64 totalQuantity() const;
  qint64 totalAmount() const;
  // None when a line's quantity x cost or a sum does not fit in 64 bits.
  std::optional<qint64> checkedTotalAmount() const;
  std::optional<qint64> checkedTotalQuantity() const;
  qint64 paidOrTotal() const { return paidAmount.value_or(totalAmount()); }
  // Above 0 the debt to the supplier grows; below 0 the supplier owes the store
  // (0 when the difference would leave 64 bits: figuresFit() is false then).
  qint64 balanceChange() const { return paidAmount ? checkedDifference(totalAmount(), *paidAmount).value_or(0) : 0; }
  // The totals and the balance change fit in 64 bits: the cart may be saved.
  bool figuresFit() const {
    return checkedTotalQuantity() && checkedDifference(checkedTotalAmount(), paidAmount.value_or(0));
  }
  // The total with the product's line at `quantity` × `unitCost` (an edit before it is applied).
  std::optional<qint64> totalWith(qint64 productId, qint64 unitCost, qint64 quantity) const;
  bool needsSupplier() const { return balanceChange() != 0 && !supplierName; }
  bool isEmpty() const { return lines.isEmpty(); }
  const PurchaseCartLine* lineOf(qint64 productId) const;

  bool operator==(const PurchaseCartState&) const = default;
};

// zero alone for a cost below 1; else the ratio check against the stored
// purchase price, then costAboveSale when 0 < sale price < cost.
QList<PriceIssue> purchaseCostIssues(qint64 cost, qint64 storedPurchasePrice, qint64 salePrice);
// The step of a scan or a picker tap: the product's pack size.
qint64 scannedPurchaseQuantity(const Product& product);
// "2 carton + 1 piece" (translated unit words); none below one pack or for a
// pack size of 1.
std::optional<QString> formatCartonsAndPieces(const Product& product, qint64 quantity, qint64 packSize);
// The same quantity for the line dialog, where it follows "= ": every count
// written, "2 × carton + 1 × piece".
std::optional<QString> quantityInCartonsHint(const Product& product, qint64 quantity, qint64 packSize);

// The cost check of the cart screen: the (product, cost) pairs a user already
// accepted are not asked about again while the screen lives.
class PurchaseCostConfirmations {
 public:
  struct Pair {
    Product product;
    qint64 cost = 0;
  };
  // The findings of the pairs not yet accepted; with names each finding
  // carries the product's name.
  QList<PriceIssue> pendingIssues(const QList<Pair>& pairs, bool withNames) const;
  void accept(const QList<Pair>& pairs);
  bool isAccepted(qint64 productId, qint64 cost) const;

 private:
  QSet<QString> accepted_;
};

class PurchaseCartNotifier : public QObject {
  Q_OBJECT
 public:
  PurchaseCartNotifier(std::shared_ptr<PurchaseRepositoryImpl> repository, std::shared_ptr<PurchaseNumbers> numbers,
                       QObject* parent = nullptr);

  const PurchaseCartState& state() const { return state_; }
  bool isSaving() const { return saving_; }

  // An existing line gets the quantity added (and the cost, when given); a
  // new line takes the given cost or the product's purchase price.
  void addProduct(const Product& product, qint64 quantity, std::optional<qint64> unitCost = std::nullopt);
  // One pack (scan, picker tap).
  void addPack(const Product& product) { addProduct(product, scannedPurchaseQuantity(product)); }
  // One pack less; the line goes when it holds no more than one pack.
  void removePack(qint64 productId);
  // Ignored for a quantity below 1, a product without a line or a total
  // that would leave 64 bits.
  void setQuantity(qint64 productId, qint64 quantity);
  // Ignored for a quantity below 1, a negative cost, a product without a line
  // or a total that would leave 64 bits.
  void setLine(qint64 productId, qint64 unitCost, qint64 quantity);
  void removeProduct(qint64 productId);
  // Texts trimmed; empty becomes none.
  void setSupplierName(const std::optional<QString>& name);
  void setNotes(const QString& notes);
  void setSupplierInvoice(const QString& invoice);
  // A negative amount or none means paid in full.
  void setPaidAmount(std::optional<qint64> amount);
  void setPaymentMethod(const QString& method);
  void clear();

  // The store account whose session is open; a different one empties the cart.
  void setStoreAccount(const std::optional<QString>& ownerId);
  std::optional<QString> storeAccount() const { return ownerId_; }

  // Saves the cart as one purchase (number taken in the save) and clears it.
  // Failures (kinds of PurchaseError): emptyPurchaseCart,
  // supplierRequiredForDebt, purchaseAmountTooLarge, a save in progress
  // (failed), or the save's own error; the cart then stays as it was.
  Result<Purchase> save(const QString& ownerId);

 signals:
  void changed();

 private:
  void setState(PurchaseCartState state);

  std::shared_ptr<PurchaseRepositoryImpl> repository_;
  std::shared_ptr<PurchaseNumbers> numbers_;
  PurchaseCartState state_;
  std::optional<QString> ownerId_;
  bool saving_ = false;
};

}  // namespace pos
