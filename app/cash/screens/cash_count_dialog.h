#pragma once
// The dialog in which the drawer is counted: one amount, or the number of
// each note and coin with their total. Closes with the amount, with -1 for
// "skip" (only when skipping is allowed) or with nothing for "cancel"; a tap
// outside does not close it. Opened without waiting. With a recorder, a saved
// amount is recorded first: the dialog stays open showing "cashCalculating"
// (nothing can be pressed) and closes with the amount once it is recorded.

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace pos {

class AppButton;
class AppTextField;

class CashCountDialog : public QDialog {
  Q_OBJECT
 public:
  // title none: "cashCountTitle".
  CashCountDialog(const std::optional<QString>& title, bool allowSkip, QWidget* parent = nullptr);

  // The amount of the mode shown: the counted field's number, or the
  // denominations' total (never none unless it does not fit in 64 bits).
  std::optional<qint64> amount() const;
  bool denominationMode() const { return denominations_; }
  void setDenominationMode(bool on);
  // Closes with the amount when there is one and it is not negative (after
  // the recorder finished, when there is one).
  void submit();
  using Recorder = std::function<void(qint64 amount, std::function<void()> finished)>;
  void setRecorder(Recorder record) { record_ = std::move(record); }
  bool isCalculating() const { return calculating_; }
  QLabel* calculatingLabel() const { return calculatingLabel_; }
  // Escape and cancel do nothing while an amount is being recorded.
  void reject() override;
  // What the dialog closed with: an amount, -1 (skip) or none (cancel).
  const std::optional<qint64>& outcome() const { return outcome_; }

  AppTextField* countedField() const { return counted_; }
  const QList<AppTextField*>& denominationFields() const { return fields_; }
  QLabel* totalLabel() const { return total_; }
  AppButton* saveButton() const { return save_; }
  AppButton* skipButton() const { return skip_; }
  AppButton* cancelButton() const { return cancel_; }
  AppButton* modeButton() const { return mode_; }

 private:
  void refresh();
  void closeWith(std::optional<qint64> outcome);
  void setCalculating(bool on);

  bool denominations_ = false;
  bool calculating_ = false;
  Recorder record_;
  QLabel* calculatingLabel_ = nullptr;
  std::optional<qint64> outcome_;
  QStackedWidget* pages_;
  AppTextField* counted_;
  QList<AppTextField*> fields_;
  QLabel* total_;
  AppButton* mode_;
  AppButton* skip_ = nullptr;
  AppButton* cancel_;
  AppButton* save_;
};

// Opens the dialog over context's window; done gets what it closed with.
CashCountDialog* showCashCountDialog(QWidget* context, const std::optional<QString>& title, bool allowSkip,
                                     std::function<void(std::optional<qint64>)> done,
                                     CashCountDialog::Recorder record = {});

}  // namespace pos
