#include "users/screens/forgot_password_screen.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "users/password_hash.h"
#include "users/screens/auth_kit.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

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
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new AuthPage(true, false, this);
  outer->addWidget(page_);
  connect(page_, &AuthPage::backRequested, this, &ForgotPasswordScreen::back);
  QVBoxLayout* col = page_->column();
  const SessionState& state = session_.state();

  if (state.isLinked()) {
    col->addWidget(new CardHeader(Icon::computer, translate(QStringLiteral("forgotPassword")),
                                  translate(QStringLiteral("forgotLinkedSubtitle")), page_));
    auto* backButton = new MainButton(translate(QStringLiteral("back")), MainButton::Kind::filled, page_);
    backButton->setObjectName(QStringLiteral("backToSignIn"));
    connect(backButton, &QPushButton::clicked, this, &ForgotPasswordScreen::back);
    col->addWidget(backButton);
    return;
  }

  cloud_ = state.mode == AppMode::cloud;
  col->addWidget(new CardHeader(Icon::lockReset, translate(QStringLiteral("forgotPassword")),
                                translate(cloud_ ? QStringLiteral("forgotCloudOwnerSubtitle")
                                                 : QStringLiteral("forgotLocalSubtitle")),
                                page_));
  col->addSpacing(8);
  if (cloud_) {
    proof_ = new FormField(translate(QStringLiteral("accountPassword")), Icon::cloud, page_);
    proof_->setSecret(false);
    proof_->setRule([](const QString& t) -> std::optional<QString> {
      if (t.isEmpty()) return translate(QStringLiteral("enterPassword"));
      return std::nullopt;
    });
  } else {
    proof_ = new FormField(translate(QStringLiteral("recoveryCode")), Icon::key, page_);
    proof_->setHint(QStringLiteral("XXXX-XXXX-XXXX"));
    proof_->edit()->setLayoutDirection(Qt::LeftToRight);
    proof_->edit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    proof_->setRule([](const QString& t) -> std::optional<QString> {
      if (normalizedRecoveryInput(t).isEmpty()) return translate(QStringLiteral("enterRecoveryCode"));
      return std::nullopt;
    });
  }
  proof_->setObjectName(QStringLiteral("proofField"));
  newPassword_ = new FormField(translate(QStringLiteral("newPassword")), Icon::lock, page_);
  newPassword_->setObjectName(QStringLiteral("newPasswordField"));
  newPassword_->setSecret(true);
  newPassword_->setRule([](const QString& t) -> std::optional<QString> {
    if (const auto kind = validatePassword(t, true)) return translate(localUserErrorMessageKey(*kind));
    return std::nullopt;
  });
  confirmation_ = new FormField(translate(QStringLiteral("confirmPassword")), Icon::lock, page_);
  confirmation_->setObjectName(QStringLiteral("confirmationField"));
  confirmation_->setSecret(false);
  confirmation_->setRule([this](const QString& t) -> std::optional<QString> {
    if (t.isEmpty()) return translate(QStringLiteral("enterPasswordAgain"));
    if (t != newPassword_->text()) return translate(QStringLiteral("passwordsDoNotMatch"));
    return std::nullopt;
  });
  connect(newPassword_, &FormField::obscureToggled, confirmation_, &FormField::setObscured);
  connect(proof_->edit(), &QLineEdit::returnPressed, newPassword_->edit(), qOverload<>(&QWidget::setFocus));
  connect(newPassword_->edit(), &QLineEdit::returnPressed, confirmation_->edit(), qOverload<>(&QWidget::setFocus));
  connect(confirmation_->edit(), &QLineEdit::returnPressed, this, &ForgotPasswordScreen::submit);
  col->addWidget(proof_);
  col->addWidget(newPassword_);
  col->addWidget(confirmation_);
  error_ = new ErrorBox(QString(), page_);
  error_->hide();
  col->addWidget(error_);
  reset_ = new MainButton(translate(QStringLiteral("resetPassword")), MainButton::Kind::filled, page_);
  reset_->setObjectName(QStringLiteral("resetButton"));
  connect(reset_, &QPushButton::clicked, this, &ForgotPasswordScreen::submit);
  col->addWidget(reset_);
}

QString ForgotPasswordScreen::errorText() const {
  return error_ && error_->isVisibleTo(page_) ? error_->message() : QString();
}

void ForgotPasswordScreen::setBusy(bool busy) {
  busy_ = busy;
  if (reset_) reset_->setBusy(busy);
  if (page_->backButton()) page_->backButton()->setEnabled(!busy);
}

void ForgotPasswordScreen::submit() {
  if (busy_ || !proof_) return;
  dropFocus(this);
  bool ok = true;
  for (FormField* f : {proof_, newPassword_, confirmation_}) ok = f->validate() && ok;
  if (!ok) return;
  setBusy(true);
  error_->hide();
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
    whenDone(session_.recoverWithCode(newPassword_->text(), proof_->text()), this,
             [done](Result<QString> r) { done(r.isFailure() ? std::optional<Error>(r.error()) : std::nullopt); });
  }
}

void ForgotPasswordScreen::back() {
  if (busy_ || !router_) return;
  if (router_->canPop()) router_->pop();
  else router_->go(QStringLiteral("/local/sign-in"));
}

void ForgotPasswordScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pos
