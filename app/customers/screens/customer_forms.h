#pragma once
// The four customer dialogs: add/edit (collects a Customer), the checkout's
// add-customer and the wholesale quick-add (both save through the list
// holder), and the note dialog. Cancel or a tap outside drops what was typed.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>

#include "data/entities/customer.h"

namespace pos {

class CustomersNotifier;

// The answer to "customerNameChanged" at checkout.
enum class CustomerNameChoice { rename, different };

class CustomerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CustomerDialog(std::optional<Customer> customer, QWidget* parent = nullptr);
  // The filled-in customer after "save"; none after cancel.
  const std::optional<Customer>& result() const { return result_; }
  void save();

  QLineEdit* nameField() const { return name_; }
  QLabel* nameError() const { return nameError_; }
  QComboBox* priceLevelBox() const { return level_; }
  QWidget* legalSection() const { return legal_; }
  QLineEdit* field(const QString& key) const;  // "phone", "email", "address", "rc", "nif", "nis", "ai"

 private:
  std::optional<Customer> original_;
  std::optional<Customer> result_;
  QLineEdit *name_, *phone_, *email_, *address_, *rc_, *nif_, *nis_, *ai_;
  QLabel* nameError_;
  QComboBox* level_;
  QWidget* legal_;
};

class CheckoutCustomerDialog : public QDialog {
  Q_OBJECT
 public:
  CheckoutCustomerDialog(CustomersNotifier& customers, QWidget* parent = nullptr);
  // The saved customer's name; none after cancel.
  const std::optional<QString>& result() const { return result_; }
  void save();
  bool busy() const { return busy_; }
  QLineEdit* nameField() const { return name_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* saveButton() const { return saveButton_; }

 private:
  void setError(const std::optional<QString>& text);
  CustomersNotifier& customers_;
  std::optional<QString> result_;
  bool busy_ = false;
  QLineEdit *name_, *phone_, *address_;
  QPlainTextEdit* notes_;
  QLabel* error_;
  QPushButton* saveButton_;
};

class QuickAddCustomerDialog : public QDialog {
  Q_OBJECT
 public:
  QuickAddCustomerDialog(CustomersNotifier& customers, const QString& initialName, QWidget* parent = nullptr);
  bool saved() const { return saved_; }
  void save();
  QLineEdit* nameField() const { return name_; }
  QLabel* errorLabel() const { return error_; }
  QComboBox* priceLevelBox() const { return level_; }

 private:
  void setBusy(bool busy);
  CustomersNotifier& customers_;
  bool saved_ = false;
  bool busy_ = false;
  QLineEdit *name_, *phone_;
  QComboBox* level_;
  QLabel* error_;
  QPushButton *cancel_, *saveButton_;
};

class CustomerNoteDialog : public QDialog {
  Q_OBJECT
 public:
  CustomerNoteDialog(const std::optional<QString>& note, QWidget* parent = nullptr);
  // The trimmed text (possibly empty) after "save"; none after cancel.
  const std::optional<QString>& result() const { return result_; }
  QPlainTextEdit* textField() const { return text_; }
  void save();

 private:
  std::optional<QString> result_;
  QPlainTextEdit* text_;
};

// The three price levels in order, each shown by the text of its name.
void fillPriceLevels(QComboBox* box, PriceLevel selected);
PriceLevel priceLevelAt(const QComboBox* box);
// Trimmed; none when empty.
std::optional<QString> trimmedOrNone(const QString& text);

}  // namespace pos
