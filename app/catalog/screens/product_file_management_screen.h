#pragma once
// "/account/product-file-management": import products from a spreadsheet,
// write the import template, export the catalogue. The dialogs go through
// ProductFileEnv so tests can answer them.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/spreadsheet/product_import_service.h"

class QLabel;
class QPushButton;

namespace pos {

class AppScope;
class GetProductsUseCase;

struct ProductFileEnv {
  std::shared_ptr<ProductImportService> importer;
  // Every product of the store account, newest first.
  std::function<Result<QList<Product>>(const QString& ownerId)> allProducts;
  std::function<std::optional<QString>()> ownerId;
  std::function<bool()> isOwner;
  std::function<void()> refreshProductDependents;
  // File dialogs: none when cancelled.
  std::function<std::optional<QString>()> pickImportFile;
  std::function<std::optional<QString>()> pickTemplateFolder;
  std::function<std::optional<QString>(const QString& suggestedName)> pickExportPath;
  // Dialogs and bars; texts already translated.
  std::function<void(const QString& title, const QString& text)> showMessage;
  std::function<bool(const QString& title, const QString& text)> confirm;
  std::function<bool(const QList<PriceIssue>& issues, bool canConfirm)> priceGuard;
  std::function<void(const QString&)> info;
  std::function<void(const QString&)> error;
  // Runs long work under "Please wait"; the work itself must not touch the UI.
  std::function<void(const std::function<void()>&)> withProgress;
};

// The env of the running program.
ProductFileEnv productFileEnv(AppScope& scope);

class ProductFileManagementScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProductFileManagementScreen(ProductFileEnv env, QWidget* parent = nullptr);

  void importProducts();
  void createTemplate();
  void exportProducts();

  QPushButton* importButton() const { return import_; }
  QPushButton* templateButton() const { return template_; }
  QPushButton* exportButton() const { return export_; }

 private:
  ProductFileEnv env_;
  QPushButton* import_ = nullptr;
  QPushButton* template_ = nullptr;
  QPushButton* export_ = nullptr;
};

void registerProductFileScreen();

}  // namespace pos
