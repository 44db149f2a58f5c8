#pragma once
// Open wholesale invoices: priced by a price level, counted in pieces with a
// pack size per line, paid in part, in full or beyond the total. Kept in
// memory and in the preferences of the store account like the retail carts;
// selling one stores a Transaction of sale type `wholesale` through the same
// write path as a retail sale, off the UI thread on the till's sale writer.
// UI thread only.

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

#include "data/checked_amount.h"
#include "data/entities/customer.h"
#include "data/entities/product.h"
#include "data/entities/transaction.h"
#include "sales/sale_carts_controller.h"
#include "sales/sale_flows.h"
#include "sales/sale_writer.h"
#include "sales/sales_services.h"

namespace pos {

class PreferencesStore;

struct WholesaleLine {
  qint64 id = 0;  // becomes the sold line's id
  Product product;
  qint64 quantity = 0;   // pieces
  qint64 unitPrice = 0;  // per piece
  qint64 packSize = 1;
  bool isPriceEdited = false;

  // quantity × unitPrice; none past the 64-bit range.
  std::optional<qint64> lineTotal() const { return checkedProduct(quantity, unitPrice); }
  qint64 fullPacks() const { return packSize >= 2 ? quantity / packSize : 0; }
  bool operator==(const WholesaleLine&) const = default;
};

struct WholesaleInvoice {
  qint64 id = 1;
  QList<WholesaleLine> lines;
  PriceLevel priceLevel = PriceLevel::wholesale;
  std::optional<Customer> customer;
  std::optional<qint64> customerBalance;
  std::optional<qint64> paidAmount;  // none: the total is paid
  QString paymentMethod = QStringLiteral("cash");
  QString note;

  // The figures below are none when they leave the 64-bit range: such an
  // invoice cannot be sold until a line is mended.
  std::optional<qint64> total() const;
  // The total with the line's quantity and unit price replaced (an edit before it is applied).
  std::optional<qint64> totalWith(qint64 lineId, qint64 quantity, qint64 unitPrice) const;
  std::optional<qint64> effectivePaid() const { return paidAmount ? paidAmount : total(); }
  // Positive: left as debt; negative: paid beyond the total.
  std::optional<qint64> remaining() const { return checkedDifference(total(), effectivePaid()); }
  bool needsCustomer() const { return total() != effectivePaid(); }
  std::optional<qint64> totalQuantity() const;
  bool figuresFit() const { return remaining() && checkedNegation(remaining()) && totalQuantity(); }
  bool isBlank() const { return lines.isEmpty() && !customer && !paidAmount && note.isEmpty(); }
  static WholesaleInvoice empty(qint64 id, PriceLevel level = PriceLevel::wholesale);
  bool operator==(const WholesaleInvoice&) const = default;
};

struct WholesaleInvoicesState {
  QList<WholesaleInvoice> invoices{WholesaleInvoice{}};
  qint64 activeId = 1;
  QList<Customer> customerResults;
  bool saving = false;

  const WholesaleInvoice& activeInvoice() const;
  bool canSave() const;
  bool operator==(const WholesaleInvoicesState&) const = default;
};

// A price counts when it is at least 1.
qint64 productLevelPrice(const Product& product, PriceLevel level);
// An unedited line takes the fresh product's level price; the product is
// replaced either way. A changed price goes to `changes` when given.
WholesaleLine wholesaleLevelPrice(const WholesaleLine& line, const Product& fresh, PriceLevel level,
                                  QList<CartPriceChange>* changes = nullptr);

QString openWholesaleInvoicesKey(const QString& accountId);

class WholesaleInvoiceStore {
 public:
  explicit WholesaleInvoiceStore(std::shared_ptr<PreferencesStore> preferences) : prefs_(std::move(preferences)) {}
  // None for no text, "" or no invoices; undecodable text is removed.
  std::optional<WholesaleInvoicesState> load(const QString& accountId) const;
  // One blank invoice removes the key.
  void save(const QString& accountId, const WholesaleInvoicesState& state) const;

  static WholesaleInvoice fromJson(const QJsonObject& object);
  static WholesaleLine lineFromJson(const QJsonObject& object);
  static QJsonObject toJson(const WholesaleInvoice& invoice);
  static QJsonObject lineToJson(const WholesaleLine& line);

 private:
  std::shared_ptr<PreferencesStore> prefs_;
};

class WholesaleInvoicesController : public QObject {
  Q_OBJECT
 public:
  WholesaleInvoicesController(SalesServices services, std::shared_ptr<PreferencesStore> preferences,
                              QObject* parent = nullptr);

