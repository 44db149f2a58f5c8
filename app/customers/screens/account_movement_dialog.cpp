/*
 * Holds two editors for a customer's account movements: a small dialog that adds one, and a page
 * that changes, deletes or shares an existing one. Both read the amount with parseAmountText and
 * write through env_.account, whose state().error gives the text shown when a write fails. The
 * dialog guards itself with its own busy_ flag, while the page follows the account's busy state
 * through the changed signal and syncEnabled(). In the page, chosen_ holds the movement's time;
 * setChosenDateTime() sets it together with the date field, and the day and time dialogs change it
 * only after both are accepted.
 */
#include "customers/screens/account_movement_dialog.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "customers/customer_account_notifier.h"
#include "customers/screens/customer_view_parts.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// A number with spaces around it, such as " 250 ", gives 250, while a blank text, "12a" or
// 9223372036854775808 (one above the 64-bit limit) gives none. A minus sign is read too, so "-5"
// gives -5; callers that need a positive amount have to test for it.
std::optional<qint64> parseAmountText(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok);  // refuses what does not fit in 64 bits
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

QString movementEditorDateText(const QDateTime& when) {
  return formatDatePattern(QStringLiteral("d MMMM yyyy - HH:mm"), when);
}

namespace {
// Any type other than "debit" counts as a give, here and in movementColour, so the word and the
// colour agree even for an unexpected type.
QString movementLabel(const QString& type) {
  return translate(type == QLatin1String("debit") ? QStringLiteral("take") : QStringLiteral("give"));
}
QColor movementColour(const QString& type) {
  return type == QLatin1String("debit") ? activeTheme().scheme.error : activeTheme().scheme.success;
}
}  // namespace

// ---- AccountMovementDialog ----

AccountMovementDialog::AccountMovementDialog(CustomerScreenEnv env, qint64 customerId, const QString& type,
                                             const QString& customerName, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), customerId_(customerId), type_(type) {
  QString title = movementLabel(type);
  if (!customerName.trimmed().isEmpty()) title += QStringLiteral(" — ") + customerName.trimmed();
  setWindowTitle(title);
  setFixedWidth(360);
  auto* outer = new QVBoxLayout(this);
  auto* heading = new QLabel(title, this);
  heading->setStyleSheet(
      QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(movementColour(type).name()));
  outer->addWidget(heading);
  auto* form = new QFormLayout;
  amount_ = new QLineEdit(this);
  // The pattern lets an empty field through, so Return on an empty field still reaches save() and
  // shows the error. It sets no limit on length either; numbers too large for 64 bits are caught
  // by parseAmountText.
  amount_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), amount_));
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  form->addRow(translate(QStringLiteral("amount")), amount_);
  notes_ = new QPlainTextEdit(this);
  // Room for two lines of text plus 12 pixels for the edges: with a line spacing of 17 the field
  // is at most 46 pixels high, and longer notes scroll.
  notes_->setMaximumHeight(notes_->fontMetrics().lineSpacing() * 2 + 12);
  form->addRow(translate(QStringLiteral("notes")), notes_);
  outer->addLayout(form);
  error_ = new QLabel(this);
  error_->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(activeTheme().scheme.error.name()));
  error_->hide();
  outer->addWidget(error_);
  auto* row = new QHBoxLayout;
  cancel_ = new QPushButton(translate(QStringLiteral("cancel")), this);
  save_ = new QPushButton(translate(QStringLiteral("save")), this);
  save_->setDefault(true);
  row->addStretch();
  row->addWidget(cancel_);
  row->addWidget(save_);
  outer->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // Closes with 0, the value of QDialog::Rejected; save() closes with 1, the value of
    // QDialog::Accepted.
    if (!busy_) done(0);
  });
  connect(save_, &QPushButton::clicked, this, &AccountMovementDialog::save);
  connect(amount_, &QLineEdit::returnPressed, this, &AccountMovementDialog::save);
  amount_->setFocus();
}

// Locks both buttons and shows "…" on the save button while the write runs. The amount and notes
// fields stay enabled, so save() and reject() test busy_ themselves instead of relying on the
// buttons.
void AccountMovementDialog::setBusy(bool busy) {
  busy_ = busy;
  cancel_->setEnabled(!busy);
  save_->setEnabled(!busy);
  save_->setText(busy ? QStringLiteral("…") : translate(QStringLiteral("save")));
}

