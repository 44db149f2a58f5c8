/*
 * Drives the product picker: typed search, categories, a supplier's own list, paging and picking a
 * product on Enter. State changes replace state_ through setState, except for an appended page,
 * which is added in place. Every first-page read raises the generation in the state, and answers
 * to first or next pages are dropped when it has moved on. Searches set the query in the state
 * before calling loadPage(), because the read is built from there. A callback waiting for a first
 * page is kept in pendingAfter_, apart from the read itself, so a refresh can take it over.
 */
#include "catalog/screens/product_picker_controller.h"

#include <QPointer>
#include <QSet>
#include <utility>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "data/db/read_worker.h"

namespace pos {

// The fetch holds the receiver by a guarded pointer: once the receiver is gone, nothing is read
// and the reply isn't called.
ProductPageFetch readWorkerPageFetch(std::shared_ptr<ReadWorker> reads, QObject* receiver) {
  QPointer<QObject> guard(receiver);
  return [reads, guard](const ListQuery& query, ProductPageReply reply) {
    if (!guard) return;
    reads->run(
        guard.data(), QStringLiteral("pickerPage"),
        [search = toProductSearch(query)](ReadContext& context) {
          return ProductLocalDataSource(context.db()).searchProducts(search);
        },
        [reply = std::move(reply)](Result<QList<Product>> page) { reply(std::move(page)); });
  };
}

ProductPickerController::ProductPickerController(ProductPickerDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kSearchDelayMs);
  connect(&timer_, &QTimer::timeout, this, [this] { searchNow(pendingText_); });
}

void ProductPickerController::setState(PickerPanelState state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit changed();
}

void ProductPickerController::fetch(const ListQuery& query, ProductPageReply reply) {
  ++pagesAsked_;
  // Wraps the reply to count the rows of successful pages. It is handed to the fetch as a copy, so
  // it can still be called below if the fetch throws, and the caller gets a Failure through its
  // usual path.
  auto counted = [self = QPointer<ProductPickerController>(this),
                  reply = std::move(reply)](Result<QList<Product>> page) {
    if (self && page.isSuccess()) self->rowsRead_ += page.data().size();
    reply(std::move(page));
  };
  try {
    deps_.fetch(query, counted);
  } catch (...) {
    counted(Failure(Error::fromCurrentException()));
  }
}

void ProductPickerController::loadPage(bool refresh, std::function<void(bool)> after) {
  // Without an owner the state and generation stay as they are, and the caller is told false at
  // once.
  const std::optional<QString> owner = deps_.ownerId ? deps_.ownerId() : std::nullopt;
  if (!owner) {
    if (after) after(false);
    return;
  }
  PickerPanelState s = state_;
  const int generation = ++s.generation;
  // A refresh reads at least as many rows as are held, in one go, so a scrolled list doesn't
  // shrink: 90 rows held give a limit of 90, 12 held give kPageSize.
  const int limit = refresh ? std::max<int>(kPageSize, int(s.products ? s.products->size() : 0)) : kPageSize;
  // A refresh runs quietly: the loading flag and any error on show are left alone until its
  // answer.
  if (!refresh) {
    s.loading = true;
    s.error = false;
  }
  // The next page asked before this first page is dropped when it answers;
  // the rows of a refresh are those held, so it is asked again after it.
  moreAfterRefresh_ = refresh && (moreAfterRefresh_ || s.loadingMore);
  s.refreshing = refresh;
  s.loadingMore = false;
  setState(s);
  // A refresh reads the same search again: a search waiting for its answer
  // (an Enter) takes the refresh's. Another search ends it unanswered.
  if (!refresh || after) {
    // The new callback is stored before the older one is called, so whatever the older one does
    // already finds the new one in place.
    if (std::function<void(bool)> older = std::exchange(pendingAfter_, std::move(after))) older(false);
  }

  ListQuery q;
  q.ownerId = *owner;
  if (!state_.query.isEmpty()) q.search = state_.query;
  q.filter = state_.categoryId;
  q.limit = limit;
  q.offset = 0;
  QPointer<ProductPickerController> self(this);
  auto reply = [self, generation, refresh, limit](Result<QList<Product>> page) {
    // A stale answer leaves pendingAfter_ untouched, as it may by now belong to the newer read.
    if (!self || self->state_.generation != generation) return;
    // Taken out before setState, whose listeners may start another load; otherwise that load would
    // end this callback with false although its page arrived.
    const std::function<void(bool)> after = std::exchange(self->pendingAfter_, {});
    PickerPanelState n = self->state_;
    n.refreshing = false;
    if (page.isFailure()) {
      n.loading = false;
      // A failed refresh keeps the rows on show and raises no error. Any other failed first page
      // sets the error, even with rows held.
      if (!(refresh && n.products)) n.error = true;
    } else {
      n.products = page.data();
      self->held_.clear();
      for (const Product& p : *n.products)
        if (p.id) self->held_.insert(*p.id);
      n.loading = false;
      n.error = false;
      // Compared with the limit asked for, not the page size: a refresh asking for 90 that gets 70
      // has reached the end, though 70 is more than one page.
      n.hasMore = page.data().size() >= limit;
    }
    self->setState(n);
    const bool more = std::exchange(self->moreAfterRefresh_, false);
    if (after) after(page.isSuccess());
    // self is checked again because the callback just before may have destroyed the controller.
    if (more && self && page.isSuccess()) self->loadMore();
  };
  fetch(q, reply);
}

