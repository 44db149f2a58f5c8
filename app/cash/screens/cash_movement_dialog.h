#pragma once
// The dialog that records or edits one cash movement: a store expense
// (reason required, optional category), an owner draw, or a deposit; for an
// existing movement also its deletion behind a confirmation. It only checks
// the input and hands back a CashMovementResult; it writes nothing.

#include <QDialog>
#include <functional>
#include <optional>

#include "data/entities/expense.h"

class QLabel;

class QScrollArea;

namespace pos {

class AppButton;
class AppTextField;

struct CashMovementResult {
  qint64 amount = 0;
  std::optional<QString> category;
  bool remove = false;  // the movement is to be deleted
  QString kind;
  std::optional<QString> notes;
  bool operator==(const CashMovementResult&) const = default;
};

class CashMovementDialog : public QDialog {
  Q_OBJECT
 public:
  // kind none: the existing movement's kind, else "withdraw".
  CashMovementDialog(const std::optional<QString>& kind, const std::optional<Expense>& existing,
                     QWidget* parent = nullptr);

  const QString& kind() const { return kind_; }
  void setKind(const QString& kind);
  void save();
  // The confirmation, then a delete result when confirmed.
  void askDelete();
  const std::optional<CashMovementResult>& outcome() const { return outcome_; }
  QString errorText() const;

  AppTextField* amountField() const { return amount_; }
  AppTextField* notesField() const { return notes_; }
  AppTextField* categoryField() const { return category_; }
  QWidget* drawSelector() const { return drawRow_; }
  AppButton* saveButton() const { return save_; }
  AppButton* deleteButton() const { return delete_; }
  AppButton* cancelButton() const { return cancel_; }
  AppButton* choiceButton(const QString& value, bool secondRow) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fitWidth();
  QScrollArea* scroll_ = nullptr;
  void refresh();
  void setError(const std::optional<QString>& error);

  QString kind_;
  std::optional<CashMovementResult> outcome_;
  QLabel* title_;
  QList<AppButton*> directionButtons_;
  QList<AppButton*> drawButtons_;
  QWidget* drawRow_;
  QLabel* drawHint_;
  AppTextField* amount_;
  AppTextField* notes_;
  AppTextField* category_;
  QLabel* error_;
  AppButton* delete_ = nullptr;
  AppButton* cancel_;
  AppButton* save_;
};

// Opens the dialog; done gets its result, or none when it closed without one.
CashMovementDialog* showCashMovementDialog(QWidget* context, const std::optional<QString>& kind,
                                           const std::optional<Expense>& existing,
                                           std::function<void(std::optional<CashMovementResult>)> done);

// The trimmed text, none when empty.
std::optional<QString> trimmedOrNull(const QString& text);

}  // namespace pos