// Escape and the window's close button both end up here in QDialog, so refusing while busy keeps
// the window open until the write has answered.
void AccountMovementDialog::reject() {
  if (!busy_) QDialog::reject();
}

void AccountMovementDialog::save() {
  if (busy_) return;
  // Blank, unreadable and too large texts all become 0, so the one test below refuses them
  // together with a typed zero.
  const qint64 amount = parseAmountText(amount_->text()).value_or(0);
  if (amount <= 0) {
    error_->setText(translate(QStringLiteral("invalidAmount")));
    error_->show();
    return;
  }
  setBusy(true);
  error_->hide();
  // The call may run slots of other objects before it returns, and one of them could destroy this
  // dialog. No member may be touched until self has been tested.
  QPointer<AccountMovementDialog> self(this);
  const bool ok = env_.account->addMovement(amount, customerId_, trimmedNotes(notes_->toPlainText()), type_);
  if (!self) return;
  if (ok) {
    // busy_ stays set on success, so another save() while the dialog closes does not record the
    // movement twice.
    done(1);
    return;
  }
  setBusy(false);
  error_->setText(translate(env_.account->state().error.value_or(QStringLiteral("failed"))));
  error_->show();
}

// ---- EditMovementScreen ----

EditMovementScreen::EditMovementScreen(CustomerScreenEnv env, AccountMovement movement, Customer customer,
                                       QWidget* parent)
    : QWidget(parent), env_(std::move(env)), movement_(std::move(movement)), customer_(std::move(customer)) {
  // A missing or unreadable time falls back to the present moment. The date field shows that
  // moment, and a save passes it on like a time the user picked.
  const auto parsed = movement_.createdAt ? parseTimestamp(*movement_.createdAt) : std::nullopt;
  chosen_ = parsed ? parsed->toLocalTime() : QDateTime::currentDateTime();
  const QColor colour = movementColour(movement_.type);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QLabel(translate(QStringLiteral("editMovement")), this);
  bar->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; padding: 12px 18px;"));
  root->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(18, 8, 18, 8);

  auto* header = cardFrame(body);
  auto* headerRow = new QHBoxLayout(header);
  auto* dot = new QLabel(header);
  dot->setFixedSize(36, 36);
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(colour.name()));
  headerRow->addWidget(dot);
  const QString name = customer_.name.trimmed();
  auto* nameLabel = new QLabel(name.isEmpty() ? translate(QStringLiteral("customer")) : name, header);
  nameLabel->setStyleSheet(QStringLiteral("font-weight: 700;"));
  headerRow->addWidget(nameLabel, 1);
  auto* amountBox =
      new QLabel(QStringLiteral("%1\n%2").arg(formatMoney(movement_.amount), movementLabel(movement_.type)), header);
  amountBox->setLayoutDirection(Qt::LeftToRight);
  amountBox->setAlignment(Qt::AlignCenter);
  amountBox->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(colour.name()));
  headerRow->addWidget(amountBox);
  column->addWidget(header);

  // A movement that came from a sale has its amount, date and deletion locked here, with a notice
  // saying so. Notes, sharing and saving stay open: the locked fields keep the values they were
  // filled with, so a save passes those along with the new notes.
  if (saleLinked()) {
    auto* notice = new QLabel(QStringLiteral("▤ ") + translate(QStringLiteral("saleMovementLockedHint")), body);
    notice->setWordWrap(true);
    // HexArgb writes the colour as #AARRGGBB. The plain name() would drop the alpha, and the
    // notice would get a solid background instead of an 18 percent tint.
    notice->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 8px;")
                              .arg(withOpacity(activeTheme().scheme.warning, 0.18).name(QColor::HexArgb)));
    column->addWidget(notice);
  }

  auto* form = new QFormLayout;
  amount_ = new QLineEdit(QString::number(movement_.amount), body);
  amount_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), amount_));
  amount_->setEnabled(!saleLinked());
  form->addRow(translate(QStringLiteral("amount")), amount_);
  date_ = new QLineEdit(body);
  date_->setReadOnly(true);
  date_->setLayoutDirection(Qt::LeftToRight);
  date_->setEnabled(!saleLinked());
  auto* pick = new QPushButton(QStringLiteral("…"), body);
  pick->setEnabled(!saleLinked());
  connect(pick, &QPushButton::clicked, this, &EditMovementScreen::pickMovementDate);
  auto* dateRow = new QHBoxLayout;
  dateRow->addWidget(date_, 1);
  dateRow->addWidget(pick);
  form->addRow(translate(QStringLiteral("date")), dateRow);
  notes_ = new QPlainTextEdit(movement_.notes.value_or(QString()), body);
  notes_->setMaximumHeight(notes_->fontMetrics().lineSpacing() * 5 + 12);
  form->addRow(translate(QStringLiteral("notes")), notes_);
  column->addLayout(form);
  column->addStretch();
  scroll->setWidget(body);
  root->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(18, 8, 18, 12);
  delete_ = new QPushButton(translate(QStringLiteral("delete")), this);
  delete_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }"
                     "QPushButton:disabled { background: %2; }")
          .arg(activeTheme().scheme.error.name(), activeTheme().scheme.surfaceContainerHighest.name()));
  share_ = new QPushButton(translate(QStringLiteral("share")), this);
  save_ = new QPushButton(translate(QStringLiteral("save")), this);
  for (QPushButton* b : {delete_, share_, save_}) {
    b->setMinimumHeight(52);
    buttons->addWidget(b, 1);
  }
  root->addLayout(buttons);
  connect(delete_, &QPushButton::clicked, this, &EditMovementScreen::deleteMovementAction);
  connect(share_, &QPushButton::clicked, this, &EditMovementScreen::shareMovementAction);
  connect(save_, &QPushButton::clicked, this, &EditMovementScreen::saveMovementEdit);
  // Each change of the account's state checks the buttons again, so a write started elsewhere on
  // the same account locks this page too.
  if (env_.account) connect(env_.account, &CustomerAccountNotifier::changed, this, &EditMovementScreen::syncEnabled);
  // Fills the date field, which was created empty. Both calls come last because they use the date
  // field and the three buttons made above.
  setChosenDateTime(chosen_);
  syncEnabled();
}

