#pragma once
// The app-wide list of the store's categories that screens watch. Every
// operation but loadLater returns when done; changed() follows each new
// state. UI thread only.

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/category_repository.h"

namespace pos {

class ReadWorker;

struct CategoryListState {
  QList<Category> categories;
  bool isLoading = false;
  std::optional<QString> error;

  // A given error replaces the old one, clearError drops it, else it stays.
  CategoryListState copyWith(std::optional<QList<Category>> categories = std::nullopt,
                             std::optional<bool> isLoading = std::nullopt, std::optional<QString> error = std::nullopt,
                             bool clearError = false) const;
  bool operator==(const CategoryListState&) const = default;
};

class CategoryListNotifier : public QObject {
  Q_OBJECT
 public:
  // `ownerId` answers the signed-in store account id, none while nobody is signed in.
  CategoryListNotifier(std::shared_ptr<CategoryRepositoryImpl> repository,
                       std::function<std::optional<QString>()> ownerId, QObject* parent = nullptr);

  const CategoryListState& state() const { return state_; }

  // Set: the pages' own reloads read on it and answer later.
  void setReads(std::shared_ptr<ReadWorker> reads) { reads_ = std::move(reads); }

  // The 100 newest categories of the store, read in place.
  void load();
  // The same, read on the read worker when there is one: a page's reload at
  // each visit. The categories shown stay until the answer.
  void loadLater();
  bool createCategory(const Category& category);
  bool updateCategory(const Category& category);
  // Drops the category from the list without a reload.
  bool deleteCategory(qint64 id);

  static inline const QString kNotAuthenticated = QStringLiteral("User is not authenticated.");

 signals:
  void changed();

 private:
  void setState(CategoryListState state);

  std::shared_ptr<CategoryRepositoryImpl> repository_;
  std::function<std::optional<QString>()> ownerId_;
  std::shared_ptr<ReadWorker> reads_;
  int request_ = 0;  // the latest load; an older answer is dropped
  bool laterPending_ = false;
  CategoryListState state_;
};

}  // namespace pos
