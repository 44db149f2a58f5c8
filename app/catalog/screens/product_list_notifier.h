#pragma once
// The app-wide paged product list of the products page (30 per page, newest
// first), the grid/list choice, and the small product rules the catalog
// screens share (stock level, unit cost, capital, pack size).
//
// Loads go through a fetch function that answers through a callback, now or
// later; every first-page load raises a counter and an answer whose counter
// is no longer current is dropped, so a later search always wins.
// UI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/list_query.h"
#include "catalog/product_units.h"
#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

class PreferencesStore;
class ProductRepositoryImpl;
class ReadWorker;

// The text of a failure as screens show it: its message, else its class and kind.
QString errorText(const Error& error);

// ---- Product rules ----
enum class ProductStockLevel { ok, low, out };
// out at 0 or less; low when the threshold is 1 or more and stock is at most it.
ProductStockLevel productStockLevel(const Product& product);
// stock x unit cost.
qint64 productCapital(const Product& product);
// The lower-cased name, barcode or barcode2 contains the lower-cased query.
bool productMatchesQuery(const Product& product, const QString& lowerQuery);

// Answers one page of products for the query; may reply at once or later.
using ProductPageReply = std::function<void(Result<QList<Product>>)>;
using ProductPageFetch = std::function<void(const ListQuery& query, ProductPageReply reply)>;
// The repository's search, answered at once.
ProductPageFetch productPageFetchOf(std::shared_ptr<ProductRepositoryImpl> repository);
// The products page's fetch: in place when a text the ready search index
// narrows gives the rows; else on the read worker, answered later (a newer
// page supersedes it): the first page without filters, which cold may take
// the UI a frame, and, as while the search index is being built, a scan of a
// large catalogue that may take seconds. `reads` gives the worker, null: in
// place.
ProductPageFetch productListFetchOf(std::shared_ptr<ProductRepositoryImpl> repository,
                                    std::function<std::shared_ptr<ReadWorker>()> reads);

struct ProductListState {
  std::optional<QList<Product>> products;  // none before the first page
  bool isLoading = false;
  bool isLoadingMore = false;
  bool hasMore = true;
  QString query;
  std::optional<qint64> categoryId;
  std::optional<QString> error;
  bool operator==(const ProductListState&) const = default;
};

class ProductListNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 30;
  static inline const QString kLoadFailed = QStringLiteral("Failed to load data");

  // `ownerId` answers the signed-in store account id, none without one.
  ProductListNotifier(ProductPageFetch fetch, std::function<std::optional<QString>()> ownerId,
                      QObject* parent = nullptr);

  const ProductListState& state() const { return state_; }

  void load(std::optional<qint64> categoryId, const QString& query);
  void loadMore();
  // Trimmed; nothing when it is the current query, products are shown and no load runs.
  void setQuery(const QString& text);
  void setCategory(std::optional<qint64> categoryId);
  // The first page again with the current filters, after products changed
  // (a sale, a return, an import, a pull); emits refreshing() first.
  void refresh();
  void reload() { refresh(); }
  // No category, no text (the products page opens with this).
  void reloadProductList() { load(std::nullopt, QString()); }
  void clearError();
  // First-page loads started so far (tests, benchmarks).
  int loadCounter() const { return counter_; }

 signals:
  void changed();
  // Products changed: views that read products of their own (the till's
  // picker) read theirs again. This list's own page may show none of the
  // changed rows, so its changed() alone does not say it.
  void refreshing();

 private:
  void setState(ProductListState state);
  ListQuery queryFor(int offset) const;

  ProductPageFetch fetch_;
  std::function<std::optional<QString>()> ownerId_;
  ProductListState state_;
  int counter_ = 0;
};

// The grid (true) or list (false) view of the products page, kept in the
// preference "products_grid_view"; a failed write is ignored.
class ProductsGridViewNotifier : public QObject {
  Q_OBJECT
 public:
  static inline const QString kKey = QStringLiteral("products_grid_view");
  explicit ProductsGridViewNotifier(PreferencesStore* preferences, QObject* parent = nullptr);
  bool isGrid() const { return grid_; }
  void toggle();

 signals:
  void changed(bool grid);

 private:
  PreferencesStore* preferences_;
  bool grid_ = false;
};

// Deletes the product, then (whatever the outcome) refreshes the list without
// waiting, and answers the delete's result.
Result<Unit> deleteProductAndReloadList(ProductRepositoryImpl& repository, ProductListNotifier* list, qint64 id);

}  // namespace pos
