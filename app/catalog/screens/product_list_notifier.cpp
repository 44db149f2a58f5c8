/*
 * Keeps the paged product list with its search text, category and error, and holds the stock rules
 * and fetch functions that go with it. load() replaces the first page and loadMore() appends to
 * it; both ask through fetch_ and publish a whole new state through setState. The shared counter_
 * ties an answer to the first-page load it belongs to, so answers from before a newer load change
 * nothing. Failures and caught exceptions end up as error text in the state. A saved grid or list
 * choice and a delete that reloads the list complete it.
 */
#include "catalog/screens/product_list_notifier.h"

#include <QSet>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "data/db/read_worker.h"
#include "data/platform/preferences_store.h"

namespace pos {

QString errorText(const Error& e) { return e.message.isEmpty() ? e.toString() : e.message; }

// The order matters: an empty stock is out even when a threshold is set. With a threshold of 5, a
// stock of 5 is low and 6 is ok; with a threshold of 0, a stock of 1 is ok.
ProductStockLevel productStockLevel(const Product& p) {
  if (p.stock <= 0) return ProductStockLevel::out;
  if (p.lowStockThreshold >= 1 && p.stock <= p.lowStockThreshold) return ProductStockLevel::low;
  return ProductStockLevel::ok;
}

qint64 productCapital(const Product& p) { return p.stock * productUnitCost(p); }

// q must already be lower-cased, since only the product's side is lowered here. An empty q matches
// every product.
bool productMatchesQuery(const Product& p, const QString& q) {
  return p.name.toLower().contains(q) || p.barcode.toLower().contains(q) || p.barcode2.toLower().contains(q);
}

ProductPageFetch productPageFetchOf(std::shared_ptr<ProductRepositoryImpl> repository) {
  return [repository](const ListQuery& query, ProductPageReply reply) {
    GetProductsUseCase useCase(repository);
    reply(useCase.call(query));
  };
}

ProductPageFetch productListFetchOf(std::shared_ptr<ProductRepositoryImpl> repository,
                                    std::function<std::shared_ptr<ReadWorker>()> reads) {
  ProductPageFetch inPlace = productPageFetchOf(repository);
  return [repository, reads = std::move(reads), inPlace](const ListQuery& query, ProductPageReply reply) {
    const QString text = query.search.value_or(QString()).trimmed();
    const ProductSearchIndex* index = repository->local().searchIndex();
    // Even the first page without filters reads in place only without a
    // worker: cold, its walk can take the UI a frame.
    const bool walk = !text.isEmpty() && index && index->isReady() && ProductSearchIndex::narrows(text);
    std::shared_ptr<ReadWorker> worker = walk || !reads ? nullptr : reads();
    if (!worker) {
      inPlace(query, std::move(reply));
      return;
    }
    // One page at a time for the list: the worker itself receives it, the
    // reply holds the list by a guarded pointer.
    worker->run(
        nullptr, QStringLiteral("productListPage"),
        [search = toProductSearch(query)](ReadContext& context) {
          // Runs against the worker's own database context. The search was built from the query
          // beforehand, so the job holds no reference to the caller's query.
          return ProductLocalDataSource(context.db()).searchProducts(search);
        },
        [reply = std::move(reply)](Result<QList<Product>> page) { reply(std::move(page)); });
  };
}

ProductListNotifier::ProductListNotifier(ProductPageFetch fetch, std::function<std::optional<QString>()> ownerId,
                                         QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), ownerId_(std::move(ownerId)) {}

void ProductListNotifier::setState(ProductListState state) {
  // An equal state emits nothing, so listeners aren't redrawn for no change.
  if (state == state_) return;
  state_ = std::move(state);
  emit changed();
}

ListQuery ProductListNotifier::queryFor(int offset) const {
  ListQuery q;
  q.ownerId = ownerId_ ? ownerId_().value_or(QString()) : QString();
  q.orderColumn = QStringLiteral("createdAt");
  q.direction = QStringLiteral("DESC");
  q.limit = kPageSize;
  q.offset = offset;
  if (!state_.query.isEmpty()) q.search = state_.query;
  q.filter = state_.categoryId;
  return q;
}

void ProductListNotifier::load(std::optional<qint64> categoryId, const QString& query) {
  // Raised before anything else, so even a load that stops for lack of an owner makes earlier
  // answers stale.
  const int ticket = ++counter_;
  // Starts from a copy of the current state, so the old rows stay on show until the answer
  // replaces them.
  ProductListState s = state_;
  s.isLoading = true;
  s.isLoadingMore = false;
  s.categoryId = categoryId;
  s.query = query;
  s.error.reset();
  setState(s);

  QPointer<ProductListNotifier> self(this);
  auto fail = [self, ticket](const QString& text) {
    if (!self || self->counter_ != ticket) return;
    ProductListState f = self->state_;
    // Rows already shown are kept; with none, an empty list marks the first load as over. hasMore
    // is cleared so that loadMore() stays quiet after the failure.
    f.products = f.products.value_or(QList<Product>());
    f.isLoading = false;
    f.hasMore = false;
    f.error = text.isEmpty() ? kLoadFailed : text;
    self->setState(f);
  };
  const std::optional<QString> owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) {
    fail(QStringLiteral("Unauthenticated!"));
    return;
  }
  try {
    fetch_(queryFor(0), [self, ticket, fail](Result<QList<Product>> page) {
      if (!self || self->counter_ != ticket) return;
      if (page.isFailure()) {
        fail(errorText(page.error()));
        return;
      }
      ProductListState ok = self->state_;
      ok.products = page.data();
      ok.isLoading = false;
      // A full page means there may be more: 30 rows set it, 12 clear it. With exactly 30
      // products, the next page comes back empty and ends the paging.
      ok.hasMore = page.data().size() >= kPageSize;
      self->setState(ok);
    });
  } catch (const std::exception& e) {
    fail(QString::fromUtf8(e.what()));
  }
}