bool ProductPickerController::canLoadMore() const {
  // The supplier list isn't paged, so nothing more is read while it is on show. A running first
  // page, refresh or next page also blocks, which keeps page reads from overlapping.
  if (state_.supplierOnly || !state_.products || !state_.hasMore || state_.loading || state_.refreshing ||
      state_.loadingMore)
    return false;
  return deps_.ownerId && deps_.ownerId().has_value();
}

void ProductPickerController::loadMore() {
  if (state_.refreshing && !state_.loading) {
    // Asked now it would replace the refresh on the read worker.
    moreAfterRefresh_ = true;
    return;
  }
  if (!canLoadMore()) return;
  const int generation = state_.generation;
  PickerPanelState s = state_;
  s.loadingMore = true;
  setState(s);

  ListQuery q;
  // Relies on canLoadMore() having just found an owner.
  q.ownerId = *deps_.ownerId();
  if (!state_.query.isEmpty()) q.search = state_.query;
  q.filter = state_.categoryId;
  q.limit = kPageSize;
  q.offset = int(state_.products->size());
  QPointer<ProductPickerController> self(this);
  auto reply = [self, generation](Result<QList<Product>> page) {
    if (!self || self->state_.generation != generation) return;
    // The page is added to the list held, in place: the rows already loaded
    // are neither copied nor compared.
    PickerPanelState& n = self->state_;
    // state_ is changed directly here, past setState, so each way out below has to emit changed()
    // itself.
    n.loadingMore = false;
    if (page.isFailure() || !n.products) {
      emit self->changed();
      // hasMore stays true after a failure, so the same page can be asked for again from the same
      // offset.
      if (page.isFailure()) emit self->loadMoreFailed();
      return;
    }
    for (const Product& p : page.data()) {
      // Rows that moved onto this page because products were added meanwhile are already in held_
      // and are skipped. A row without an id can't be compared and is appended.
      if (p.id && self->held_.contains(*p.id)) continue;
      if (p.id) self->held_.insert(*p.id);
      n.products->append(p);
    }
    n.hasMore = page.data().size() >= kPageSize;
    emit self->changed();
  };
  fetch(q, reply);
}

void ProductPickerController::selectCategory(std::optional<qint64> categoryId) {
  PickerPanelState s = state_;
  s.supplierOnly = false;
  const bool changedCategory = categoryId != s.categoryId;
  s.categoryId = categoryId;
  setState(s);
  // Going back from the supplier list to the same category needs no read: its rows are still held
  // in products.
  if (changedCategory) loadPage();
}

void ProductPickerController::showSupplierProductsOnly() {
  if (state_.supplierOnly) return;
  PickerPanelState s = state_;
  s.supplierOnly = true;
  setState(s);
}

