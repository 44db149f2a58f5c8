/*
 * Collects a password and hands it to an action supplied by the caller, whose Result decides what
 * happens next. Enter in the field and the confirm button both lead to submit(), which locks the
 * dialog, starts the action and waits for its future through whenDone(). The fingerprint dialog
 * adds no flow of its own: it passes its texts and an action that calls the session.
 */
#include "users/screens/owner_password_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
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
  setTone(hintLabel, QStringLiteral("muted"));
  content()->addWidget(hintLabel);
  content()->addSpacing(12);
  password_ = secretField(translate(QStringLiteral("ownerPassword")), this);
  content()->addWidget(password_);
  addInput(password_);
  connect(password_, &AppTextField::submitted, this, &OwnerPasswordDialog::submit);
  auto* cancel = addButton(translate(QStringLiteral("cancel")), false);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  // An empty label, the default argument, falls back to the general "confirm" text.
  confirm_ = addButton(confirmLabel.isEmpty() ? translate(QStringLiteral("confirm")) : confirmLabel, true);
  confirm_->setObjectName(QStringLiteral("confirmButton"));
  connect(confirm_, &QAbstractButton::clicked, this, &OwnerPasswordDialog::submit);
  password_->edit()->setFocus();
}

void OwnerPasswordDialog::submit() {
  // Enter reaches this method without going through the button, so the busy check has to be here
  // too. An empty field is ignored without a message.
  if (isBusy() || password_->text().isEmpty()) return;
  setBusy(true);
  confirm_->setBusy(true);
  setError(QString());
  // If the dialog is destroyed first, only this callback is dropped; the action itself is not
  // cancelled.
  whenDone(action_(password_->text()), this, [this](Result<Unit> result) {
    if (result.isSuccess()) {
      accept();
      return;
    }
    // Only a failure unlocks the dialog, since success has already closed it.
    confirm_->setBusy(false);
    setBusy(false);
    setError(failureText(result.error()));
    password_->setText(QString());
  });
}

// The action holds the session by reference for as long as the dialog keeps it, so the session
// must outlive the dialog.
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
  confirmButton()->setLeadingGlyph(icons::fingerprint);
  fitButtonToLabel(confirmButton());
}

}  // namespace pos
