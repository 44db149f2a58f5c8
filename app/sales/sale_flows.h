#pragma once
// The retail sale flows behind the sale and checkout screens: adding a unit
// with the stock check against the other open carts, scanning a code, the
// line edit with its guards, the price and stock checks before a sale, the
// quick cash sale and the checkout save. They talk to the user only through
// SaleFlowUi, which the screens implement with dialogs and message bars
// (modal: each call returns the user's answer). UI thread only.

#include <QList>
#include <QString>
#include <functional>

#include "catalog/price_guard.h"
#include "data/entities/product.h"
#include "sales/sale_carts_controller.h"

namespace pos {

class SaleFlowUi {
 public:
  virtual ~SaleFlowUi() = default;
  // Whether the user may sell beyond stock (always in cloud mode, else only
  // an owner signed in locally).
  virtual bool hasOwnerRights() const = 0;
  // False once the screen that started the flow is gone.
  virtual bool stillShown() const { return true; }
  // Title, body, "cancel" and "Sell anyway": true only for "Sell anyway".
  virtual bool confirmSellAnyway(const QString& title, const QString& body) = 0;
  // An alert with one "close" button.
  virtual void showNotice(const QString& title, const QString& body) = 0;
  virtual void showErrorBar(const QString& text) = 0;
  virtual void showInfoBar(const QString& text) = 0;
  virtual void showErrorDialog(const QString& text) = 0;
  // The price guard dialog; true when the amounts may be used.
  virtual bool confirmPriceIssues(const QList<PriceIssue>& issues, bool anyUserMayConfirm) = 0;
  // No product has this code: offers to create one.
  virtual void showProductNotFound(const QString& code) = 0;
  // Runs the work under the "Please wait" dialog.
  virtual void runWithProgress(const std::function<void()>& work) { work(); }
};

// One line of the stock check before a sale.
struct StockShortage {
  QString productName;
  qint64 requested = 0;
  qint64 available = 0;  // 0 when the stock is negative
  bool operator==(const StockShortage&) const = default;
};

// The figures of one stock check and their texts (Arabic or English).
struct StockCheckFigures {
  qint64 stock = 0;
  qint64 reserved = 0;
  qint64 requested = 0;
  qint64 available() const { return stock - reserved < 0 ? 0 : stock - reserved; }
  bool enough() const { return stock - reserved >= requested; }
  // "Stock: 5\nReserved in other carts: 3\nAvailable: 2\nRequested: 3"
  QString detailText() const;
  QString ownerTitle() const;        // "Not enough stock" / "Quantity reserved in another cart"
  QString refusalFirstLine() const;  // translated "productOutOfStock" / "Quantity is reserved in another cart"
};

// At most one receivedTooHigh issue: total >= 1 and received >= 10 x total.
QList<PriceIssue> checkReceivedAmount(qint64 total, qint64 received);

// True when the cart may hold `requested` of the product (see the figures).
bool checkStockForCart(SaleFlowUi& ui, SaleCartsController& carts, qint64 productId, const QString& productName,
                       qint64 requested, qint64 stock);
// One more unit of the product in the active cart, after the stock check.
bool addProductUnitToCart(SaleFlowUi& ui, SaleCartsController& carts, const Product& product, bool notify = true);

enum class ScanOutcome { ignored, lookupFailed, notFound, added, refused };
ScanOutcome scanBarcodeToCart(SaleFlowUi& ui, SaleCartsController& carts, const QString& code);

// The retail line edit: price guard (owner only) when the price changed,
// stock check when the quantity grew, then every line of the product.
bool applyCartLineEdit(SaleFlowUi& ui, SaleCartsController& carts, const OrderedProduct& line, qint64 newQuantity,
                       qint64 newPrice);

// Lines whose product's stored stock is below their quantity (approved lines,
// unreadable and deleted products skipped).
QList<StockShortage> cartStockShortages(SaleCartsController& carts);
bool checkCartStockBeforeSale(SaleFlowUi& ui, SaleCartsController& carts);
// True when nothing changed; else shows the changes and answers false.
bool showCartPricesChanged(SaleFlowUi& ui, const QList<CartPriceChange>& changes);

// F10: the whole total in cash, without the checkout screen. Busy-guarded.
void completeQuickCashSale(SaleFlowUi& ui, SaleCartsController& carts);

// The checkout screen's save (after its customer-name steps). True when the
// sale was saved; the cart is then cleared and `afterSave` gets the sale
// (printing, or the "saleDone" message when it is empty).
bool completeCheckoutSale(SaleFlowUi& ui, SaleCartsController& carts,
                          const std::function<void(const Transaction&)>& afterSave = {});

}  // namespace pos
