#pragma once
// The retail sale flows behind the sale and checkout screens: adding a unit
// with the stock check against the other open carts, scanning a code, the
// line edit with its guards, the price and stock checks before a sale, the
// quick cash sale and the checkout save. They talk to the user only through
// SaleFlowUi, which the screens implement with dialogs and message bars.
// A question opens without waiting and answers later; an answer never comes
// once the screen that owns the SaleFlowUi is gone, so a flow's continuation
// may use the ui and the carts it was given. UI thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "catalog/price_guard.h"
#include "data/checked_amount.h"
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
  virtual void confirmSellAnyway(const QString& title, const QString& body, std::function<void(bool yes)> answer) = 0;
  // An alert with one "close" button.
  virtual void showNotice(const QString& title, const QString& body) = 0;
  virtual void showErrorBar(const QString& text) = 0;
  virtual void showInfoBar(const QString& text) = 0;
  virtual void showErrorDialog(const QString& text) = 0;
  // The price guard dialog; true when the amounts may be used.
  virtual void confirmPriceIssues(const QList<PriceIssue>& issues, bool anyUserMayConfirm,
                                  std::function<void(bool goOn)> answer) = 0;
  // No product has this code: offers to create one.
  virtual void showProductNotFound(const QString& code) = 0;
  // Runs the work under the "Please wait" dialog.
  virtual void runWithProgress(const std::function<void()>& work) { work(); }
  // What a later answer (a sale being written) goes through: none once it
  // is gone. Null: the ui outlives every answer.
  virtual QObject* answerContext() const { return nullptr; }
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
  // stock − reserved, at least 0; a difference below the range is none left.
  qint64 available() const { return qMax<qint64>(0, checkedDifference(stock, reserved).value_or(0)); }
  bool enough() const {
    const std::optional<qint64> left = checkedDifference(stock, reserved);
    return left && *left >= requested;
  }
  // "Stock: 5\nReserved in other carts: 3\nAvailable: 2\nRequested: 3"
  QString detailText() const;
  QString ownerTitle() const;        // "Not enough stock" / "Quantity reserved in another cart"
  QString refusalFirstLine() const;  // translated "productOutOfStock" / "Quantity is reserved in another cart"
};

// At most one receivedTooHigh issue: total >= 1 and received >= 10 x total.
QList<PriceIssue> checkReceivedAmount(qint64 total, qint64 received);

// The answers of the flows below: at once when nothing needs asking, else
// when the person has answered.
using FlowAnswer = std::function<void(bool ok)>;

// ok when the cart may hold `requested` of the product (see the figures).
void checkStockForCart(SaleFlowUi& ui, SaleCartsController& carts, qint64 productId, const QString& productName,
                       qint64 requested, qint64 stock, FlowAnswer answer);
// One more unit of the product in the active cart, after the stock check;
// ok when added. While a sale is being written the unit is kept and added
// after its answer (SaleCartsController::keepUntilSaleAnswered), the answer
// coming then.
void addProductUnitToCart(SaleFlowUi& ui, SaleCartsController& carts, const Product& product, bool notify = true,
                          FlowAnswer answer = {});

// Looks the code up and adds one unit, or offers to create the product;
// while a sale is being written, both after its answer.
void scanBarcodeToCart(SaleFlowUi& ui, SaleCartsController& carts, const QString& code);
// The second half of a scan, given the lookup's answer: one unit, or the
// offer to create the product, or the failure's message. While a sale is
// being written, after its answer. ok when a unit was added.
void addScannedProduct(SaleFlowUi& ui, SaleCartsController& carts, const QString& code,
                       const Result<std::optional<Product>>& found, FlowAnswer answer = {});

// The retail line edit: price guard (owner only) when the price changed,
// stock check when the quantity grew, then every line of the product; ok
// when the line was changed.
void applyCartLineEdit(SaleFlowUi& ui, SaleCartsController& carts, const OrderedProduct& line, qint64 newQuantity,
                       qint64 newPrice, FlowAnswer answer);

// Lines whose product's stored stock is below their quantity (approved lines,
// unreadable and deleted products skipped).
QList<StockShortage> cartStockShortages(SaleCartsController& carts);
void checkCartStockBeforeSale(SaleFlowUi& ui, SaleCartsController& carts, FlowAnswer answer);
// True when nothing changed; else shows the changes and answers false.
bool showCartPricesChanged(SaleFlowUi& ui, const QList<CartPriceChange>& changes);

// F10: the whole total in cash, without the checkout screen. The sale is
// written off the UI thread; its answer comes later (the cart held until then).
void completeQuickCashSale(SaleFlowUi& ui, SaleCartsController& carts);

// Whether the active cart's figures fit in 64 bits; else shows
// "valueTooLarge" and answers false.
bool cartFiguresFit(SaleFlowUi& ui, SaleCartsController& carts);

// The checkout screen's save (after its customer-name steps). ok when the
// sale was saved (answered later, as F10's); the cart is then cleared and
// `afterSave` gets the sale (printing, or the "saleDone" message when it is
// empty).
void completeCheckoutSale(SaleFlowUi& ui, SaleCartsController& carts,
                          const std::function<void(const Transaction&)>& afterSave = {}, FlowAnswer answer = {});

}  // namespace pos
