#include "users/screens/owner_password_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "users/screens/auth_kit.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

OwnerPasswordDialog::OwnerPasswordDialog(const QString& title, const QString& hint, Action action, QWidget* parent,
                                         const QString& confirmLabel)
    : UsersDialog(title, 380, parent), action_(std::move(action)) {
  setObjectName(QStringLiteral("ownerPasswordDialog"));
  auto* hintLabel = new QLabel(hint, this);
  hintLabel->setObjectName(QStringLiteral("dialogHint"));
  hintLabel->setWordWrap(true);
  hintLabel->setProperty("role", "muted");
  hintLabel->setProperty("authRole", "help");
  content()->addWidget(hintLabel);
  content()->addSpacing(12);
  password_ = new FormField(translate(QStringLiteral("ownerPassword")), Icon::lock, this);
  password_->setSecret(false);
  content()->addWidget(password_);
  addInput(password_);
  connect(password_->edit(), &QLineEdit::returnPressed, this, &OwnerPasswordDialog::submit);
  auto* cancel = addButton(translate(QStringLiteral("cancel")), false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  confirm_ = addButton(confirmLabel.isEmpty() ? translate(QStringLiteral("confirm")) : confirmLabel, true);
  confirm_->setObjectName(QStringLiteral("confirmButton"));
  connect(confirm_, &QPushButton::clicked, this, &OwnerPasswordDialog::submit);
  password_->edit()->setFocus();
}

void OwnerPasswordDialog::submit() {
  if (isBusy() || password_->text().isEmpty()) return;
  setBusy(true);
  confirm_->setBusy(true);
  setError(QString());
  whenDone(action_(password_->text()), this, [this](Result<Unit> result) {
    if (result.isSuccess()) {
      accept();
      return;
    }
    confirm_->setBusy(false);
    setBusy(false);
    setError(failureText(result.error()));
    password_->edit()->clear();
  });
}

BiometricEnableDialog::BiometricEnableDialog(SessionController& session, QWidget* parent)
    : OwnerPasswordDialog(
          translate(QStringLiteral("biometricLogin")),
          translate(session.state().isLinked() ? QStringLiteral("biometricEnableLinkedHint")
                                               : QStringLiteral("biometricEnableHint")),
          [&session](const QString& password) {
            return session.enableBiometric(password, translate(QStringLiteral("biometricEnableReason")));
          },
          parent, translate(QStringLiteral("biometricEnableButton"))) {
  setObjectName(QStringLiteral("biometricEnableDialog"));
  confirmButton()->setIcon(Icon::fingerprint);
}

}  // namespace pos