// The one place that changes chosen_ after construction, so the field's text and the time that
// gets saved or shared stay the same.
void EditMovementScreen::setChosenDateTime(const QDateTime& when) {
  chosen_ = when;
  date_->setText(movementEditorDateText(when));
}

// Deletion needs an idle account and a movement without a sale; sharing and saving need only the
// idle account. Without an account object the page counts as idle.
void EditMovementScreen::syncEnabled() {
  const bool busy = env_.account && env_.account->state().busy;
  delete_->setEnabled(!busy && !saleLinked());
  share_->setEnabled(!busy);
  save_->setEnabled(!busy);
}

void EditMovementScreen::saveMovementEdit() {
  if (!env_.allowed(LocalPermission::manageCustomers)) return;
  // An unreadable text and a number below 1 get the same message. The optional keeps them apart
  // from a valid amount, and nothing is written in either case.
  const auto amount = parseAmountText(amount_->text());
  if (!amount || *amount < 1) {
    showErrorSnackBar(translate(QStringLiteral("invalidAmount")));
    return;
  }
  // As in the dialog, the write may cause this page to be destroyed before it returns, so self is
  // tested before env_ or the signal is used.
  QPointer<EditMovementScreen> self(this);
  const bool ok =
      env_.account->editMovement(movement_, *amount, timestampText(chosen_), trimmedNotes(notes_->toPlainText()));
  if (!self) return;
  if (ok)
    emit finished(true);
  else
    showErrorSnackBar(translate(env_.account->state().error.value_or(QStringLiteral("failed"))));
}

void EditMovementScreen::deleteMovementAction() {
  // The button is already disabled for a sale's movement, but the method is public, so the rule is
  // checked here as well and answered with a message.
  if (saleLinked()) {
    showErrorSnackBar(translate(QStringLiteral("saleMovementLocked")));
    return;
  }
  if (!env_.allowed(LocalPermission::manageCustomers)) return;
  AppDialogOptions o;
  o.title = translate(QStringLiteral("confirm"));
  o.message = translate(QStringLiteral("confirmDeleteMovement"));
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.firstAction = [](AppDialog* d) { d->closeWith(false); };
  o.secondLabel = translate(QStringLiteral("delete"));
  o.secondAction = [](AppDialog* d) { d->closeWith(true); };
  o.secondBackground = activeTheme().scheme.error;
  o.secondForeground = Qt::white;
  // The deletion happens in this callback, not when the question is opened. An empty QVariant also
  // reads as false, so nothing is deleted unless the answer is a clear yes.
  askAppDialog(o, this, [this](const QVariant& yes) {
    if (!yes.toBool()) return;
    if (env_.account->deleteMovement(movement_))
      emit finished(true);
    else
      showErrorSnackBar(translate(env_.account->state().error.value_or(QStringLiteral("failed"))));
  });
}

