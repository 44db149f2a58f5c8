#pragma once
// What the sale flows need of the rest of the program, as small function
// values: the session, the transaction write path and numbers, product and
// customer-account access, and the list reloads. The app scope fills them
// from the catalog, customers and users pieces; tests give their own.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/product_local_data_source.h"
#include "data/entities/customer.h"
#include "data/entities/product.h"
#include "data/result.h"
#include "users/session_state.h"

class QObject;

namespace pos {

class CustomerAccountRepositoryImpl;
class CustomerRepositoryImpl;
class DocumentNumberService;
class ProductRepositoryImpl;
class ReadWorker;
class SaleWriter;
class TransactionRepositoryImpl;

// One sale, wholesale sale or return as it reaches the customer's account.
struct SaleAccountUpdate {
  QString ownerId;
  qint64 customerId = 0;
  std::optional<QString> notes;
  qint64 paidAmount = 0;
  QString paymentMethod;  // "cash", "bank" or "debt"
  qint64 totalAmount = 0;
  std::optional<qint64> transactionId;
};

// Runs inside the sale's open database transaction; a Failure undoes the sale.
using CustomerAccountUpdater = std::function<Result<Unit>(const SaleAccountUpdate&)>;
// The customer's cached balance; none when the customer has no account row.
using CustomerBalanceReader = std::function<Result<std::optional<qint64>>(qint64 customerId)>;
using ProductLookup = std::function<Result<std::optional<Product>>(qint64 productId)>;
using BarcodeLookup = std::function<Result<std::optional<Product>>(const QString& ownerId, const QString& code)>;
// The same lookup off the UI thread: `done` gets the answer on the UI thread,
// in the order asked, unless `receiver` is gone by then.
using BarcodeLookupLater =
    std::function<void(QObject* receiver, const QString& ownerId, const QString& code,
                       std::function<void(Result<std::optional<Product>>)> done)>;
// One page of the catalog search (names that begin with the text first).
using ProductSearchFn = std::function<Result<QList<Product>>(const ProductSearch& query)>;
// The first page (newest first) of the owner's customers matching the text.
using CustomerSearch = std::function<Result<QList<Customer>>(const QString& ownerId, const QString& text, int limit)>;
using CustomerLookup = std::function<Result<std::optional<Customer>>(qint64 customerId)>;

struct SalesServices {
  std::function<SessionState()> session;
  std::shared_ptr<TransactionRepositoryImpl> transactions;
  std::shared_ptr<DocumentNumberService> numbers;
  // Writes the till's sales off the UI thread; none: in place.
  std::shared_ptr<SaleWriter> saleWriter;
  ProductLookup getProduct;
  BarcodeLookup findByBarcode;
  // None: findByBarcode in place.
  BarcodeLookupLater findByBarcodeLater;
  ProductSearchFn searchProducts;
  CustomerAccountUpdater updateCustomerAccount;
  CustomerBalanceReader customerBalance;
  CustomerSearch searchCustomers;
  CustomerLookup getCustomer;
  // The id of the customer created last on this device (the add-customer dialog).
  std::function<std::optional<qint64>()> lastCreatedCustomerId;
  // Not awaited: the product list and the customer list reload.
  std::function<void()> reloadProducts;
  std::function<void()> reloadCustomers;
  // After a stock-changing save (a return): every existing holder that shows
  // stock reloads once (refreshStockViews of the app scope).
  std::function<void()> refreshStockViews;
  // Not awaited: every open retail cart re-reads its prices.
  std::function<void()> refreshRetailCartPrices;

  SessionState currentSession() const { return session ? session() : SessionState::signedOut(); }
  // The signed-in store account's id, none without one.
  std::optional<QString> storeAccountId() const;
};

ProductLookup productLookupOf(std::shared_ptr<ProductRepositoryImpl> repo);
BarcodeLookup barcodeLookupOf(std::shared_ptr<ProductRepositoryImpl> repo);
// The local read on `reads` (one worker: its answers keep their order); a
// code not found there is asked of the cloud as findByBarcode does, and a
// read that failed there is made again in place.
BarcodeLookupLater barcodeLookupLaterOf(std::shared_ptr<ReadWorker> reads, std::weak_ptr<ProductRepositoryImpl> repo);
ProductSearchFn productSearchOf(std::shared_ptr<ProductRepositoryImpl> repo);
// updateCustomerBalanceAfterSale of the customers piece.
CustomerAccountUpdater customerAccountUpdaterOf(std::shared_ptr<CustomerAccountRepositoryImpl> repo);
CustomerBalanceReader customerBalanceReaderOf(std::shared_ptr<CustomerAccountRepositoryImpl> repo);
CustomerSearch customerSearchOf(std::shared_ptr<CustomerRepositoryImpl> repo);
CustomerLookup customerLookupOf(std::shared_ptr<CustomerRepositoryImpl> repo);

}  // namespace pos
