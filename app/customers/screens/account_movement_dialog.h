#pragma once
// The dialog that records a new take (debit) or give (credit), and the page
// that edits, deletes or shares one movement.

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "customers/screens/customer_screen_env.h"
#include "data/entities/account_movement.h"

namespace pos {

class AccountMovementDialog : public QDialog {
  Q_OBJECT
 public:
  AccountMovementDialog(CustomerScreenEnv env, qint64 customerId, const QString& type, const QString& customerName,
                        QWidget* parent = nullptr);
  // saveMovementDialog: ignored while busy.
  void save();
  void reject() override;  // refused while busy

  QLineEdit* amountField() const { return amount_; }
  QPlainTextEdit* notesField() const { return notes_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void setBusy(bool busy);
  CustomerScreenEnv env_;
  qint64 customerId_;
  QString type_;
  bool busy_ = false;
  QLineEdit* amount_;
  QPlainTextEdit* notes_;
  QLabel* error_;
  QPushButton *cancel_, *save_;
};

class EditMovementScreen : public QWidget {
  Q_OBJECT
 public:
  EditMovementScreen(CustomerScreenEnv env, AccountMovement movement, Customer customer, QWidget* parent = nullptr);

  bool saleLinked() const { return movement_.transactionId.has_value(); }
  const QDateTime& chosenDateTime() const { return chosen_; }
  void setChosenDateTime(const QDateTime& when);
  // The actions of the bottom bar.
  void saveMovementEdit();
  void deleteMovementAction();
  void shareMovementAction();
  // The day, then the time; each dialog answers later.
  void pickMovementDate();

  QLineEdit* amountField() const { return amount_; }
  QPlainTextEdit* notesField() const { return notes_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* saveButton() const { return save_; }

 signals:
  // The page is done (saved or deleted); the caller closes it.
  void finished(bool changed);

 private:
  void pickMovementTime(const QDate& day);
  void syncEnabled();
  CustomerScreenEnv env_;
  AccountMovement movement_;
  Customer customer_;
  QDateTime chosen_;
  QLineEdit* amount_;
  QLineEdit* date_;
  QPlainTextEdit* notes_;
  QPushButton *delete_, *share_, *save_;
};

// The integer of a trimmed text; none for anything else (too long included).
std::optional<qint64> parseAmountText(const QString& text);
// "d MMMM yyyy - HH:mm" in the interface language.
QString movementEditorDateText(const QDateTime& when);

}  // namespace pos
