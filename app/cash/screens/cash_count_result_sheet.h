#pragma once
// The sheet that shows one count: the counted amount, for the owner the
// expected cash (with its terms when a breakdown is given), and the
// difference in its colour. Shown after every count and when a count is
// tapped in the drawer. Opened without waiting; closing it calls onClosed.

#include <QDialog>
#include <functional>
#include <optional>

#include "cash/cash_count_repository.h"

class QLabel;

namespace pos {

class CashCountResultSheet : public QDialog {
  Q_OBJECT
 public:
  CashCountResultSheet(const CashCount& count, bool showBreakdown,
                       const std::optional<ExpectedCashBreakdown>& breakdown, QWidget* parent = nullptr);
  QString titleText() const;
  // The labels of the rows, in order (tests).
  QStringList rowLabels() const;
  QLabel* differenceLabel() const { return difference_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void addRow(const QString& label, qint64 amount, bool bold);
  QLabel* title_;
  QLabel* difference_;
  QStringList labels_;
  class QVBoxLayout* rows_;
};

CashCountResultSheet* showCashCountResultSheet(QWidget* context, const CashCount& count, bool showBreakdown,
                                               const std::optional<ExpectedCashBreakdown>& breakdown,
                                               std::function<void()> onClosed = {});

}  // namespace pos
