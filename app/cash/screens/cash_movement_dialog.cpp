/*
 * Asks for the amount, notes and category of one cash movement, new or existing, and hands the
 * answer to a callback without storing anything itself. The choice buttons set kind_ through
 * setKind(), and refresh() then fits the titles, hints and fields to it. Saving or a confirmed
 * delete fills outcome_ and accepts the dialog, while a cancel leaves it unset.
 * showCashMovementDialog() passes the outcome on once the dialog has finished.
 */
#include "cash/screens/cash_movement_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <QVBoxLayout>

#include "cash/cash_amounts.h"
#include "cash/screens/cash_screen_parts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
// The values the choice buttons give to setKind(), which also leave in the result. The drawer page
// writes "withdraw" and "deposit" out as plain strings, so both places must stay the same.
const QString kWithdraw = QStringLiteral("withdraw");
const QString kOwnerDraw = QStringLiteral("ownerDraw");
const QString kDeposit = QStringLiteral("deposit");
}  // namespace

// Text of spaces only becomes nullopt, and "  rent " becomes "rent", so an optional field is
// either absent or has real content.
std::optional<QString> trimmedOrNull(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

CashMovementDialog::CashMovementDialog(const std::optional<QString>& kind, const std::optional<Expense>& existing,
                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("cashMovementDialog"));
  setModal(true);
  // A kind that was asked for wins over the one of the existing movement; with neither, the dialog
  // starts as a withdrawal.
  kind_ = kind.value_or(existing ? existing->kind : kWithdraw);
  setFixedWidth(kCashDialogWidth);
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setSpacing(10);
  title_ = cashLabel(QString(), body, 700);
  title_->setProperty("role", "title");
  col->addWidget(title_);

  auto* dirRow = new QHBoxLayout;
  // This row knows only two directions. An owner draw is a withdrawal too, so it marks the
  // withdraw button. Pressing that button sets the kind to "withdraw", even when an owner draw was
  // chosen before.
  directionButtons_ = addChoiceButtons(
      dirRow,
      {{kWithdraw, translate(QStringLiteral("cashWithdraw"))}, {kDeposit, translate(QStringLiteral("cashDeposit"))}},
      kind_ == kDeposit ? kDeposit : kWithdraw, [this](const QString& v) { setKind(v); }, body);
  col->addLayout(dirRow);

  drawRow_ = new QWidget(body);
  auto* drawCol = new QVBoxLayout(drawRow_);
  drawCol->setContentsMargins(0, 0, 0, 0);
  auto* drawButtons = new QHBoxLayout;
  // Splits withdrawals into store expenses and owner draws. With a deposit none of these values
  // matches, and refresh() hides the whole row.
  drawButtons_ = addChoiceButtons(
      drawButtons,
      {{kWithdraw, translate(QStringLiteral("cashStoreExpense"))},
       {kOwnerDraw, translate(QStringLiteral("cashOwnerDraw"))}},
      kind_, [this](const QString& v) { setKind(v); }, drawRow_);
  drawCol->addLayout(drawButtons);
  drawHint_ = cashLabel(QString(), drawRow_, 400, QStringLiteral("muted"));
  drawCol->addWidget(drawHint_);
  col->addWidget(drawRow_);

  AppTextFieldOptions a;
  a.label = translate(QStringLiteral("amount"));
  a.digitsOnly = true;
  a.autofocus = true;
  a.textDirection = Qt::LeftToRight;
  a.text = existing ? QString::number(existing->amount) : QString();
  amount_ = new AppTextField(a, body);
  amount_->setObjectName(QStringLiteral("cashMovementAmount"));
  // The amount is centred and enlarged, so a font of 10 points becomes 14.
  if (QLineEdit* e = amount_->lineEdit()) {
    e->setAlignment(Qt::AlignCenter);
    QFont f = e->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    e->setFont(f);
  }
  col->addWidget(amount_);
  AppTextFieldOptions n;
  n.label = translate(QStringLiteral("notes"));
  n.text = existing ? existing->notes.value_or(QString()) : QString();
  notes_ = new AppTextField(n, body);
  notes_->setObjectName(QStringLiteral("cashMovementNotes"));
  col->addWidget(notes_);
  AppTextFieldOptions c;
  c.label = translate(QStringLiteral("category"));
  c.text = existing ? existing->category.value_or(QString()) : QString();
  category_ = new AppTextField(c, body);
  category_->setObjectName(QStringLiteral("cashMovementCategory"));
  col->addWidget(category_);
  error_ = cashLabel(QString(), body, 700, QStringLiteral("error"));
  error_->setObjectName(QStringLiteral("cashMovementError"));
  error_->hide();
  col->addWidget(error_);
  col->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout;
  // Only a movement that exists can be deleted, so for a new one the button is not made.
  if (existing) {
    delete_ = AppButton::outlined(translate(QStringLiteral("delete")), this);
    delete_->setObjectName(QStringLiteral("cashMovementDelete"));
    delete_->setBorderColor(Qt::transparent);
    delete_->setTextColor(activeTheme().scheme.error);
    actions->addWidget(delete_);
    connect(delete_, &QAbstractButton::clicked, this, &CashMovementDialog::askDelete);
  }
  actions->addStretch(1);
  cancel_ = AppButton::outlined(translate(QStringLiteral("cancel")), this);
  cancel_->setObjectName(QStringLiteral("cashMovementCancel"));
  cancel_->setBorderColor(Qt::transparent);
  save_ = new AppButton(translate(QStringLiteral("save")), this);
  save_->setObjectName(QStringLiteral("cashMovementSave"));
  save_->setMinimumHeight(40);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  outer->addLayout(actions);
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(save_, &QAbstractButton::clicked, this, &CashMovementDialog::save);
  // Enter in the amount field does the same as the save button, with the same checks.
  connect(amount_, &AppTextField::submitted, this, &CashMovementDialog::save);
  // A message about what was wrong goes once the person changes it.
  for (AppTextField* f : {amount_, notes_})
    connect(f, &AppTextField::textChanged, this, [this] { setError(std::nullopt); });
  scroll_ = scroll;
  resize(kCashDialogWidth, 520);
  // Comes last, as it sets texts and visibility on the widgets made above.
  refresh();
}

void CashMovementDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  fitWidth();
}

// The choices keep their whole labels ("Retrait du propriétaire"): the
// dialog takes the width they need once styled, with room for a vertical
// scroll bar, rather than cutting the fields under a sideways scroll bar.
void CashMovementDialog::fitWidth() {
  QWidget* body = scroll_ ? scroll_->widget() : nullptr;
  if (!body) return;
  const QMargins m = layout()->contentsMargins();
  const int bodyWidth = std::max(body->sizeHint().width(), body->minimumSizeHint().width());
  // Adds all that lies between the body and the dialog's edge. A body of 480 with margins of 11 on
  // each side, no frame and a scroll bar of 16 needs 518.
  const int needed = bodyWidth + m.left() + m.right() + 2 * scroll_->frameWidth() +
                     std::max(scroll_->verticalScrollBar()->sizeHint().width(),
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_));
  // The usual width is the lower limit, so the dialog only ever grows beyond it for long labels.
  const int w = std::max(kCashDialogWidth, needed);
  if (w != width()) setFixedWidth(w);
}

// The row has to be named because "withdraw" is a value in both of them. Gives nullptr when the
// row has no such value.
AppButton* CashMovementDialog::choiceButton(const QString& value, bool secondRow) const {
  for (AppButton* b : secondRow ? drawButtons_ : directionButtons_) {
    if (b->property("choice").toString() == value) return b;
  }
  return nullptr;
}

void CashMovementDialog::setKind(const QString& kind) {
  kind_ = kind;
  // An old message may not apply to the new kind: a missing reason, for one, matters only for
  // "withdraw".
  setError(std::nullopt);
  refresh();
}

