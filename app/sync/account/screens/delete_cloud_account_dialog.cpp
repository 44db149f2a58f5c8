/*
 * Collects the password and the retyped e-mail, runs the deletion through the service and shows
 * how far it is. open builds the form, hands it to a form dialog and then calls attach, which
 * finds the dialog's buttons so that refresh can steer them. Edits, the start of a deletion and
 * its failure lead to refresh, which derives what is enabled from busy_ and canSubmit. confirm
 * starts the deletion; success closes the dialog with true, failure unlocks the form again with a
 * message.
 */
#include "sync/account/screens/delete_cloud_account_dialog.h"

#include "data/platform/app_context.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "sync/account/account_form_rules.h"
#include "sync/account/cloud_account_deleter.h"
#include "sync/account/cloud_account_service.h"
#include "sync/account/screens/info_bullet_list.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/form_dialog.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "sync/store_data/screens/transfer_pieces.h"

namespace pos {

namespace {}  // namespace

DeleteCloudAccountDialog::DeleteCloudAccountDialog(CloudAccountService& service, const QString& accountEmail,
                                                   std::function<void()> onExport, QWidget* parent)
    : QWidget(parent), service_(service), accountEmail_(accountEmail) {
  setObjectName(QStringLiteral("deleteCloudAccountDialog"));
  setFixedWidth(kWidth);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("backupCard"));
  card->setFrameShape(QFrame::StyledPanel);
  auto* cv = new QVBoxLayout(card);
  cv->setContentsMargins(12, 12, 12, 12);
  cv->setSpacing(0);
  auto* backupTitle = new QLabel(translate(QStringLiteral("deleteStoreBackupTitle")), card);
  QFont bold = backupTitle->font();
  bold.setWeight(QFont::Bold);
  backupTitle->setFont(bold);
  backupTitle->setWordWrap(true);
  cv->addWidget(backupTitle);
  cv->addSpacing(6);
  auto* hint = new QLabel(translate(QStringLiteral("deleteCloudAccountBackupHint")), card);
  hint->setWordWrap(true);
  cv->addWidget(hint);
  // Without onExport no button is made and export_ stays null, which is why refresh checks it.
  if (onExport) {
    cv->addSpacing(10);
    export_ = outlinedButton(translate(QStringLiteral("exportStore")), icons::download, ButtonSize::regular, card);
    export_->setObjectName(QStringLiteral("exportStore"));
    connect(export_, &QAbstractButton::clicked, this, [onExport] { onExport(); });
    cv->addWidget(export_, 0, Qt::AlignLeading);
  }
  v->addWidget(card);

  v->addSpacing(16);
  auto* warning = new QLabel(translate(QStringLiteral("deleteCloudAccountWarning")), this);
  warning->setObjectName(QStringLiteral("deleteWarning"));
  warning->setWordWrap(true);
  setTone(warning, QStringLiteral("error"));
  v->addWidget(warning);

  v->addSpacing(16);
  password_ = new PasswordConfirmField(QStringLiteral("accountPassword"), nullptr, this);
  connect(password_, &PasswordConfirmField::passwordChanged, this, &DeleteCloudAccountDialog::refresh);
  v->addWidget(password_);