void ProductPickerController::loadSupplierProducts(const std::optional<QString>& name, bool keep) {
  const std::optional<QString> owner = deps_.ownerId ? deps_.ownerId() : std::nullopt;
  // Without a name, an owner or a way to read the list, the supplier view is cleared as a whole,
  // so no earlier supplier's rows remain.
  if (!name || !owner || !deps_.supplierProducts) {
    PickerPanelState s = state_;
    s.supplierName.reset();
    s.supplierProductList.reset();
    s.supplierOnly = false;
    setState(s);
    return;
  }
  QPointer<ProductPickerController> self(this);
  const QString wanted = *name;
  deps_.supplierProducts(*owner, wanted, [self, wanted, keep](QList<Product> list) {
    if (!self) return;
    // The cart's supplier may have changed while the list was being read; an answer for the
    // earlier one is dropped.
    if (self->deps_.cartSupplierName && self->deps_.cartSupplierName() != std::optional<QString>(wanted)) return;
    PickerPanelState s = self->state_;
    // A new supplier with products switches to its list unless keep is set; the same supplier
    // leaves the current view as it is. An empty list always switches back to the full catalogue.
    const bool nameChanged = s.supplierName != std::optional<QString>(wanted);
    s.supplierName = wanted;
    s.supplierProductList = list;
    if (list.isEmpty())
      s.supplierOnly = false;
    else if (nameChanged && !keep)
      s.supplierOnly = true;
    self->setState(s);
  });
}

void ProductPickerController::onSearchTextChanged(const QString& text) {
  pendingText_ = text;
  // Starting a running timer restarts it, so the search runs once, after typing has paused, with
  // the last text.
  timer_.start();
}

void ProductPickerController::searchNow(const QString& raw) {
  timer_.stop();
  const QString text = raw.trimmed();
  if (text == state_.query) return;
  PickerPanelState s = state_;
  s.query = text;
  setState(s);
  loadPage();
}

void ProductPickerController::clearSearch() {
  // A search still waiting on the timer would otherwise bring the cleared text back.
  timer_.stop();
  pendingText_.clear();
  if (state_.query.isEmpty()) return;
  PickerPanelState s = state_;
  s.query.clear();
  setState(s);
  loadPage();
}

// Answers Enter: an exact barcode wins, otherwise the text search decides. The timer is stopped so
// the delayed search for the same typing doesn't run as well.
void ProductPickerController::submitSearch(const QString& fieldText, std::function<void(std::optional<Product>)> done) {
  timer_.stop();
  const QString text = fieldText.trimmed();
  const std::optional<QString> owner = deps_.ownerId ? deps_.ownerId() : std::nullopt;
  if (text.isEmpty() || !owner) {
    done(std::nullopt);
    return;
  }
  if (deps_.findByBarcode) {
    Result<std::optional<Product>> found = Success(std::optional<Product>());
    try {
      found = deps_.findByBarcode(*owner, text);
    } catch (...) {
      // A lookup that throws counts as "not found", as does one that returns a failure, and the
      // text search still gets its turn.
      found = Success(std::optional<Product>());
    }
    if (found.isSuccess() && found.data()) {
      done(found.data());
      return;
    }
  }
  submitSearchText(fieldText, std::move(done));
}

void ProductPickerController::submitSearchText(const QString& fieldText,
                                               std::function<void(std::optional<Product>)> done) {
  timer_.stop();
  const QString text = fieldText.trimmed();
  if (text.isEmpty()) {
    done(std::nullopt);
    return;
  }
  QPointer<ProductPickerController> self(this);
  // A search replaced before it answered picks nothing: the rows held then
  // are of another text.
  auto takeOnly = [self, done](bool applied) {
    if (!self) return;
    const auto& s = self->state_;
    // Picks only an unambiguous hit: one row with no further page. Two rows, or none, answer
    // nullopt and leave the choice to the user.
    if (applied && s.products && s.products->size() == 1 && !s.hasMore)
      done(s.products->first());
    else
      done(std::nullopt);
  };
  if (text != state_.query) {
    PickerPanelState s = state_;
    s.query = text;
    setState(s);
    // takeOnly waits in pendingAfter_ for this page; another search started before the answer
    // calls it with false.
    loadPage(false, takeOnly);
    return;
  }
  // The text is already the current search, so the held rows decide without another read.
  takeOnly(true);
}

QList<Product> ProductPickerController::visibleProducts() const {
  // The supplier list is held in full and filtered here, with the query lowered once as
  // productMatchesQuery expects. The other products were already filtered by the search that read
  // them, and before the first page the result is empty.
  if (state_.supplierOnly && state_.supplierProductList) {
    if (state_.query.isEmpty()) return *state_.supplierProductList;
    const QString q = state_.query.toLower();
    QList<Product> out;
    for (const Product& p : *state_.supplierProductList)
      if (productMatchesQuery(p, q)) out << p;
    return out;
  }
  return state_.products.value_or(QList<Product>());
}

}  // namespace pos