  // Rebuilds for a store account; stored invoices come back and are then
  // re-priced and their balances re-read (later on the event loop).
  void setAccount(const std::optional<QString>& accountId);
  const WholesaleInvoicesState& state() const { return state_; }
  int generation() const { return generation_; }
  // Always none after a save: the account is updated in the sale's transaction.
  const std::optional<QString>& accountError() const { return accountError_; }

  void updateInvoice(qint64 invoiceId, const std::function<WholesaleInvoice(WholesaleInvoice)>& change);
  void updateActiveInvoice(const std::function<WholesaleInvoice(WholesaleInvoice)>& change);
  void updateActiveLines(const std::function<QList<WholesaleLine>(QList<WholesaleLine>)>& change);

  void addProduct(const Product& product);
  void removeOnePack(qint64 productId);
  void removeLine(qint64 lineId);
  void setPriceLevel(PriceLevel level);
  void setNote(const QString& note);
  void setPaymentMethod(const QString& method);
  void setPaidAmountText(const QString& text);
  // Both refuse, changing nothing, a line that would take the total past 64 bits.
  void setLineQuantity(qint64 lineId, qint64 quantity);
  void updateLine(qint64 lineId, qint64 quantity, qint64 unitPrice);

  void newInvoice();
  void closeInvoice(qint64 invoiceId);
  void resetInvoice(qint64 invoiceId);
  void selectInvoice(qint64 invoiceId);

  void setCustomer(const Customer& customer);
  void setCustomerBalanceFor(qint64 customerId, std::optional<qint64> balance);
  void clearCustomer();
  void selectCustomer(const Customer& customer);
  void selectCreatedCustomer();
  void searchCustomers(const QString& text);

  QList<CartPriceChange> refreshProducts();
  void refreshBalances();
  QList<StockShortage> stockShortages() const;
  // The product of the code (one more pack of it in the active invoice), or none.
  Result<std::optional<Product>> addProductByBarcode(const QString& code);

  // Numbers and stores the active invoice, with the customer's account in the
  // same transaction, then empties it. Failures: AmountError::valueTooLarge
  // (a figure past 64 bits: nothing written), SaleError::wholesaleCannotSave,
  // AccessError::unauthenticated, SaleError::noSellPermission, or the error.
  Result<Transaction> saveActiveInvoice();
  // The same write on the sale writer (services().saleWriter; without one,
  // in place and answered at once). Until the answer the invoices are held
  // (saving: nothing changes them, no second sale starts); on success the
  // sold invoice is emptied, on failure it stays as it was. `done` runs on
  // this thread while `context` lives (none: always).
  void saveActiveInvoiceLater(QObject* context, std::function<void(Result<Transaction>)> done);
  bool salePending() const { return pending_.has_value(); }
  // Waits for the pending sale's write and takes its answer now (quitting).
  void finishPendingSale();
  ~WholesaleInvoicesController() override;

  const SalesServices& services() const { return services_; }

 signals:
  void changed();

 private:
  void setState(WholesaleInvoicesState next);
  // The active invoice as it would be stored, with its account update when
  // it names a customer; or why it cannot be sold. Sets saving.
  struct PreparedSale {
    Transaction sale;
    std::optional<SaleAccountUpdate> account;
    qint64 invoiceId = 0;
  };
  Result<PreparedSale> prepareActiveInvoiceSale();
  void endSaving();
  // After a stored sale: the lists read again and the invoice emptied.
  void invoiceSold(qint64 invoiceId, bool hadCustomer);
  Result<Transaction> saleWritten(Result<SaleWriteOutcome> written);

  SalesServices services_;
  std::shared_ptr<PreferencesStore> preferences_;
  std::optional<QString> accountId_;
  std::unique_ptr<WholesaleInvoiceStore> store_;
  WholesaleInvoicesState state_;
  int generation_ = 0;
  std::optional<QString> accountError_;
  // The invoice handed to the sale writer, and whose it is, until the answer.
  struct PendingSale {
    qint64 invoiceId = 0;
    bool hadCustomer = false;
    std::optional<QString> accountId;
  };
  std::optional<PendingSale> pending_;
  bool closing_ = false;  // in the destructor: only the sale and its invoice count
};

// The sell action of the wholesale screen: checks, then the save on the sale
// writer (saveActiveInvoiceLater). Shows its outcome through the UI; sold
// gets the saved sale (for printing) or none, at once or after the person's
// answers and the writer's.
void sellActiveInvoice(SaleFlowUi& ui, WholesaleInvoicesController& controller,
                       std::function<void(std::optional<Transaction> sold)> sold);

// "2 Carton + 6 Piece" for 30 pieces in packs of 12; none below a pack size of 2.
std::optional<QString> formatCartonsAndPieces(qint64 quantity, qint64 packSize, const QString& cartonUnit,
                                              const QString& pieceUnit);

}  // namespace pos
