/*
 * Collects the address and password of a cloud account and runs the move of the standalone store
 * into it. The move button and the password field's callback both end in confirm, which checks the
 * input, locks the form and hands the work to moves_. Progress calls update the progress line
 * meanwhile; the final result either closes the dialog with true or unlocks the form and shows the
 * error.
 */
#include "sync/account/screens/move_to_cloud_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "sync/account/account_form_rules.h"
#include "sync/account/screens/info_bullet_list.h"
#include "sync/account/store_moves.h"
#include "data/platform/app_context.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "sync/store_data/screens/transfer_pieces.h"

namespace pos {

MoveToCloudDialog::MoveToCloudDialog(StoreModeMoves& moves, QWidget* parent) : MoveDialogBase(parent), moves_(moves) {
  QVBoxLayout* v = startColumn("moveToCloudDialog");
  // The sellers do go along (with their passwords): the third hint says so.
  bullets_ = new InfoBulletList({QStringLiteral("moveToCloudInfo1"), QStringLiteral("moveToCloudInfo2"),
                                 QStringLiteral("moveToCloudInfo3"), QStringLiteral("moveToCloudInfo4")},
                                this);
  v->addWidget(bullets_);
  email_ = new QLineEdit(this);
  email_->setObjectName(QStringLiteral("moveEmail"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  v->addWidget(decorateFormField(
      email_, FormFieldDecoration{translate(QStringLiteral("email")), icons::email, {}, nullptr}, this));
  password_ = new PasswordConfirmField(
      QStringLiteral("accountPassword"), [this] { confirm(); }, this);
  v->addWidget(password_);
  create_ = new QCheckBox(translate(QStringLiteral("createNewCloudAccount")), this);
  create_->setObjectName(QStringLiteral("createNewCloudAccount"));
  v->addWidget(create_);
  progress_ = new TransferProgressLine(this);
  progress_->hide();
  v->addWidget(progress_);
  addErrorLine(v);
}

AppDialog* MoveToCloudDialog::open(StoreModeMoves& moves, std::function<void(bool)> onClosed) {
  return openIn(new MoveToCloudDialog(moves), QStringLiteral("moveToCloud"), std::move(onClosed));
}

void MoveToCloudDialog::setBusy(bool busy) {
  setButtonsBusy(busy);
  email_->setEnabled(!busy);
  password_->setFieldEnabled(!busy);
  create_->setEnabled(!busy);
}

void MoveToCloudDialog::confirm() {
  // Holds for both ways in, the button and the password field, so one move cannot be started on
  // top of another.
  if (busy_) return;
  // Only the address is trimmed; spaces in the password count as typed.
  const QString email = email_->text().trimmed();
  const QString password = password_->password();
  if (const auto invalid = moveToCloudInputError(email, password)) {
    showError(translate(*invalid));
    return;
  }
  setBusy(true);
  showError(QString());
  // The progress callback travels with the move and may be called after the dialog is gone, hence
  // the guarded pointer.
  QPointer<MoveToCloudDialog> self(this);
  auto moved = moves_.moveStandaloneToCloud(
      create_->isChecked(), email,
      [self](qint64 done, qint64 total) {
        if (!self) return;
        self->progress_->setProgress(done, total);
        self->progress_->show();
      },
      password);
  thenWhileAlive(moved, this, [this](const Result<Unit>& r) {
    if (r.isSuccess()) {
      if (dialog_) dialog_->closeWith(true);
      showInfoSnackBar(translate(QStringLiteral("moveToCloudDone")));
      return;
    }
    // Unlocked with its input kept, so the user can correct it and try again. The progress line
    // goes, so that the count of the stopped move does not stand beside the error.
    setBusy(false);
    progress_->hide();
    showFailure(r.error());
  });
}

}  // namespace pos
