/*
 * Builds one of three forms from the session state when the screen is constructed: a notice with
 * only a way back for a linked device, a reset proved by the account password in cloud mode, or a
 * reset proved by a recovery code otherwise. The two reset forms share their fields and submit(),
 * which validates, locks the screen and calls the session method that fits cloud_. The linked form
 * creates no fields, so the methods that can run there test their pointers first.
 */
#include "users/screens/forgot_password_screen.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/shared_panels.h"
#include "users/password_hash.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

// Keeps only A-Z and 0-9 after upper-casing, so "abcd-12 3" gives "ABCD123" and " - " gives an
// empty string. Here it only decides whether a code was typed at all; submit() passes on the text
// as entered.
QString normalizedRecoveryInput(const QString& text) {
  QString out;
  for (QChar c : text.toUpper()) {
    if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) out += c;
  }
  return out;
}

ForgotPasswordScreen::ForgotPasswordScreen(SessionController& session, AppRouter* router, QWidget* parent)
    : QWidget(parent), session_(session), router_(router) {
  setObjectName(QStringLiteral("forgotPasswordScreen"));
  auto* column = new AuthFormColumn;
  QVBoxLayout* col = column->rows();
  // Made before the branch because both layouts take it, which is why setBusy() can use back_
  // without a test.
  back_ = makeAuthBackButton([this] { back(); });
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const SessionState& state = session_.state();

  if (state.isLinked()) {
    col->addWidget(new AuthCardHeader(icons::computer, false, translate(QStringLiteral("forgotPassword")),
                                      translate(QStringLiteral("forgotLinkedSubtitle")), column));
    auto* backButton = authMainButton(translate(QStringLiteral("back")), column);
    backButton->setObjectName(QStringLiteral("backToSignIn"));
    connect(backButton, &QAbstractButton::clicked, this, &ForgotPasswordScreen::back);
    col->addWidget(backButton);
    outer->addWidget(new AuthCardLayout(column, back_, false, this));
    // Leaves before the proof, password and error widgets exist; submit() does nothing in this
    // form.
    return;
  }

  cloud_ = state.mode == AppMode::cloud;
  col->addWidget(new AuthCardHeader(
      icons::lockReset, false, translate(QStringLiteral("forgotPassword")),
      translate(cloud_ ? QStringLiteral("forgotCloudOwnerSubtitle") : QStringLiteral("forgotLocalSubtitle")), column));
  col->addSpacing(8);
  AppTextFieldOptions proof;
  if (cloud_) {
    proof.label = translate(QStringLiteral("accountPassword"));
    proof.icon = icons::cloud;
    proof.obscure = true;
    proof_ = new AppTextField(proof, column);
    proof_->setRule([](const QString& t) -> std::optional<QString> {
      if (t.isEmpty()) return translate(QStringLiteral("enterPassword"));
      return std::nullopt;
    });
  } else {
    proof.label = translate(QStringLiteral("recoveryCode"));
    proof.icon = icons::key;
    proof.hint = QStringLiteral("XXXX-XXXX-XXXX");
    // Keeps the groups of the code in their order when the interface runs right to left.
    proof.textDirection = Qt::LeftToRight;
    proof_ = new AppTextField(proof, column);
    proof_->edit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    proof_->setRule([](const QString& t) -> std::optional<QString> {
      if (normalizedRecoveryInput(t).isEmpty()) return translate(QStringLiteral("enterRecoveryCode"));
      return std::nullopt;
    });
  }
  proof_->setObjectName(QStringLiteral("proofField"));
  AppTextFieldOptions pw;
  pw.label = translate(QStringLiteral("newPassword"));
  pw.icon = icons::lock;
  pw.eye = true;
  newPassword_ = new AppTextField(pw, column);
  newPassword_->setObjectName(QStringLiteral("newPasswordField"));
  AppTextFieldOptions again;
  again.label = translate(QStringLiteral("confirmPassword"));
  again.icon = icons::lock;
  again.obscure = true;
  confirmation_ = new AppTextField(again, column);
  confirmation_->setObjectName(QStringLiteral("confirmationField"));
  // Reads the new password when the rule runs, so a change made there after the confirmation was
  // typed is still noticed.
  confirmation_->setRule([this](const QString& t) -> std::optional<QString> {
    if (t.isEmpty()) return translate(QStringLiteral("enterPasswordAgain"));
    if (t != newPassword_->text()) return translate(QStringLiteral("passwordsDoNotMatch"));
    return std::nullopt;
  });
  applyOwnerPasswordRule(newPassword_, confirmation_);
  // The confirmation has no eye of its own; the one in the new password field shows or hides both.
  connect(newPassword_, &AppTextField::obscureToggled, confirmation_, &AppTextField::setObscured);
  // Enter walks from the proof to the new password to the confirmation, and submits from there.
  connect(proof_, &AppTextField::submitted, newPassword_->edit(), qOverload<>(&QWidget::setFocus));
  connect(newPassword_, &AppTextField::submitted, confirmation_->edit(), qOverload<>(&QWidget::setFocus));
  connect(confirmation_, &AppTextField::submitted, this, &ForgotPasswordScreen::submit);
  col->addWidget(proof_);
  col->addWidget(newPassword_);
  col->addWidget(confirmation_);
  error_ = hiddenErrorBox(column);
  col->addWidget(error_);
  reset_ = authMainButton(translate(QStringLiteral("resetPassword")), column);
  reset_->setObjectName(QStringLiteral("resetButton"));
  connect(reset_, &QAbstractButton::clicked, this, &ForgotPasswordScreen::submit);
  col->addWidget(reset_);
  outer->addWidget(new AuthCardLayout(column, back_, false, this));
}

