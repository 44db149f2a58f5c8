#pragma once
// The price guard dialog: the suspicious amounts, one row each, and either a
// confirm button (for whoever may confirm) or the owner-only note; "Fix"
// always closes it without going on. The rows are painted from the issues as
// they scroll into view: a sheet of many thousand flagged prices opens as fast
// as one.

#include <QDialog>
#include <QList>
#include <functional>

#include "catalog/price_guard.h"

class QAbstractButton;

namespace pos {

class PaintedList;

class PriceGuardDialog : public QDialog {
  Q_OBJECT
 public:
  PriceGuardDialog(const QList<PriceIssue>& issues, bool canConfirm, const PriceGuardTexts& texts,
                   QWidget* parent = nullptr);
  QAbstractButton* confirmButton() const { return confirm_; }  // null when the user may not confirm
  QAbstractButton* fixButton() const { return fix_; }
  // The list of issues; a row's texts are its label (when set), the field with
  // its value, and what it was compared with.
  PaintedList* issueList() const { return list_; }

 private:
  QList<PriceIssue> issues_;
  PaintedList* list_ = nullptr;
  QAbstractButton* confirm_ = nullptr;
  QAbstractButton* fix_ = nullptr;
};

// Opens the dialog window-modal without waiting; answer gets true without
// issues (at once) or when confirmed, false when fixed or closed.
void askPriceGuard(QWidget* parent, const QList<PriceIssue>& issues, bool canConfirm,
                   std::function<void(bool goOn)> answer);

}  // namespace pos