  v->addSpacing(12);
  email_ = new QLineEdit(this);
  email_->setObjectName(QStringLiteral("confirmEmail"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  QString label = translate(QStringLiteral("deleteCloudAccountTypeEmail"));
  // The label spells out the address that has to be typed, so the person can compare the two.
  label.replace(QStringLiteral("{email}"), accountEmail_);
  v->addWidget(decorateFormField(email_, FormFieldDecoration{label, icons::email, {}, nullptr}, this));
  connect(email_, &QLineEdit::textChanged, this, &DeleteCloudAccountDialog::refresh);
  // Return reaches confirm without passing the delete button, so a disabled button does not stop
  // it; the canSubmit check in confirm does.
  connect(email_, &QLineEdit::returnPressed, this, &DeleteCloudAccountDialog::confirm);

  stepBox_ = new QWidget(this);
  auto* sv = new QVBoxLayout(stepBox_);
  sv->setContentsMargins(0, 16, 0, 0);
  sv->setSpacing(6);
  stepBar_ = new QProgressBar(stepBox_);
  // A range from 0 to 0 makes the bar a moving busy indicator, as the steps come without a
  // percentage.
  stepBar_->setRange(0, 0);
  stepBar_->setTextVisible(false);
  stepLabel_ = new QLabel(stepBox_);
  stepLabel_->setObjectName(QStringLiteral("deleteStep"));
  sv->addWidget(stepBar_);
  sv->addWidget(stepLabel_);
  // The gap of 16 above the bar is a margin of the box itself, so it vanishes together with the
  // hidden box.
  stepBox_->hide();
  v->addWidget(stepBox_);

  v->addSpacing(12);
  error_ = new InlineErrorBox(QString(), this);
  error_->hide();
  v->addWidget(error_);
}

AppDialog* DeleteCloudAccountDialog::open(CloudAccountService& service, const QString& accountEmail,
                                          std::function<void()> onExport, std::function<void(bool)> onClosed) {
  auto* content = new DeleteCloudAccountDialog(service, accountEmail, std::move(onExport));
  FormDialogOptions o;
  o.title = translate("deleteCloudAccount");
  o.content = content;
  o.submitLabel = translate("deleteCloudAccountForever");
  // The two lambdas hold a plain pointer, so the content has to live for as long as the dialog may
  // call them.
  o.submit = [content] { content->confirm(); };
  o.busy = [content] { return content->isBusy(); };
  o.destructive = true;
  o.onClosed = std::move(onClosed);
  AppDialog* dialog = openFormDialog(o);
  // This has to follow openFormDialog, because attach looks up buttons that belong to the finished
  // dialog.
  content->attach(dialog);
  return dialog;
}

// Until this runs, delete_ and cancel_ are null and refresh skips them. The buttons are found by
// object name: the second action deletes, the first one cancels. If a name is not found, the
// pointer stays null and that button is no longer locked during a deletion. The closing refresh
// starts the delete button disabled, as the password is still empty.
void DeleteCloudAccountDialog::attach(AppDialog* dialog) {
  dialog_ = dialog;
  fitWrappedTexts(this, dialog, kWidth);
  delete_ = dialog->findChild<QPushButton*>(QStringLiteral("secondAction"));
  cancel_ = dialog->findChild<QPushButton*>(QStringLiteral("firstAction"));
  refresh();
}

// The busy check refuses a second start while a deletion runs, whether it comes from the button or
// from Return.
bool DeleteCloudAccountDialog::canSubmit() const {
  return !busy_ && deletionEmailMatches(accountEmail_, email_->text()) && !password_->password().isEmpty();
}

QString DeleteCloudAccountDialog::stepText(CloudDeleteStep step) {
  switch (step) {
    case CloudDeleteStep::verifying: return translate(QStringLiteral("deleteCloudStepVerifying"));
    case CloudDeleteStep::data: return translate(QStringLiteral("deleteCloudStepData"));
    case CloudDeleteStep::images: return translate(QStringLiteral("deleteCloudStepImages"));
    case CloudDeleteStep::account: return translate(QStringLiteral("deleteCloudStepAccount"));
  }
  // Reached only by a value outside the enum; the step line is then blank.
  return {};
}

// The error is first mapped to a deletion error and then to its text. The text key is dereferenced
// without a check, so an error that cloudDeleteErrorOf can yield must have one.
QString DeleteCloudAccountDialog::errorText(const Error& error) {
  return translate(*Error::of(cloudDeleteErrorOf(error)).textKey());
}

QString DeleteCloudAccountDialog::currentStepText() const { return step_ ? stepLabel_->text() : QString(); }
// isHidden looks at the box's own flag, so the message can be read even while the dialog itself is
// not on screen.
QString DeleteCloudAccountDialog::errorMessage() const { return error_->isHidden() ? QString() : error_->message(); }

void DeleteCloudAccountDialog::refresh() {
  password_->setFieldEnabled(!busy_);
  email_->setEnabled(!busy_);
  if (export_) export_->setEnabled(!busy_);
  if (cancel_) cancel_->setEnabled(!busy_);
  if (delete_) {
    delete_->setEnabled(canSubmit());
    delete_->setText(busy_ ? translate(QStringLiteral("pleaseWait"))
                           : translate(QStringLiteral("deleteCloudAccountForever")));
  }
}

// An empty step hides the box and clears the label; a given one shows both.
void DeleteCloudAccountDialog::setStep(std::optional<CloudDeleteStep> step) {
  step_ = step;
  stepBox_->setVisible(step.has_value());
  stepLabel_->setText(step ? stepText(*step) : QString());
}

void DeleteCloudAccountDialog::confirm() {
  if (!canSubmit()) return;
  // busy_ has to be set before refresh, which reads it to lock the fields and to put "please wait"
  // on the delete button.
  busy_ = true;
  error_->hide();
  setStep(CloudDeleteStep::verifying);
  refresh();
  QPointer<DeleteCloudAccountDialog> self(this);
  // The cloud calls run on a worker; each step shows as it starts.
  auto deleted = service_.deleteCloudAccount(
      [self](CloudDeleteStep s) {
        // A step may arrive after the dialog is gone or after the failure was shown. The busy_
        // check keeps such a late step from bringing the progress box back.
        if (self && self->busy_) self->setStep(s);
      },
      password_->password());
  thenWhileAlive(deleted, this, [this](const Result<Unit>& r) {
    if (r.isSuccess()) {
      // busy_ stays true on success, so the form remains locked while the dialog closes.
      if (dialog_) dialog_->closeWith(true);
      return;
    }
    // Cleared before refresh so that the fields open again. What was typed is left in place, and
    // the person can try again at once.
    busy_ = false;
    setStep(std::nullopt);
    error_->setMessage(errorText(r.error()));
    error_->show();
    refresh();
  });
}

}  // namespace pos