void ProductListNotifier::loadMore() {
  if (!state_.products || state_.isLoading || state_.isLoadingMore || !state_.hasMore) return;
  // Taken without raising the counter: a next page belongs to the current first page and is
  // dropped once load() starts another.
  const int ticket = counter_;
  ProductListState s = state_;
  s.isLoadingMore = true;
  setState(s);

  QPointer<ProductListNotifier> self(this);
  auto fail = [self, ticket](const QString& text) {
    if (!self || self->counter_ != ticket) return;
    ProductListState f = self->state_;
    f.isLoadingMore = false;
    f.hasMore = false;
    f.error = text.isEmpty() ? kLoadFailed : text;
    self->setState(f);
  };
  try {
    fetch_(queryFor(int(state_.products->size())), [self, ticket, fail](Result<QList<Product>> page) {
      if (!self || self->counter_ != ticket) return;
      if (page.isFailure()) {
        fail(errorText(page.error()));
        return;
      }
      ProductListState ok = self->state_;
      // The offset counts rows shown, so a product added meanwhile shifts the list. With 30 shown
      // and one newer product saved, the next page starts with the old thirtieth row; it is
      // skipped by id and 29 rows are added.
      QSet<qint64> shown;
      for (const Product& p : *ok.products)
        if (p.id) shown.insert(*p.id);
      int added = 0;
      for (const Product& p : page.data()) {
        if (p.id && shown.contains(*p.id)) continue;
        ok.products->append(p);
        ++added;
      }
      // Without the added check, a full page of repeats would leave the offset unchanged and the
      // same page would be asked for again and again.
      ok.hasMore = added > 0 && page.data().size() >= kPageSize;
      ok.isLoadingMore = false;
      self->setState(ok);
    });
  } catch (const std::exception& e) {
    fail(QString::fromUtf8(e.what()));
  }
}

void ProductListNotifier::setQuery(const QString& text) {
  const QString q = text.trimmed();
  // The same text still loads when there are no products yet or a load is running; that load is
  // then superseded by this one.
  if (q == state_.query && state_.products && !state_.isLoading) return;
  load(state_.categoryId, q);
}

void ProductListNotifier::setCategory(std::optional<qint64> categoryId) {
  if (categoryId == state_.categoryId && state_.products && !state_.isLoading) return;
  load(categoryId, state_.query);
}

void ProductListNotifier::refresh() {
  emit refreshing();
  load(state_.categoryId, state_.query);
}

void ProductListNotifier::clearError() {
  if (!state_.error) return;
  ProductListState s = state_;
  s.error.reset();
  setState(s);
}

ProductsGridViewNotifier::ProductsGridViewNotifier(PreferencesStore* preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
  if (preferences_) {
    // A preference that is missing or can't be read gives the list view.
    try {
      grid_ = preferences_->getBool(kKey).value_or(false);
    } catch (...) {
      grid_ = false;
    }
  }
}

void ProductsGridViewNotifier::toggle() {
  grid_ = !grid_;
  // Listeners are told before the write, so the new view applies for this session even if saving
  // fails.
  emit changed(grid_);
  if (!preferences_) return;
  try {
    (void)preferences_->setBool(kKey, grid_);
  } catch (...) {
  }
}

Result<Unit> deleteProductAndReloadList(ProductRepositoryImpl& repository, ProductListNotifier* list, qint64 id) {
  Result<Unit> result = Success();
  // An exception is turned into a Failure, so the reload below runs and the caller gets a result
  // in that case too.
  try {
    result = repository.deleteProduct(id);
  } catch (...) {
    result = Failure(Error::fromCurrentException());
  }
  if (list) list->refresh();
  return result;
}

}  // namespace pos
