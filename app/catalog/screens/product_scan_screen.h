#pragma once
// The product scan page ("/product-barcode-scanner"): the camera looks codes
// up in the catalog; a known product opens ProductExistsSheet (close, or edit
// it), an unknown code closes the page with the code as its result. Without a
// camera the page says so and scans nothing.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_scan_controller.h"

class QLabel;
class QAbstractButton;

namespace pos {

class ProductExistsSheet : public QDialog {
  Q_OBJECT
 public:
  enum class Choice { none, close, edit };
  ProductExistsSheet(const Product& product, QWidget* parent = nullptr);
  QAbstractButton* closeButton() const { return close_; }
  QAbstractButton* editButton() const { return edit_; }
  Choice choice() const { return choice_; }

 private:
  QAbstractButton* close_;
  QAbstractButton* edit_;
  Choice choice_ = Choice::none;
};

class ProductScanScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProductScanScreen(CatalogScreenEnv env, QWidget* parent = nullptr);
  ~ProductScanScreen() override;

  ProductScanController& controller() { return *controller_; }
  BarcodeSource* source() const { return source_.get(); }
  // The sheet shown now, if any.
  ProductExistsSheet* sheet() const { return sheet_; }
  bool cameraAvailable() const { return source_ && source_->available(); }
  QLabel* noCameraLabel() const { return noCamera_; }

 private:
  void showSheet(const Product& product);

  CatalogScreenEnv env_;
  std::unique_ptr<BarcodeSource> source_;
  std::unique_ptr<ProductScanController> controller_;
  QPointer<ProductExistsSheet> sheet_;
  QLabel* noCamera_ = nullptr;
};

}  // namespace pos
