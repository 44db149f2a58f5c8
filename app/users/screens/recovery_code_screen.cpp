/*
 * Shows the session's pending recovery code and holds the user here until its safekeeping is
 * confirmed. The constructor takes its own copy of the code, which feeds both the label and the
 * clipboard. Ticking the box enables the Continue button, and continueOn() then clears the pending
 * code in the session. That call is the page's only effect on the session; it does no routing of
 * its own.
 */
#include "users/screens/recovery_code_screen.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

RecoveryCodeScreen::RecoveryCodeScreen(SessionController& session, QWidget* parent)
    : QWidget(parent), session_(session) {
  setObjectName(QStringLiteral("recoveryCodeScreen"));
  const SessionState& state = session_.state();
  // A missing code becomes an empty string, which disables the copy button and makes copy() return
  // early. Because this is a copy, clearing the session's code later does not change the page.
  code_ = state.pendingRecoveryCode.value_or(QString());
  auto* column = new AuthFormColumn;
  QVBoxLayout* col = column->rows();
  col->addWidget(new AuthCardHeader(icons::key, false, translate(QStringLiteral("recoveryCodeTitle")),
                                    translate(QStringLiteral("recoveryCodeSubtitle")), column));
  col->addSpacing(6);

  const QColor primary = authScheme().primary;
  auto* panel = new RoundedBox(withOpacity(primary, 0.18), metrics::kRadiusCard, primary, column);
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
  // The hint lets Qt choose another fixed-width font where no family is called "monospace".
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(pixels(FontSize::displayLarge));
  mono.setWeight(QFont::ExtraBold);
  mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  codeLabel->setFont(mono);
  // The two isolate marks are invisible and belong to the label's text only. code_ stays without
  // them, so copy() and code() give the bare code.
  codeLabel->setText(QChar(0x2066) + code_ + QChar(0x2069));  // isolated left-to-right run
  panelCol->addWidget(codeLabel);
  copyButton_ = authLinkButton(translate(QStringLiteral("copy")), panel);
  copyButton_->setObjectName(QStringLiteral("copyButton"));
  copyButton_->setLeadingGlyph(icons::copy);
  fitButtonToLabel(copyButton_);
  copyButton_->setEnabled(!code_.isEmpty());
  connect(copyButton_, &QAbstractButton::clicked, this, &RecoveryCodeScreen::copy);
  panelCol->addWidget(copyButton_, 0, Qt::AlignHCenter);
  col->addWidget(panel);

  // The username line is left out when the session has no local user.
  if (state.localUser) {
    auto* user =
        new QLabel(translate(QStringLiteral("username")) + colonAfterLabel() + state.localUser->username, column);
    user->setObjectName(QStringLiteral("recoveryUsername"));
    user->setAlignment(Qt::AlignCenter);
    styleLabel(user, FontSize::body, QFont::Bold);
    col->addWidget(user);
  }
  // Unlike the error boxes of the other forms, this one gets its text at once and is not hidden,
  // as it holds a standing warning.
  col->addWidget(new InlineErrorBox(translate(QStringLiteral("recoveryCodeWarning")), column));

  confirm_ = new QCheckBox(translate(QStringLiteral("recoveryCodeSavedConfirm")), column);
  confirm_->setObjectName(QStringLiteral("savedConfirm"));
  col->addWidget(confirm_);
  continue_ = authMainButton(translate(QStringLiteral("continueLabel")), column);
  continue_->setObjectName(QStringLiteral("continueButton"));
  continue_->setEnabled(false);
  // The link works both ways: removing the tick disables Continue again.
  connect(confirm_, &QCheckBox::toggled, continue_, &QWidget::setEnabled);
  connect(continue_, &QAbstractButton::clicked, this, &RecoveryCodeScreen::continueOn);
  col->addWidget(continue_);

  // No back button and no language switch: only Continue leaves this page.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new AuthCardLayout(column, nullptr, false, this));
}

void RecoveryCodeScreen::copy() {
  if (code_.isEmpty()) return;
  QGuiApplication::clipboard()->setText(code_);
  // showAppSnackBar replaces a message that is still shown.
  showInfoSnackBar(translate(QStringLiteral("recoveryCodeCopied")));
}

void RecoveryCodeScreen::continueOn() {
  // This method is public and can be called without the button, so the tick is checked here as
  // well.
  if (!confirm_->isChecked()) return;
  session_.clearPendingRecoveryCode();
}

void RecoveryCodeScreen::keyPressEvent(QKeyEvent* event) {
  // Nothing leaves this page but Continue.
  if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
    // Accepting the event ends it here; passed on, it could reach a parent that handles the key as
    // back. Other keys take the normal path.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pos