// isHidden() tells whether the box itself was hidden, not whether it is on screen, so the message
// can be read even while the whole page is not shown.
QString ForgotPasswordScreen::errorText() const {
  return error_ && !error_->isHidden() ? error_->message() : QString();
}

void ForgotPasswordScreen::setBusy(bool busy) {
  busy_ = busy;
  if (reset_) {
    reset_->setBusy(busy);
    reset_->setEnabled(!busy);
  }
  back_->setEnabled(!busy);
}

void ForgotPasswordScreen::submit() {
  if (busy_ || !proof_) return;
  dropFocus(this);
  bool ok = true;
  // validate() stands before && so that it runs for each field. If the proof fails, ok becomes
  // false, yet both password fields are still checked and show their own messages.
  for (AppTextField* f : {proof_, newPassword_, confirmation_}) ok = f->validate() && ok;
  if (!ok) return;
  setBusy(true);
  error_->hide();
  // Both session calls end here: their differing result types are reduced to an optional error,
  // where nullopt means success. Busy is lifted either way, so a failed attempt can be repeated.
  auto done = [this](const std::optional<Error>& failure) {
    setBusy(false);
    if (failure) {
      error_->setMessage(failureText(*failure));
      error_->show();
    }
  };
  if (cloud_) {
    whenDone(session_.resetOwnerPasswordWithCloud(proof_->text(), newPassword_->text()), this,
             [done](Result<Unit> r) { done(r.isFailure() ? std::optional<Error>(r.error()) : std::nullopt); });
  } else {
    // The new password comes first here and the proof second, the reverse of the cloud call above;
    // both are strings, so a swap would still compile.
    whenDone(session_.recoverWithCode(newPassword_->text(), proof_->text()), this,
             [done](Result<QString> r) { done(r.isFailure() ? std::optional<Error>(r.error()) : std::nullopt); });
  }
}

// Ignored while a reset is running. With no earlier page to pop, as when this screen was opened
// directly, it goes to the sign-in page instead.
void ForgotPasswordScreen::back() {
  if (busy_ || !router_) return;
  if (router_->canPop())
    router_->pop();
  else
    router_->go(QStringLiteral("/local/sign-in"));
}

void ForgotPasswordScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    back();
    // Accepted even when back() did nothing because of a running reset, so the key does not travel
    // on to a parent widget.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pos
