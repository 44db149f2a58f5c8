/*
 * Holds one state value, replaces it whole and emits changed() after each replacement. load reads
 * in place and publishes the answer before it returns; loadLater reads on the worker and publishes
 * from a callback. Both raise request_, so a slower answer to an earlier loadLater is recognised
 * and dropped. Writes go through the use cases: create and update reload afterwards, while delete
 * edits the shown list itself. News of merged cloud rows arrives through listenCloud and causes
 * another load.
 */
#include "catalog/category_list_notifier.h"

#include <QPointer>

#include "data/db/read_worker.h"
#include "data/platform/log.h"

namespace pos {

// An empty optional keeps the old value, so an error can't be removed by passing none; clearError
// exists for that and wins over newError.
CategoryListState CategoryListState::copyWith(std::optional<QList<Category>> newCategories,
                                              std::optional<bool> newIsLoading, std::optional<QString> newError,
                                              bool clearError) const {
  CategoryListState s = *this;
  if (newCategories) s.categories = std::move(*newCategories);
  if (newIsLoading) s.isLoading = *newIsLoading;
  if (clearError)
    s.error.reset();
  else if (newError)
    s.error = std::move(newError);
  return s;
}

CategoryListNotifier::CategoryListNotifier(std::shared_ptr<CategoryRepositoryImpl> repository,
                                           std::function<std::optional<QString>()> ownerId, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), ownerId_(std::move(ownerId)) {
  // The cloud's categories come after the local ones: shown when merged.
  if (repository_) repository_->listenCloud(this, [this] { load(); });
}

void CategoryListNotifier::setState(CategoryListState state) {
  state_ = std::move(state);
  emit changed();
}

namespace {
ListQuery newestCategories(const QString& owner) {
  ListQuery query;
  query.ownerId = owner;
  query.limit = 100;
  return query;
}
}  // namespace

void CategoryListNotifier::load() {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  // Raised even when nobody is signed in, so a worker read still under way can't put its rows over
  // this result.
  ++request_;
  laterPending_ = false;
  if (!owner) {
    setState(state_.copyWith(std::nullopt, false, kNotAuthenticated));
    return;
  }
  setState(state_.copyWith(std::nullopt, true, std::nullopt, true));
  const auto result = ListCategoriesUseCase(repository_).call(newestCategories(*owner));
  if (result.isFailure()) {
    logError(QStringLiteral("Categories: ") + result.error().toString());
    setState(state_.copyWith(std::nullopt, false, result.error().toString()));
    return;
  }
  setState(state_.copyWith(result.data(), false, std::nullopt, true));
}

void CategoryListNotifier::loadLater() {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  // Without a worker or an owner, load answers at once, including with the not-signed-in error.
  if (!reads_ || !owner) return load();
  const int request = ++request_;
  laterPending_ = true;
  setState(state_.copyWith(std::nullopt, true, std::nullopt, true));
  const ListQuery q = newestCategories(*owner);
  QPointer<CategoryListNotifier> self(this);
  reads_->run(
      this, QStringLiteral("categoryList"),
      [q](ReadContext& context) {
        return CategoryRepositoryImpl::readLocal(context.db(), q.ownerId, q.search, q.limit, q.offset, q.orderColumn,
                                                 q.direction);
      },
      [self, q, request](Result<QList<Category>> r) {
        // Returning early leaves laterPending_ untouched, since the newer request has set it for
        // itself. For example, the answer to request 3 is dropped once the load in createCategory
        // has made request_ 4.
        if (!self || request != self->request_) return;  // a later load or create answers instead
        CategoryListNotifier& n = *self;
        n.laterPending_ = false;
        if (r.isFailure()) {
          logError(QStringLiteral("Categories: ") + r.error().toString());
          n.setState(n.state_.copyWith(std::nullopt, false, r.error().toString()));
          return;
        }
        // readLocal is static and reads just the database, so the matching cloud page has to be
        // asked for here, where the repository is at hand again.
        if (n.repository_)
          n.repository_->askCloudPage(q.ownerId, q.search, q.limit, q.offset, q.orderColumn, q.direction);
        n.setState(n.state_.copyWith(std::move(r.data()), false, std::nullopt, true));
      });
}

bool CategoryListNotifier::createCategory(const Category& category) {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) {
    setState(state_.copyWith(std::nullopt, std::nullopt, kNotAuthenticated));
    return false;
  }
  Category c = category;
  // The signed-in account replaces whatever owner the caller filled in.
  c.createdById = *owner;
  const auto result = CreateCategoryUseCase(repository_).call(c);
  if (result.isFailure()) {
    setState(state_.copyWith(std::nullopt, std::nullopt, result.error().toString()));
    return false;
  }
  load();
  return true;
}

bool CategoryListNotifier::updateCategory(const Category& category) {
  const auto result = UpdateCategoryUseCase(repository_).call(category);
  if (result.isFailure()) {
    setState(state_.copyWith(std::nullopt, std::nullopt, result.error().toString()));
    return false;
  }
  load();
  return true;
}

bool CategoryListNotifier::deleteCategory(qint64 id) {
  const auto result = DeleteCategoryUseCase(repository_).call(id);
  if (result.isFailure()) {
    setState(state_.copyWith(std::nullopt, std::nullopt, result.error().toString()));
    return false;
  }
  QList<Category> rest;
  for (const auto& c : state_.categories)
    if (c.id != id) rest.append(c);
  // isLoading is left as it was, because a worker read may still be running.
  setState(state_.copyWith(rest, std::nullopt, std::nullopt, true));
  // A read on the worker may have seen the row before it went: read again.
  if (laterPending_) loadLater();
  return true;
}

}  // namespace pos
