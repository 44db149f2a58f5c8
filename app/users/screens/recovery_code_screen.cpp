#include "users/screens/recovery_code_screen.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "users/screens/auth_kit.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

RecoveryCodeScreen::RecoveryCodeScreen(SessionController& session, QWidget* parent)
    : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("recoveryCodeScreen"));
  const SessionState& state = session_.state();
  code_ = state.pendingRecoveryCode.value_or(QString());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new AuthPage(false, false, this);
  outer->addWidget(page);
  QVBoxLayout* col = page->column();
  col->addWidget(new CardHeader(Icon::key, translate(QStringLiteral("recoveryCodeTitle")),
                                translate(QStringLiteral("recoveryCodeSubtitle")), page));
  col->addSpacing(6);

  auto* panel = new QFrame(page);
  panel->setObjectName(QStringLiteral("codePanel"));
  auto* panelCol = new QVBoxLayout(panel);
  panelCol->setContentsMargins(16, 16, 16, 8);
  auto* codeLabel = new QLabel(code_, panel);
  codeLabel->setObjectName(QStringLiteral("recoveryCode"));
  codeLabel->setAlignment(Qt::AlignCenter);
  // The code reads left to right in every language.
  codeLabel->setLayoutDirection(Qt::LeftToRight);
  codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(26);
  mono.setWeight(QFont::ExtraBold);
  mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  codeLabel->setFont(mono);
  codeLabel->setText(QChar(0x2066) + code_ + QChar(0x2069));  // isolated left-to-right run
  panelCol->addWidget(codeLabel);
  copyButton_ = new MainButton(translate(QStringLiteral("copy")), MainButton::Kind::text, panel);
  copyButton_->setObjectName(QStringLiteral("copyButton"));
  static_cast<MainButton*>(copyButton_)->setIcon(Icon::copy);
  copyButton_->setEnabled(!code_.isEmpty());
  connect(copyButton_, &QPushButton::clicked, this, &RecoveryCodeScreen::copy);
  panelCol->addWidget(copyButton_, 0, Qt::AlignHCenter);
  col->addWidget(panel);

  if (state.localUser) {
    auto* user = new QLabel(translate(QStringLiteral("username")) + QStringLiteral(": ") + state.localUser->username,
                            page);
    user->setObjectName(QStringLiteral("recoveryUsername"));
    user->setAlignment(Qt::AlignCenter);
    user->setStyleSheet(QStringLiteral("font-weight: 700;"));
    col->addWidget(user);
  }
  col->addWidget(new ErrorBox(translate(QStringLiteral("recoveryCodeWarning")), page));

  confirm_ = new QCheckBox(translate(QStringLiteral("recoveryCodeSavedConfirm")), page);
  confirm_->setObjectName(QStringLiteral("savedConfirm"));
  col->addWidget(confirm_);
  continue_ = new MainButton(translate(QStringLiteral("continueLabel")), MainButton::Kind::filled, page);
  continue_->setObjectName(QStringLiteral("continueButton"));
  continue_->setEnabled(false);
  connect(confirm_, &QCheckBox::toggled, continue_, &QWidget::setEnabled);
  connect(continue_, &QPushButton::clicked, this, &RecoveryCodeScreen::continueOn);
  col->addWidget(continue_);
}

void RecoveryCodeScreen::copy() {
  if (code_.isEmpty()) return;
  QGuiApplication::clipboard()->setText(code_);
  // showAppSnackBar replaces a message that is still shown.
  showInfoSnackBar(translate(QStringLiteral("recoveryCodeCopied")));
}

void RecoveryCodeScreen::continueOn() {
  if (!confirm_->isChecked()) return;
  session_.clearPendingRecoveryCode();
}

void RecoveryCodeScreen::keyPressEvent(QKeyEvent* event) {
  // Nothing leaves this page but Continue.
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pos