// Shares what the page shows now, including an amount, date or notes that were edited but not
// saved. The customer's name and the take or give label come from the stored objects, and blank
// notes add no line.
void EditMovementScreen::shareMovementAction() {
  const qint64 amount = parseAmountText(amount_->text()).value_or(0);
  const QString notes = notes_->toPlainText().trimmed();
  const QString label = movementLabel(movement_.type);
  QString text = customer_.name + QLatin1Char('\n') + label + QLatin1Char('\n') + translate(QStringLiteral("amount")) +
                 colonAfterLabel() + formatMoney(amount) + QLatin1Char('\n') + translate(QStringLiteral("date")) +
                 colonAfterLabel() + movementEditorDateText(chosen_) + QLatin1Char('\n');
  if (!notes.isEmpty()) text += translate(QStringLiteral("notes")) + colonAfterLabel() + notes + QLatin1Char('\n');
  if (shareCustomerText(customer_.name, label, text).isFailure())
    showErrorSnackBar(translate(QStringLiteral("shareFailed")));
}

void EditMovementScreen::pickMovementDate() {
  // Repeats the conditions behind the disabled button and adds the busy state, which the button
  // itself does not follow.
  if (saleLinked() || (env_.account && env_.account->state().busy)) return;
  auto* dayDialog = new QDialog(this);
  dayDialog->setObjectName(QStringLiteral("movementDayDialog"));
  auto* dayLayout = new QVBoxLayout(dayDialog);
  auto* calendar = new QCalendarWidget(dayDialog);
  // The range is set before the selection, so the current day is placed within limits that are
  // already known.
  calendar->setMinimumDate(QDate(2000, 1, 1));
  calendar->setMaximumDate(QDate(2100, 1, 1));
  calendar->setSelectedDate(chosen_.date());
  dayLayout->addWidget(calendar);
  auto* dayButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dayDialog);
  dayLayout->addWidget(dayButtons);
  connect(dayButtons, &QDialogButtonBox::accepted, dayDialog, &QDialog::accept);
  connect(dayButtons, &QDialogButtonBox::rejected, dayDialog, &QDialog::reject);
  // The calendar is a child of the day dialog and is read here, so the dialog must still exist
  // when the answer comes. Cancelling ends the sequence with chosen_ unchanged.
  openDialog(dayDialog, this, [this, calendar](int result) {
    if (result == QDialog::Accepted) pickMovementTime(calendar->selectedDate());
  });
}

void EditMovementScreen::pickMovementTime(const QDate& day) {
  auto* timeDialog = new QDialog(this);
  timeDialog->setObjectName(QStringLiteral("movementTimeDialog"));
  auto* timeLayout = new QVBoxLayout(timeDialog);
  // Starts from the hour and minute already chosen, whatever day was picked, so changing just the
  // day means accepting this dialog as it is.
  auto* time = new QTimeEdit(QTime(chosen_.time().hour(), chosen_.time().minute()), timeDialog);
  time->setDisplayFormat(QStringLiteral("HH:mm"));
  timeLayout->addWidget(time);
  auto* timeButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, timeDialog);
  timeLayout->addWidget(timeButtons);
  connect(timeButtons, &QDialogButtonBox::accepted, timeDialog, &QDialog::accept);
  connect(timeButtons, &QDialogButtonBox::rejected, timeDialog, &QDialog::reject);
  // The day is captured by value because the day dialog is finished by now. Seconds are set to
  // zero: picking 3 May and 09:05 gives 3 May 09:05:00 in local time, even if the old time was
  // 09:05:42.
  openDialog(timeDialog, this, [this, day, time](int result) {
    if (result == QDialog::Accepted)
      setChosenDateTime(QDateTime(day, QTime(time->time().hour(), time->time().minute(), 0)));
  });
}

}  // namespace pos
