#pragma once
// The app-wide holder of the open retail carts. Every change replaces the
// whole state, emits changed() and is written to the preferences of the
// signed-in store account at once. It also re-prices cart lines from the
// catalog and saves the active cart as a sale. It checks no stock and shows
// nothing: the sale flows (sale_flows.h) do. UI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

#include "catalog/product_units.h"
#include "data/entities/product.h"
#include "data/entities/transaction.h"
#include "sales/sale_cart.h"
#include "sales/sale_writer.h"
#include "sales/sales_services.h"

namespace pos {

// One price change found by re-pricing a cart or a wholesale invoice.
struct CartPriceChange {
  QString productName;
  qint64 oldPrice = 0;
  qint64 newPrice = 0;
  // "name: old -> new"
  QString toString() const;
  bool operator==(const CartPriceChange&) const = default;
};

class SaleCartsController : public QObject {
  Q_OBJECT
 public:
  SaleCartsController(SalesServices services, std::shared_ptr<PreferencesStore> preferences, QObject* parent = nullptr);
  // A sale still being written is waited for (finishPendingSale).
  ~SaleCartsController() override;

  // Rebuilds for a store account (none: the initial state, nothing stored);
  // restores its carts and, when some were restored, schedules a re-pricing.
  void setAccount(const std::optional<QString>& accountId);
  const std::optional<QString>& accountId() const { return accountId_; }

  const SaleCartsState& state() const { return state_; }
  const SaleCart& activeCart() const { return state_.activeCart(); }
  const std::optional<Transaction>& lastSavedSale() const { return lastSavedSale_; }

  void replaceActiveCart(const SaleCart& cart);
  void clearActiveCart();
  void setReceivedAmount(qint64 amount);
  void setPaymentMethod(const QString& method);
  void setCustomerName(const QString& name);
  void setCustomerId(std::optional<qint64> customerId);
  void setDescription(const QString& description);

  // Cart line ids whose shortage the owner accepted. An id leaves the set
  // when its line leaves the carts or the account changes.
  QSet<qint64>& approvedOversellLines() { return approvedOversell_; }

  // Σ price × quantity of the active cart; none past the 64-bit range.
  std::optional<qint64> activeCartTotal() const;
  // The same with every line of the product at `price` × `quantity` (a line
  // edit before it is applied).
  std::optional<qint64> activeCartTotalWith(qint64 productId, qint64 price, qint64 quantity) const;
  // Σ quantity of the active cart; none past the range.
  std::optional<qint64> activeCartQuantity() const;
  std::optional<qint64> lineIdOfProduct(qint64 productId) const;
  // The quantity of the active cart's first line of the product, 0 without one.
  qint64 activeQuantityOf(qint64 productId) const;
  // The product's quantity in the other carts (at most the 64-bit limit).
  qint64 reservedInOtherCarts(qint64 productId) const;

  // Sets (not adds) the quantity of the product's line, or appends a line.
  void addOrSetProductQuantity(const Product& product, qint64 quantity);
  // Both refuse, changing nothing, a line that would take the cart's total past 64 bits.
  void setLineQuantityAt(int position, qint64 quantity);
  void setLinePriceAndQuantity(qint64 productId, qint64 price, qint64 quantity);
  void removeLine(const OrderedProduct& line);

  void addCart();
  void selectCart(qint64 cartId);
  void removeCart(qint64 cartId);
  void removeActiveCart();
  void clearAllCarts();

  // Re-reads the products of the lines (all carts, or the active one) and
  // gives the price changes of the active cart.
  QList<CartPriceChange> refreshPrices(bool activeOnly = false);
  // The same, later on the event loop (not awaited).
  void scheduleRefreshPrices(bool activeOnly = false);

  // Payment "cash", received = total, then saveActiveCartAsSale.
  Result<qint64> quickCashSale();
  // The same, then saveActiveCartAsSaleLater.
  void quickCashSaleLater(QObject* context, std::function<void(Result<qint64>)> done);
  // Stores the active cart as a sale: its number, rows, stock, movements and
  // the customer's account in one database transaction. Gives the id.
  // Failures: SaleError::noSellPermission, AccessError::unauthenticated,
  // AmountError::valueTooLarge (a total, the change or a stock past 64 bits:
  // nothing written), or the error. Does not clear the cart.
  Result<qint64> saveActiveCartAsSale();
  // The same write on the sale writer (services().saleWriter; without one,
  // in place and answered at once). Until the answer the carts are held:
  // nothing changes them, no second sale starts (salePending). On success
  // the sold cart is cleared, lastSavedSale() is the stored sale and the
  // product list and prices are read again; on failure the cart stays as it
  // was. `done` runs on this thread while `context` lives (none: always).
  void saveActiveCartAsSaleLater(QObject* context, std::function<void(Result<qint64>)> done);
  bool salePending() const { return pending_.has_value(); }
  // Waits for the pending sale's write and takes its answer now (quitting);
  // the adds kept meanwhile are dropped.
  void finishPendingSale();

  // A scan or a product tile while a sale is pending: `add` is kept and runs
  // after the answer (after the sale's own `done`), in the order kept, while
  // `context` lives (none: always). On success the till then shows the sold
  // cart emptied; on failure the sold cart stays as it was and a new cart,
  // made active, takes what was kept. False, keeping nothing, without a
  // pending sale or with kMaxKeptAdds kept already. A change of account
  // drops what was kept.
  bool keepUntilSaleAnswered(QObject* context, std::function<void()> add);
  // The kept adds whose context lives.
  int keptAdds() const;
  static constexpr int kMaxKeptAdds = 40;

  const SalesServices& services() const { return services_; }

 public slots:
  // Remote changes were applied: re-price every cart.
  void onDataChanged() { refreshPrices(false); }

 signals:
  void changed();

 private:
  void setState(SaleCartsState next);
  // The sale of the active cart as it would be stored, with its account
  // update when the cart names a customer; or why it cannot be sold.
  struct PreparedSale {
    Transaction sale;
    std::optional<SaleAccountUpdate> account;
  };
  Result<PreparedSale> prepareActiveCartSale();
  Result<qint64> saleWritten(Result<SaleWriteOutcome> written);
  void clearSoldCart();
  void runKeptAdds(bool sold);

  SalesServices services_;
  std::shared_ptr<PreferencesStore> preferences_;
  std::optional<QString> accountId_;
  std::unique_ptr<SaleCartStore> store_;
  SaleCartsState state_;
  std::optional<Transaction> lastSavedSale_;
  QSet<qint64> approvedOversell_;
  // The cart handed to the sale writer, and whose it is, until the answer.
  struct PendingSale {
    qint64 cartId = 0;
    std::optional<QString> accountId;
  };
  std::optional<PendingSale> pending_;
  struct KeptAdd {
    bool anyContext = false;
    QPointer<QObject> context;
    std::function<void()> add;
  };
  QList<KeptAdd> kept_;   // while pending_, in the order they came
  bool closing_ = false;  // in the destructor: only the sale and its cart count
};

}  // namespace pos
