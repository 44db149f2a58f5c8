#include "catalog/category_list_notifier.h"

#include "data/platform/log.h"

namespace pos {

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

void CategoryListNotifier::load() {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) {
    setState(state_.copyWith(std::nullopt, false, kNotAuthenticated));
    return;
  }
  setState(state_.copyWith(std::nullopt, true, std::nullopt, true));
  ListQuery query;
  query.ownerId = *owner;
  query.limit = 100;
  const auto result = ListCategoriesUseCase(repository_).call(query);
  if (result.isFailure()) {
    logError(QStringLiteral("Categories: ") + result.error().toString());
    setState(state_.copyWith(std::nullopt, false, result.error().toString()));
    return;
  }
  setState(state_.copyWith(result.data(), false, std::nullopt, true));
}

bool CategoryListNotifier::createCategory(const Category& category) {
  const auto owner = ownerId_ ? ownerId_() : std::nullopt;
  if (!owner) {
    setState(state_.copyWith(std::nullopt, std::nullopt, kNotAuthenticated));
    return false;
  }
  Category c = category;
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
  setState(state_.copyWith(rest, std::nullopt, std::nullopt, true));
  return true;
}

}  // namespace pos
