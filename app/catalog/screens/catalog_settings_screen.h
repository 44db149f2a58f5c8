#pragma once
// The catalog settings page ("/account/catalog-settings"): the store's
// categories with add, edit and delete, and the units the catalog offers.

#include <QWidget>
#include <functional>
#include <optional>

#include "catalog/screens/catalog_scope.h"
#include "data/entities/category.h"

class QPushButton;
class QVBoxLayout;

namespace pos {

class CatalogSettingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CatalogSettingsScreen(CatalogScreenEnv env, QWidget* parent = nullptr);

  // The dialogs of the flows: each opens and hands its answer (none when
  // dismissed) to the continuation once it closes. Tests replace them.
  template <typename T>
  using Answer = std::function<void(const std::optional<T>&)>;
  std::function<void(Answer<QString>)> askName;
  std::function<void(Answer<qint64>)> askColor;
  std::function<void(const Category&, Answer<NewCategoryInput>)> askEdit;

  void addFlow();
  void editFlow(const Category& category);
  void deleteFlow(const Category& category);
  // The unit names listed, in order (translated).
  QStringList unitTexts() const;
  QWidget* listArea() const { return list_; }

 private:
  void addCategory(const QString& name, const std::optional<qint64>& chosen);
  void updateCategory(const Category& category, const NewCategoryInput& input);
  void render();

  CatalogScreenEnv env_;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

// The unit keys the settings screen lists, in order.
const QStringList& catalogUnitKeys();

}  // namespace pos
