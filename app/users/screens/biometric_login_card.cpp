/*
 * Shows a settings card whose switch mirrors what the session says about biometric sign-in for the
 * current user. The card starts hidden and appears only if the session's asynchronous availability
 * answer is true. A click either disables the feature at once or opens a password dialog, and in
 * both cases the switch is set again from the session, which stays the single source of its state.
 */
#include "users/screens/biometric_login_card.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/toggle_switch.h"
#include "users/screens/owner_password_dialog.h"
#include "users/session_controller.h"

namespace pos {

BiometricLoginCard::BiometricLoginCard(SessionController& session, QWidget* parent)
    : QFrame(parent), session_(session) {
  setObjectName(QStringLiteral("biometricLoginCard"));
  setProperty("role", "card");
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(14, 12, 14, 12);
  h->setSpacing(14);
  h->addWidget(iconLabel(icons::fingerprint, metrics::kIconLarge, activeTheme().scheme.primary, this));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(translate(QStringLiteral("biometricLogin")), FontSize::body, QFont::Bold, {}, this));
  texts->addWidget(roleLabel(translate(session.state().isLinked() ? QStringLiteral("biometricLoginLinkedHint")
                                                                  : QStringLiteral("biometricLoginHint")),
                             QStringLiteral("muted"), this));
  h->addLayout(texts, 1);
  switch_ = new ToggleSwitch(this);
  switch_->setObjectName(QStringLiteral("biometricLoginSwitch"));
  switch_->setAccessibleName(translate(QStringLiteral("biometricLogin")));
  h->addWidget(switch_, 0, Qt::AlignVCenter);
  // clicked fires for user presses but not for setChecked, so refresh() can move the switch
  // without calling change() again.
  connect(switch_, &QCheckBox::clicked, this, [this](bool on) { change(on); });
  hide();
  auto* watcher = new QFutureWatcher<bool>(this);
  // Connected before setFuture so that an answer that is already there is not missed. Until it
  // arrives the card stays hidden and answered() is false.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    answered_ = true;
    setVisible(watcher->result());
    refresh();
    watcher->deleteLater();
  });
  watcher->setFuture(session_.biometricAvailable());
}

void BiometricLoginCard::refresh() { switch_->setChecked(session_.biometricEnabledForUser()); }

void BiometricLoginCard::change(bool on) {
  if (!on) {
    session_.disableBiometric();
    refresh();
    return;
  }
  // The click has already flipped the switch, so it is put back to the stored state; cancelling
  // the dialog then leaves nothing to undo.
  refresh();  // stays off until the dialog says it is on
  auto* dialog = new BiometricEnableDialog(session_, window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<BiometricLoginCard> self(this);
  connect(dialog, &QDialog::finished, this, [self](int result) {
    if (!self) return;
    self->refresh();
    if (result == QDialog::Accepted) showInfoSnackBar(translate(QStringLiteral("biometricEnabled")));
  });
  dialog->open();
}

}  // namespace pos
