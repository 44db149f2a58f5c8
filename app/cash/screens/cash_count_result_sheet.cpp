/*
 * Builds a fixed-width dialog for one finished count and opens it without blocking. The
 * constructor reads the count and the breakdown once, while it lays out the sheet from top to
 * bottom, so later changes to either do not reach an open sheet. Amount lines go through one
 * helper that also records their labels, which keeps the label list in the order shown. Placement
 * waits until the sheet is shown, and closing it both frees it and runs the caller's callback.
 */
#include "cash/screens/cash_count_result_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "cash/cash_amounts.h"
#include "cash/screens/cash_screen_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
constexpr int kSheetWidth = 460;
}

CashCountResultSheet::CashCountResultSheet(const CashCount& count, bool showBreakdown,
                                           const std::optional<ExpectedCashBreakdown>& breakdown, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("cashCountResultSheet"));
  setModal(true);
  setWindowTitle(translate(QStringLiteral("cashCountResult")));
  setFixedWidth(kSheetWidth);
  auto* col = new QVBoxLayout(this);
  col->setSpacing(10);
  auto* handle = new RoundedBox(activeTheme().scheme.outline, 2, QColor(), this);
  handle->setFixedSize(36, 4);
  col->addWidget(handle, 0, Qt::AlignHCenter);

  // The kind completes a translation key, so a new kind needs its own text: "login" looks up
  // "cashCountKind_login". The actor and the automatic mark are added only when present, so the
  // bullets join one to three parts.
  QStringList head{translate(QStringLiteral("cashCountKind_") + count.kind)};
  const QString who = cashActorLabel(count.actor);
  if (!who.isEmpty()) head << who;
  if (count.isAuto) head << translate(QStringLiteral("cashAuto"));
  title_ = cashLabel(head.join(QStringLiteral(" • ")), this, 800);
  title_->setObjectName(QStringLiteral("cashResultTitle"));
  title_->setProperty("role", "title");
  col->addWidget(title_);

  // The rows layout joins the column before the first addRow call, because addRow appends to
  // rows_. Its place here keeps the amounts between the title and the difference box.
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  col->addLayout(rows_);
  addRow(translate(QStringLiteral("cashCounted")), count.counted, true);
  // The two inputs give three forms. Without showBreakdown only the counted amount appears; with
  // it but no breakdown the expected amount follows directly; with both, the terms stand between
  // two dividers.
  if (showBreakdown) {
    if (breakdown) {
      rows_->addWidget(makeDivider(this));
      // With no earlier count the opening amount is 0, so the terms start from an empty drawer.
      addRow(translate(QStringLiteral("cashOpening")), breakdown->lastCount ? breakdown->lastCount->counted : 0, false);
      addRow(QStringLiteral("+ ") + translate(QStringLiteral("cashSales")), breakdown->cashSales, false);
      addRow(QStringLiteral("+ ") + translate(QStringLiteral("cashCustomerPayments")), breakdown->customerPayments,
             false);
      addRow(QStringLiteral("+ ") + translate(QStringLiteral("cashDeposit")), breakdown->deposits, false);
      addRow(QStringLiteral("− ") + translate(QStringLiteral("cashSupplierPayments")), breakdown->supplierPayments,
             false);
      addRow(QStringLiteral("− ") + translate(QStringLiteral("cashWithdraw")), breakdown->withdrawals, false);
      // Refunds get a row only when they are not zero. A full breakdown therefore has eight labels
      // without refunds and nine with them; dividers add none.
      if (breakdown->saleRefunds != 0)
        addRow(QStringLiteral("− ") + translate(QStringLiteral("cashSaleRefunds")), breakdown->saleRefunds, false);
      rows_->addWidget(makeDivider(this));
    }
    // The total comes from the count itself and is not summed from the rows above.
    addRow(translate(QStringLiteral("cashExpected")), count.expected, true);
  }

  const QColor c = cashCountColor(count);
  auto* box = new RoundedBox(withOpacity(c, 0.12), 12, QColor(), this);
  auto* boxLayout = new QHBoxLayout(box);
  difference_ = cashLabel(cashCountVerdictText(count), box, 800);
  difference_->setObjectName(QStringLiteral("cashResultDifference"));
  difference_->setAlignment(Qt::AlignCenter);
  // The verdict colour is set in the palette and again as a style sheet, because a style sheet
  // colour takes precedence over the palette when Qt draws the label.
  QPalette p = difference_->palette();
  p.setColor(QPalette::WindowText, c);
  difference_->setPalette(p);
  difference_->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
  boxLayout->addWidget(difference_);
  col->addWidget(box);

  auto* close = AppButton::outlined(translate(QStringLiteral("close")), this);
  close->setObjectName(QStringLiteral("cashResultClose"));
  close->setMinimumHeight(40);
  connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
  col->addWidget(close);
}

// Adds one line to rows_ and its label to labels_. A bold line uses the heavier weight and a font
// 1.15 times as large, and the amount takes the label's enlarged font so both stay the same size.
void CashCountResultSheet::addRow(const QString& label, qint64 amount, bool bold) {
  auto* row = new QHBoxLayout;
  auto* l = cashLabel(label, this, bold ? 800 : 400);
  auto* v = cashLabel(formatMoney(amount), this, bold ? 800 : 400);
  v->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  if (bold) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    l->setFont(f);
    v->setFont(f);
  }
  row->addWidget(l, 1);
  row->addWidget(v);
  rows_->addLayout(row);
  labels_ << label;
}

QString CashCountResultSheet::titleText() const { return title_->text(); }
QStringList CashCountResultSheet::rowLabels() const { return labels_; }

void CashCountResultSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Sits at the bottom of the window, as a sheet does.
  if (QWidget* w = parentWidget()) {
    // Window geometry is in screen coordinates, as move() expects for a dialog. For a window at
    // 0,0 of 1000 by 800 and a sheet 400 high, x is 499 - 230 = 269 and y is 799 - 400 - 8 = 391.
    const QRect area = w->window()->geometry();
    move(area.center().x() - width() / 2, area.bottom() - height() - 8);
  }
}

// The returned pointer is valid only until the sheet closes, because the dialog deletes itself
// then. Without a context the sheet is placed over feedbackRoot().
CashCountResultSheet* showCashCountResultSheet(QWidget* context, const CashCount& count, bool showBreakdown,
                                               const std::optional<ExpectedCashBreakdown>& breakdown,
                                               std::function<void()> onClosed) {
  QWidget* over = context ? context->window() : feedbackRoot();
  auto* sheet = new CashCountResultSheet(count, showBreakdown, breakdown, over);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // finished covers both accept and reject, so Escape runs the callback as the close button does.
  // Qt does not emit it when the dialog is destroyed while open, so onClosed does not run if the
  // parent goes away first.
  QObject::connect(sheet, &QDialog::finished, sheet, [onClosed] {
    if (onClosed) onClosed();
  });
  sheet->open();
  return sheet;
}

}  // namespace pos
