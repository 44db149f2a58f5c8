#pragma once
// The state of the product picker panel that the sale, wholesale and purchase
// screens embed: the search (debounced 300 ms), the category and supplier
// filters, and the paged products (40 a page). Each first-page search raises
// `generation`; answers of older searches, and next pages asked before a
// newer first page, are dropped. What a pick does belongs to the host.
// The pages may answer later (readWorkerPageFetch): nothing here waits for
// them. UI thread only.

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/screens/product_list_notifier.h"

namespace pos {

class ReadWorker;

// Pages read on the read worker, answered later on this thread. A newer page
// asked for the same receiver supersedes one not answered yet (that answer
// never comes), and no answer comes once the receiver is gone. The worker's
// own connection reads the rows: the UI thread runs no statement for them.
ProductPageFetch readWorkerPageFetch(std::shared_ptr<ReadWorker> reads, QObject* receiver);

struct PickerPanelState {
  QString query;
  std::optional<qint64> categoryId;
  std::optional<QList<Product>> products;  // none until the first answer
  bool loading = false;
  bool refreshing = false;  // the rows held are read again
  bool loadingMore = false;
  bool hasMore = true;
  bool error = false;
  int generation = 0;
  std::optional<QString> supplierName;
  std::optional<QList<Product>> supplierProductList;
  bool supplierOnly = false;
  bool operator==(const PickerPanelState&) const = default;
};

using BarcodeFinder = std::function<Result<std::optional<Product>>(const QString& ownerId, const QString& code)>;
// Purchase mode: the products most bought from the supplier (empty on failure).
using SupplierProductsFetch =
    std::function<void(const QString& ownerId, const QString& supplierName, std::function<void(QList<Product>)> reply)>;

struct ProductPickerDeps {
  ProductPageFetch fetch;
  BarcodeFinder findByBarcode;
  std::function<std::optional<QString>()> ownerId;
  SupplierProductsFetch supplierProducts;                    // purchase mode only
  std::function<std::optional<QString>()> cartSupplierName;  // purchase mode only
};

class ProductPickerController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 40;
  static constexpr int kSearchDelayMs = 300;

  explicit ProductPickerController(ProductPickerDeps deps, QObject* parent = nullptr);

  const PickerPanelState& state() const { return state_; }

  // First page; with refresh the limit keeps the rows already held (at least
  // 40) and a failure keeps the list. A next page still on its way is
  // dropped; after a refresh it is asked again. `after` runs once this search ends: with true when its rows
  // were applied (a refresh asked meanwhile answers for it), with false when
  // it failed or another search was asked first.
  void loadPage(bool refresh = false, std::function<void(bool applied)> after = {});
  // A next page; asked during a refresh, it follows the refresh's answer.
  void loadMore();
  // Whether loadMore would start now.
  bool canLoadMore() const;
  void selectCategory(std::optional<qint64> categoryId);
  void showSupplierProductsOnly();
  void loadSupplierProducts(const std::optional<QString>& name, bool keep = false);
  // Every change of the field's text: restarts the 300 ms timer.
  void onSearchTextChanged(const QString& text);
  // What the timer runs when it fires: a new trimmed text becomes the query
  // and the first page is searched; the same text does nothing.
  void searchNow(const QString& text);
  // The clear button: no timer, empty query.
  void clearSearch();
  // Enter: a product whose barcode or barcode2 is the text, else the only
  // product of the search when no page follows; none otherwise. `done` gets it.
  void submitSearch(const QString& fieldText, std::function<void(std::optional<Product>)> done);
  // Enter once the host found no product with the code (it looked it up
  // itself): the only product of the search when no page follows, else none.
  void submitSearchText(const QString& fieldText, std::function<void(std::optional<Product>)> done);
  // Enter handed to the host: the search waiting for its delay is not made.
  void stopSearchTimer() { timer_.stop(); }
  // The products the list shows (the supplier's filtered by the query, or the pages).
  QList<Product> visibleProducts() const;
  bool searchPending() const { return timer_.isActive(); }
  // Pages asked and rows answered so far, stale ones included (tests, benchmarks).
  int pagesAsked() const { return pagesAsked_; }
  qint64 rowsRead() const { return rowsRead_; }

 signals:
  void changed();
  // A failed next page (the panel shows "failedToSearchProduct").
  void loadMoreFailed();

 private:
  void setState(PickerPanelState state);
  void fetch(const ListQuery& query, ProductPageReply reply);

  ProductPickerDeps deps_;
  PickerPanelState state_;
  QTimer timer_;
  QString pendingText_;
  QSet<qint64> held_;  // the ids in state_.products
  std::function<void(bool)> pendingAfter_;  // of the first page on its way
  bool moreAfterRefresh_ = false;           // a next page waits for the refresh
  int pagesAsked_ = 0;
  qint64 rowsRead_ = 0;
};

}  // namespace pos
