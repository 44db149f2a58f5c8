/*
 * Keeps the state of a product list that is searched, filtered and paged, and hands a chosen
 * product to the pick function. Changes are made on a copy of the state and put in place by
 * setState, which announces them only when something differs. Typing, a category change and Enter
 * lead to loadPage, which replaces the list, while loadMore appends to it; both compare requestSeq
 * to drop an answer overtaken by a newer first page.
 */
#include "sales/product_picker_model.h"

#include <memory>

#include "sales/sale_carts_controller.h"
#include "sales/sale_flows.h"
#include "sales/wholesale_invoices.h"

namespace pos {

ProductPickerModel::ProductPickerModel(SalesServices services, std::function<bool(const Product&)> pick,
                                       QObject* parent)
    : QObject(parent), services_(std::move(services)), pick_(std::move(pick)) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(300);
  connect(&debounce_, &QTimer::timeout, this, [this] {
    const QString text = pendingText_.trimmed();
    if (text == state_.query) return;
    ProductPickerState next = state_;
    next.query = text;
    setState(std::move(next));
    loadPage();
  });
}

void ProductPickerModel::setState(ProductPickerState next) {
  if (next == state_) return;
  state_ = std::move(next);
  emit changed();
}

ProductSearch ProductPickerModel::request(int limit, int offset) const {
  ProductSearch q;
  q.ownerId = services_.storeAccountId().value_or(QString());
  if (!state_.query.isEmpty()) q.text = state_.query;
  q.categoryId = state_.categoryId;
  q.limit = limit;
  q.offset = offset;
  return q;
}

// keepCount refreshes the list in place: with 120 rows loaded it asks for 120 rather than 40, and
// does not set the loading mark.
void ProductPickerModel::loadPage(bool keepCount) {
  if (!services_.storeAccountId() || !services_.searchProducts) return;
  ProductPickerState next = state_;
  const int mine = ++next.requestSeq;
  const int limit = keepCount ? std::max<int>(kPageSize, state_.products.size()) : kPageSize;
  if (!keepCount) {
    next.loading = true;
    next.loadError = false;
  }
  // changed() is emitted inside setState, so a listener may start another load before the search
  // below runs; the number in mine then no longer matches.
  setState(next);
  const auto page = services_.searchProducts(request(limit, 0));
  if (state_.requestSeq != mine) return;  // a newer first page started meanwhile
  next = state_;
  next.loading = false;
  if (page.isFailure()) {
    // A refresh that fails over a list with rows leaves them in place without an error mark.
    if (!(keepCount && !state_.products.isEmpty())) next.loadError = true;
  } else {
    next.products = page.data();
    next.loadError = false;
    // A full page is taken to mean more rows; with exactly 40 matches the following page comes
    // back empty and turns this off.
    next.hasMore = page.data().size() >= limit;
  }
  setState(std::move(next));
}

void ProductPickerModel::loadMore() {
  if (!services_.storeAccountId() || !services_.searchProducts || state_.products.isEmpty() || !state_.hasMore ||
      state_.loading || state_.loadingMore)
    return;
  const int mine = state_.requestSeq;
  ProductPickerState next = state_;
  next.loadingMore = true;
  setState(next);
  const auto page = services_.searchProducts(request(kPageSize, state_.products.size()));
  if (state_.requestSeq != mine) return;
  next = state_;
  next.loadingMore = false;
  if (page.isSuccess()) {
    for (const Product& p : page.data()) {
      // Offsets shift when the catalog changes between two pages, so a row can arrive twice; the
      // id check keeps it from showing double.
      const bool known =
          std::any_of(next.products.cbegin(), next.products.cend(), [&](const Product& q) { return q.id == p.id; });
      if (!known) next.products.append(p);
    }
    // Counts the rows received, not those appended, so dropped repeats do not end the paging.
    next.hasMore = page.data().size() >= kPageSize;
  }
  setState(std::move(next));
}

void ProductPickerModel::setCategory(std::optional<qint64> categoryId) {
  if (categoryId == state_.categoryId) return;
  ProductPickerState next = state_;
  next.categoryId = categoryId;
  setState(std::move(next));
  loadPage();
}

void ProductPickerModel::searchTextChanged(const QString& text) {
  pendingText_ = text;
  debounce_.start();
}

bool ProductPickerModel::submitSearch(const QString& text) {
  // Stops the pending search, which would otherwise run after Enter and set the query again.
  debounce_.stop();
  const QString code = text.trimmed();
  const auto owner = services_.storeAccountId();
  if (code.isEmpty() || !owner) return false;
  std::optional<Product> chosen;
  if (services_.findByBarcode) {
    const auto found = services_.findByBarcode(*owner, code);
    if (found.isSuccess() && found.data()) chosen = found.data();
  }
  if (!chosen) {
    // With unchanged text the list already belongs to this query; otherwise it is loaded now,
    // before its rows are counted below.
    if (code != state_.query) {
      ProductPickerState next = state_;
      next.query = code;
      setState(std::move(next));
      loadPage();
    }
    if (state_.products.size() == 1 && !state_.hasMore) chosen = state_.products.first();
  }
  if (!chosen || !pickProduct(*chosen)) return false;
  emit clearSearchField();
  if (!state_.query.isEmpty()) {
    ProductPickerState next = state_;
    next.query.clear();
    setState(std::move(next));
    loadPage();
  }
  return true;
}

// ui and carts are held by reference and must outlive the returned function.
std::function<bool(const Product&)> retailPick(SaleFlowUi& ui, SaleCartsController& carts) {
  return [&ui, &carts](const Product& p) {
    // True only for a unit added at once; after a stock question the answer comes later.
    auto added = std::make_shared<bool>(false);
    // The callback shares ownership of the flag because it may run after this function has
    // returned, when a local variable would be gone.
    addProductUnitToCart(ui, carts, p, false, [added](bool ok) { *added = ok; });
    return *added;
  };
}

std::function<bool(const Product&)> wholesalePick(WholesaleInvoicesController& invoices) {
  return [&invoices](const Product& p) {
    invoices.addProduct(p);
    return true;
  };
}

std::function<bool(const Product&)> purchasePick(std::function<void(const Product&, qint64 quantity)> add) {
  return [add = std::move(add)](const Product& p) {
    add(p, productPackSize(p));
    return true;
  };
}

}  // namespace pos
