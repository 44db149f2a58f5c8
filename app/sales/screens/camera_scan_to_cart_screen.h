#pragma once
// The camera scan into the active retail cart ("/barcode-scanner"): every
// code the camera recognises is looked up and one unit of its product is
// added with a short sound; the last product stays on screen with plus and
// minus, a counter shows the units this page added, and an unknown code
// offers to create the product. The same code is taken once in a row.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "data/entities/product.h"
#include "sales/screens/till_env.h"

class QLabel;
class QToolButton;

namespace pos {

class AppButton;

// The sheet for a code without a product: "cancel" or "addProduct".
class ScanNotFoundSheet : public QDialog {
  Q_OBJECT
 public:
  ScanNotFoundSheet(const QString& code, QWidget* parent = nullptr);
  bool addChosen() const { return add_; }
  AppButton* addButton() const { return addButton_; }
  AppButton* cancelButton() const { return cancelButton_; }

 private:
  bool add_ = false;
  AppButton* addButton_;
  AppButton* cancelButton_;
};

class CameraScanToCartScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CameraScanToCartScreen(TillEnv env, QWidget* parent = nullptr);
  ~CameraScanToCartScreen() override;

  void onDetect(const QStringList& codes);
  void processCode(const QString& code);
  void changeQuantity(int step);

  const std::optional<Product>& lastProduct() const { return lastProduct_; }
  qint64 lastQuantity() const { return lastQuantity_; }
  qint64 addedCount() const { return addedCount_; }
  const std::optional<QString>& lastCode() const { return lastCode_; }
  BarcodeSource* source() const { return source_.get(); }
  QToolButton* minusButton() const { return minus_; }
  QToolButton* plusButton() const { return plus_; }
  QWidget* productCard() const { return card_; }
  QLabel* addedLabel() const { return added_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showAdded(const Product& product, bool added);
  void refresh();
  void addFound(const QString& code, const Result<std::optional<Product>>& found);
  void showNotFound(const QString& code);
  SaleFlowUi& ui();

  TillEnv env_;
  std::unique_ptr<SaleFlowUi> ui_;
  std::unique_ptr<BarcodeSource> source_;
  std::optional<Product> lastProduct_;
  qint64 lastQuantity_ = 0;
  qint64 addedCount_ = 0;
  std::optional<QString> lastCode_;
  bool busy_ = false;
  QWidget* view_ = nullptr;
  QWidget* card_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* price_ = nullptr;
  QLabel* quantity_ = nullptr;
  QLabel* added_ = nullptr;
  QToolButton* minus_ = nullptr;
  QToolButton* plus_ = nullptr;
};

}  // namespace pos
