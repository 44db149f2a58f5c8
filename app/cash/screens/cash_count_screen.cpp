/*
 * Shows a centred column that asks the signed-in user to count the drawer, and leaves the page's
 * outcome to callbacks in env_. Counting runs through countInDialog, which answers later; busy_
 * spans that time and locks the buttons. A recorded count or a skip calls markCountDone, while a
 * cancel or a failure only unlocks the page so the user can try again. The session is read once
 * for the layout and again when a count starts.
 */
#include "cash/screens/cash_count_screen.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "cash/screens/cash_count_dialog.h"
#include "cash/screens/cash_screen_parts.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
constexpr int kCountContentWidth = 420;
}  // namespace

CashCountScreen::CashCountScreen(CashCountScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("cashCountScreen"));
  // Without a session callback an empty session stands in, so the page still builds, with an empty
  // user label.
  const SessionState session = env_.flow.session ? env_.flow.session() : SessionState{};
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  auto* centre = new QHBoxLayout(holder);
  auto* content = new QWidget(holder);
  content->setMaximumWidth(kCountContentWidth);
  auto* col = new QVBoxLayout(content);
  col->setSpacing(14);
  // This stretch and the matching one at the end centre the column vertically. The resizable
  // scroll area lets the holder fill the view, and scrolls once the content no longer fits.
  col->addStretch(1);
  auto* icon = new IconView(icons::calculate, 72, content);
  icon->setColor(activeTheme().scheme.primary);
  col->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = cashLabel(translate(QStringLiteral("cashCountLoginTitle")), content, 700);
  title->setProperty("role", "heading");
  title->setAlignment(Qt::AlignCenter);
  col->addWidget(title);
  auto* who = cashLabel(session.localUser ? session.localUser->displayLabel() : QString(), content, 600);
  who->setObjectName(QStringLiteral("cashCountUser"));
  who->setAlignment(Qt::AlignCenter);
  col->addWidget(who);
  auto* hint = cashLabel(translate(QStringLiteral("cashCountHint")), content, 400, QStringLiteral("muted"));
  hint->setAlignment(Qt::AlignCenter);
  col->addWidget(hint);

  count_ = new AppButton(translate(QStringLiteral("cashCountTitle")), content);
  count_->setObjectName(QStringLiteral("cashCountNowButton"));
  count_->setLeadingGlyph(icons::calculate);
  count_->setMinimumHeight(48);
  col->addWidget(count_);
  connect(count_, &QAbstractButton::clicked, this, &CashCountScreen::countNow);
  // Ownership is checked only while the page is built. For other users skip_ stays null, so code
  // that uses it must test it first.
  if (session.isOwner()) {
    skip_ = AppButton::outlined(translate(QStringLiteral("cashCountSkip")), content);
    skip_->setObjectName(QStringLiteral("cashCountScreenSkip"));
    skip_->setBorderColor(Qt::transparent);
    col->addWidget(skip_);
    connect(skip_, &QAbstractButton::clicked, this, [this] {
      if (env_.markCountDone) env_.markCountDone();
    });
  }
  signOut_ = AppButton::outlined(translate(QStringLiteral("signOut")), content);
  signOut_->setObjectName(QStringLiteral("cashCountSignOut"));
  signOut_->setBorderColor(Qt::transparent);
  signOut_->setLeadingGlyph(icons::logout);
  col->addWidget(signOut_);
  connect(signOut_, &QAbstractButton::clicked, this, [this] {
    if (env_.signOut) env_.signOut();
  });
  col->addStretch(1);
  centre->addStretch(1);
  // The factor of 100 against 1 on each side gives a narrow window almost wholly to the content.
  // Once the content reaches its 420 pixel maximum, the side stretches share the rest: at 1020
  // pixels, about 300 each.
  centre->addWidget(content, 100);
  centre->addStretch(1);
  scroll->setWidget(holder);
  outer->addWidget(scroll);
}

// Locks sign-out and skip together with the count button, so the page's own buttons cannot end the
// due count or the session while a count is running.
void CashCountScreen::setBusy(bool busy) {
  busy_ = busy;
  count_->setBusy(busy);
  count_->setEnabled(!busy);
  if (skip_) skip_->setEnabled(!busy);
  signOut_->setEnabled(!busy);
}

void CashCountScreen::countNow() {
  // countNow is public, so a disabled button alone would not stop a second call from opening
  // another dialog.
  if (busy_) return;
  const SessionState session = env_.flow.session ? env_.flow.session() : SessionState{};
  if (!session.user) return;
  // The answer may come after the page is gone. The guarded pointer becomes null then, and the
  // callback returns without touching the widgets.
  QPointer<CashCountScreen> self(this);
  setBusy(true);
  countInDialog(this, env_.flow, translate(QStringLiteral("cashCountLoginTitle")), QStringLiteral("login"),
                [self](std::optional<bool> recorded, bool skipped) {
                  if (!self) return;
                  self->setBusy(false);
                  // A skip or a recorded value of true ends the due count; false (failed) and none
                  // (cancelled) both keep the page. The buttons are released first, because ending
                  // the due count may take this page away.
                  if ((skipped || recorded.value_or(false)) && self->env_.markCountDone) self->env_.markCountDone();
                });
}

}  // namespace pos
