#pragma once
// The quantity and unit-price dialog of one line of a retail cart, a
// wholesale invoice or the purchase cart. It parses what is typed, shows the
// line total and a stock warning, and closes only when the caller's confirm
// action agrees (a price refused by the price guard keeps it open). While the
// line total, or a figure of the caller's document with this line, is past
// 64 bits (a barcode scanned into the quantity), the total reads
// "valueTooLarge" and Confirm stays disabled.

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pos {

class AppButton;

struct LineEditOptions {
  QString title;
  std::optional<QString> subtitle;
  qint64 quantity = 1;
  qint64 price = 0;
  qint64 step = 1;
  std::optional<QString> stepLabel;
  QString quantityLabel;
  QString priceLabel;
  std::optional<qint64> availableStock;
  bool priceEditable = true;
  std::function<std::optional<QString>(qint64 quantity)> quantityHint;
  std::function<std::optional<QString>(qint64 price)> priceHint;
  // Whether the document's figures (its total with this line) still fit in
  // 64 bits; none: only the line total is checked.
  std::function<bool(qint64 quantity, qint64 price)> figuresFit;
  // Does the change, possibly after a question of its own; done(true)
  // closes the dialog, done(false) keeps it open for another try.
  std::function<void(qint64 quantity, qint64 price, std::function<void(bool ok)> done)> confirm;
  std::function<void()> remove;
};

class LineEditDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LineEditDialog(LineEditOptions options, QWidget* parent = nullptr);

  // None when not a whole number or below 1 (quantity) / below 0 (price).
  std::optional<qint64> parsedQuantity() const;
  std::optional<qint64> parsedPrice() const;
  // A whole quantity and price whose line total or document figures leave
  // 64 bits (or digits longer than 64 bits hold).
  bool tooLarge() const;

  QLineEdit* quantityField() const { return quantity_; }
  QLineEdit* priceField() const { return price_; }
  AppButton* confirmButton() const { return confirm_; }
  AppButton* removeButton() const { return remove_; }
  AppButton* cancelButton() const { return cancel_; }
  QAbstractButton* minusButton() const { return minus_; }
  QAbstractButton* plusButton() const { return plus_; }
  QLabel* stockWarning() const { return warning_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* quantityError() const { return quantityError_; }
  QLabel* quantityHint() const { return quantityHint_; }
  bool submitting() const { return submitting_; }

  void step(int direction);
  void submit();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  // The form's own height, as far as the window allows.
  void fitToForm();
  LineEditOptions options_;
  QWidget* form_ = nullptr;
  QLayout* buttons_ = nullptr;
  QLineEdit* quantity_ = nullptr;
  QLineEdit* price_ = nullptr;
  QLabel* quantityError_ = nullptr;
  QLabel* priceError_ = nullptr;
  QLabel* quantityHint_ = nullptr;
  QLabel* priceHint_ = nullptr;
  QLabel* warning_ = nullptr;
  QLabel* total_ = nullptr;
  QAbstractButton* minus_ = nullptr;
  QAbstractButton* plus_ = nullptr;
  AppButton* confirm_ = nullptr;
  AppButton* remove_ = nullptr;
  AppButton* cancel_ = nullptr;
  bool submitting_ = false;
};

}  // namespace pos
