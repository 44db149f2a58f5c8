/*
 * Wraps the catalog and customer repositories in the plain function values that SalesServices
 * carries, so the sale flows never touch a repository class. The wrappers share ownership of their
 * repository, except the later barcode lookup, which holds it weakly and owns a share of its read
 * worker instead. That lookup queues its read on the worker; the others call the repository
 * directly on the caller's thread.
 */
#include "sales/sales_services.h"

#include "catalog/product_repository.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "data/db/read_worker.h"

namespace pos {

std::optional<QString> SalesServices::storeAccountId() const {
  // An unset session function reads as signed out, and an empty id counts as no account, so a
  // caller never gets "" as an owner id.
  const SessionState s = currentSession();
  if (!s.user || s.user->id.isEmpty()) return std::nullopt;
  return s.user->id;
}

ProductLookup productLookupOf(std::shared_ptr<ProductRepositoryImpl> repo) {
  return [repo](qint64 id) { return repo->getById(id); };
}

BarcodeLookup barcodeLookupOf(std::shared_ptr<ProductRepositoryImpl> repo) {
  return [repo](const QString& ownerId, const QString& code) { return repo->findByBarcode(ownerId, code); };
}

BarcodeLookupLater barcodeLookupLaterOf(std::shared_ptr<ReadWorker> reads, std::weak_ptr<ProductRepositoryImpl> repo) {
  // Each lookup its own key: a later scan must not supersede an earlier one.
  auto asked = std::make_shared<quint64>(0);
  // Copies of this function share the one counter through the pointer, so keys run "barcode/1",
  // "barcode/2" across all of them and no two copies reuse a key.
  return [reads, repo, asked](QObject* receiver, const QString& ownerId, const QString& code,
                              std::function<void(Result<std::optional<Product>>)> done) {
    reads->run(
        receiver, QStringLiteral("barcode/") + QString::number(++*asked),
        [ownerId, code](ReadContext& context) -> std::optional<Product> {
          // Reads through the worker's own connection, so only the two strings are captured here,
          // by value.
          const auto row = ProductLocalDataSource(context.db()).findByBarcode(ownerId, code);
          if (!row) return std::nullopt;
          return Product::fromModel(*row);
        },
        [repo, ownerId, code, done = std::move(done)](Result<std::optional<Product>> found) {
          // With the repository gone by now, the answer is still delivered, just without the retry
          // or the cloud request.
          auto r = repo.lock();
          // A worker that could not read (its connection did not open) does not cost the scan.
          if (found.isFailure() && r) return done(r->findByBarcode(ownerId, code));
          // The cloud is asked before the answer is moved away; this scan itself still ends with
          // none.
          if (found.isSuccess() && !found.data() && r) r->askCloudForBarcode(ownerId, code);
          done(std::move(found));
        });
  };
}

ProductSearchFn productSearchOf(std::shared_ptr<ProductRepositoryImpl> repo) {
  return [repo](const ProductSearch& query) { return repo->search(query); };
}

CustomerAccountUpdater customerAccountUpdaterOf(std::shared_ptr<CustomerAccountRepositoryImpl> repo) {
  return [repo](const SaleAccountUpdate& u) {
    UpdateCustomerBalanceAfterSale update(*repo);
    return update.updateCustomerBalanceAfterSale(u.ownerId, u.customerId, u.notes, u.paidAmount, u.paymentMethod,
                                                 u.totalAmount, u.transactionId);
  };
}

CustomerBalanceReader customerBalanceReaderOf(std::shared_ptr<CustomerAccountRepositoryImpl> repo) {
  return [repo](qint64 customerId) -> Result<std::optional<qint64>> {
    const auto account = repo->getCustomerAccount(customerId);
    if (account.isFailure()) return Failure(account.error());
    // No account row stays distinct from a balance of 0, and from a failed read.
    if (!account.data()) return Success(std::optional<qint64>());
    return Success(std::optional<qint64>(account.data()->currentBalance));
  };
}

CustomerSearch customerSearchOf(std::shared_ptr<CustomerRepositoryImpl> repo) {
  return [repo](const QString& ownerId, const QString& text, int limit) {
    return repo->getCustomersPage(ownerId, text, limit, std::nullopt, QStringLiteral("createdAt"),
                                  QStringLiteral("DESC"));
  };
}

CustomerLookup customerLookupOf(std::shared_ptr<CustomerRepositoryImpl> repo) {
  return [repo](qint64 id) { return repo->getCustomerById(id); };
}

}  // namespace pos
