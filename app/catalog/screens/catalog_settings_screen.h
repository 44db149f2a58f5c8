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

  // The dialogs of the three flows; tests replace them.
  std::function<std::optional<QString>()> askName;
  std::function<std::optional<qint64>()> askColor;
  std::function<std::optional<NewCategoryInput>(const Category&)> askEdit;

  void addFlow();
  void editFlow(const Category& category);
  void deleteFlow(const Category& category);
  // The unit names listed, in order (translated).
  QStringList unitTexts() const;
  QWidget* listArea() const { return list_; }

 private:
  void render();

  CatalogScreenEnv env_;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

// The unit keys the settings screen lists, in order.
const QStringList& catalogUnitKeys();

}  // namespace pos
