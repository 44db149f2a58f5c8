#pragma once
// The purchase cart ("/purchases/cart"): a delivery is entered by picking,
// searching or scanning products, the supplier, its invoice and notes, the
// amount paid and the method are set, and the purchase is saved.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "catalog/screens/product_picker_panel.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/screens/purchase_screen_env.h"

class QLabel;
class QCompleter;
class QVBoxLayout;
class QHBoxLayout;

namespace pos {

class AppButton;
class AppTextField;
class CartLinesView;
class ProductPickerPanel;
class RoundIconButton;
class SegmentChoice;
class SplitListDetailScroll;
class TillScans;

class PurchaseInvoiceNotesDialog : public QDialog {
  Q_OBJECT
 public:
  PurchaseInvoiceNotesDialog(const QString& invoice, const QString& notes, QWidget* parent = nullptr);
  AppTextField* invoiceField() const { return invoice_; }
  AppTextField* notesField() const { return notes_; }

 private:
  AppTextField* invoice_;
  AppTextField* notes_;
};

// The bar at the bottom: summary, status, method, paid amount and save.
class PurchaseCheckoutBar : public QWidget {
  Q_OBJECT
 public:
  PurchaseCheckoutBar(PurchaseCartNotifier& cart, QWidget* parent = nullptr);
  QLabel* statusLabel() const { return status_; }
  QString statusText() const;
  AppTextField* paidField() const { return paid_; }
  SegmentChoice* methodChoice() const { return method_; }
  AppButton* saveButton() const { return save_; }
  bool isOneRow() const { return oneRow_; }
  // The narrowest width that holds everything on one row with the summary
  // ("Items: … • Total quantity: …") on one line beside the controls.
  int oneRowWidth() const;
  void setSaving(bool saving);
  void follow();

 signals:
  void saveRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange();
  PurchaseCartNotifier& cart_;
  QLabel* summary_;
  QLabel* total_;
  QLabel* status_;
  SegmentChoice* method_;
  AppTextField* paid_;
  AppButton* save_;
  QWidget* summaryBox_;
  bool saving_ = false;
  bool oneRow_ = true;
  bool arranged_ = false;
};

class PurchaseCartScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PurchaseCartScreen(PurchaseScreenEnv env, QWidget* parent = nullptr);
  ~PurchaseCartScreen() override;

  PurchaseCheckoutBar* checkoutBar() const { return bar_; }
  AppButton* clearButton() const { return clear_; }
  bool clearVisible() const;
  AppTextField* supplierField() const { return supplierField_; }
  QWidget* supplierChip() const { return chip_; }
  QLabel* invoiceLine() const { return invoiceLine_; }
  CartLinesView* lines() const { return lines_; }
  ProductPickerPanel* picker() const { return picker_; }
  bool isSplit() const;

  void submit();
  void scan();
  void selectSupplier(const QString& name);
  void addSupplier();
  void editNotes();
  void editLine(const PurchaseCartLine& line);
  // The price guard over the costs not yet approved; answer(true) once approved.
  void checkCosts(const QList<PurchaseCostConfirmations::Pair>& pairs, bool withNames,
                  std::function<void(bool ok)> answer);
  void saveCart();
  // The code is looked up after the ones scanned before it; a product found
  // adds its pack to the cart, else the person is told.
  void addScannedCode(const QString& code);

 private:
  void answerScan(const QString& code, const Result<std::optional<Product>>& found);
  void render();
  void renderSupplier();
  ProductPickerOptions pickerOptions();
  PurchaseScreenEnv env_;
  PurchaseCartNotifier& cart_;
  PurchaseCostConfirmations approved_;
  bool saving_ = false;
  bool typing_ = false;
  SplitListDetailScroll* split_ = nullptr;
  AppButton* clear_ = nullptr;
  QWidget* supplierBox_ = nullptr;
  QHBoxLayout* supplierLayout_ = nullptr;
  AppTextField* supplierField_ = nullptr;
  QCompleter* completer_ = nullptr;
  QWidget* chip_ = nullptr;
  RoundIconButton* notesButton_ = nullptr;
  QLabel* invoiceLine_ = nullptr;
  QWidget* invoiceRow_ = nullptr;
  QWidget* toolbar_ = nullptr;
  CartLinesView* lines_ = nullptr;
  PurchaseCheckoutBar* bar_ = nullptr;
  ProductPickerPanel* picker_ = nullptr;
  // With the till's lookups: the scans in their order, and a save after them.
  std::unique_ptr<TillScans> scans_;
};

}  // namespace pos