void CashMovementDialog::refresh() {
  const bool deposit = kind_ == kDeposit;
  title_->setText(translate(deposit ? QStringLiteral("cashDeposit") : QStringLiteral("cashWithdraw")));
  setWindowTitle(title_->text());
  markChosen(directionButtons_, deposit ? kDeposit : kWithdraw);
  markChosen(drawButtons_, kind_);
  drawRow_->setVisible(!deposit);
  drawHint_->setText(
      translate(kind_ == kWithdraw ? QStringLiteral("cashStoreExpenseHint") : QStringLiteral("cashOwnerDrawHint")));
  // For a store expense the notes are the required reason, so the field is renamed to say so.
  if (QLabel* l = notes_->labelWidget())
    l->setText(translate(kind_ == kWithdraw ? QStringLiteral("cashReason") : QStringLiteral("notes")));
  // Hiding the field keeps its text, so it is back when the person returns to a store expense;
  // save() leaves it out for the other kinds.
  category_->setVisible(kind_ == kWithdraw);
}

void CashMovementDialog::setError(const std::optional<QString>& error) {
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value());
}

// isVisible() is also false while the dialog itself is not on screen, so an error is reported only
// when it can be seen.
QString CashMovementDialog::errorText() const { return error_->isVisible() ? error_->text() : QString(); }

// Stops at the first problem, amount before reason, so one message shows at a time and the dialog
// stays open with what was typed.
void CashMovementDialog::save() {
  const auto amount = parseCashAmount(amount_->text());
  // Text that cannot be read as an amount and zero get the same message.
  if (!amount || *amount < 1) {
    setError(translate(QStringLiteral("invalidAmount")));
    return;
  }
  if (kind_ == kWithdraw && notes_->text().trimmed().isEmpty()) {
    setError(translate(QStringLiteral("cashReasonRequired")));
    return;
  }
  // An owner draw of 500 with blank notes gives 500, no category, no removal, "ownerDraw" and no
  // notes, whatever the hidden category field still holds.
  outcome_ = CashMovementResult{*amount, kind_ == kWithdraw ? trimmedOrNull(category_->text()) : std::nullopt, false,
                                kind_, trimmedOrNull(notes_->text())};
  accept();
}

// Asks for confirmation first; cancelling there closes only the question and leaves this dialog as
// it was.
void CashMovementDialog::askDelete() {
  QPointer<CashMovementDialog> self(this);
  AppDialogOptions o;
  o.message = translate(QStringLiteral("cashDeleteConfirm"));
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.firstAction = [](AppDialog* d) { d->closeWith(false); };
  o.secondLabel = translate(QStringLiteral("delete"));
  // The question is closed first, and this dialog may be gone by then, hence the guarded pointer.
  o.secondAction = [self](AppDialog* d) {
    d->closeWith(true);
    if (!self) return;
    // The removal flag is what counts here; the drawer page looks at it first and then uses only
    // the id of the existing movement, so the amount of 0 is not stored.
    self->outcome_ = CashMovementResult{0, std::nullopt, true, self->kind_, std::nullopt};
    self->accept();
  };
  openAppDialog(o);
}

// Does not block: open() returns at once and done runs later, with no result after a cancel. The
// returned dialog deletes itself on closing, so the pointer must not be kept beyond that.
CashMovementDialog* showCashMovementDialog(QWidget* context, const std::optional<QString>& kind,
                                           const std::optional<Expense>& existing,
                                           std::function<void(std::optional<CashMovementResult>)> done) {
  QWidget* over = context ? context->window() : feedbackRoot();
  auto* dialog = new CashMovementDialog(kind, existing, over);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The outcome is read while finished is being sent, when the dialog still exists.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done] {
    if (done) done(dialog->outcome());
  });
  dialog->open();
  return dialog;
}

}  // namespace pos
