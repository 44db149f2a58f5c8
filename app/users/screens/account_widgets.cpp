#include "users/screens/account_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "data/entities/user.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/metrics.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"

namespace pos {

using namespace users_ui;

QString StatusBadge::text() const {
  QString t = translate(textKey);
  return t.replace(QStringLiteral("{count}"), QString::number(count.value_or(0)));
}

QColor StatusBadge::color(const QColor& primary, const QColor& error, const QColor& muted) const {
  switch (kind) {
    case StatusBadgeKind::ok: return activeTheme().scheme.success;
    case StatusBadgeKind::syncing: return primary;
    case StatusBadgeKind::problem: return error;
    case StatusBadgeKind::idle: break;
  }
  return muted;
}

AccountHeaderCard::AccountHeaderCard(SessionController& session, AccountHeaderInputs inputs, QWidget* parent)
    : QFrame(parent), session_(session), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("accountHeaderCard"));
  setProperty("role", "card");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(14);
  avatar_ = new QLabel(this);
  avatar_->setFixedSize(56, 56);
  avatar_->setAlignment(Qt::AlignCenter);
  row->addWidget(avatar_, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(4);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("accountTitle"));
  title_->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 17px;"));
  title_->setWordWrap(true);
  subtitle_ = new QLabel(this);
  subtitle_->setObjectName(QStringLiteral("accountSubtitle"));
  subtitle_->setProperty("role", "muted");
  subtitle_->setWordWrap(true);
  col->addWidget(title_);
  col->addWidget(subtitle_);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(6);
  status_ = new QPushButton(this);
  status_->setObjectName(QStringLiteral("statusChip"));
  connect(status_, &QPushButton::clicked, this, [this] {
    if (inputs_.statusAction) inputs_.statusAction();
  });
  connection_ = new QLabel(this);
  connection_->setObjectName(QStringLiteral("connectionChip"));
  chips->addWidget(status_);
  chips->addWidget(connection_);
  chips->addStretch(1);
  col->addLayout(chips);
  row->addLayout(col, 1);
  connect(&session_, &SessionController::changed, this, [this] { rebuild(); });
  rebuild();
}

QString AccountHeaderCard::titleText() const { return title_->text().remove(QChar(0x200F)); }
QString AccountHeaderCard::subtitleText() const { return subtitle_->text().remove(QChar(0x200F)); }

void AccountHeaderCard::rebuild() {
  const SessionState& s = session_.state();
  const std::optional<User> cloud = inputs_.cloudProfile ? inputs_.cloudProfile() : std::nullopt;
  QString name, detail;
  if (s.localUser) {
    name = s.localUser->displayLabel();
    detail = translate(s.localUser->role == LocalUserRole::owner ? QStringLiteral("roleOwner")
                                                                 : QStringLiteral("roleCashier"));
  } else if (cloud) {
    name = cloud->name.value_or(QString());
    detail = cloud->email.value_or(QString());
  }
  QString store = s.user && s.user->storeName ? s.user->storeName->trimmed() : QString();
  if (store.isEmpty() && cloud && cloud->storeName) store = cloud->storeName->trimmed();
  title_->setText(directional(name.isEmpty() ? translate(QStringLiteral("noName")) : name));
  QStringList parts;
  if (!detail.isEmpty()) parts << detail;
  if (!store.isEmpty()) parts << store;
  subtitle_->setText(directional(parts.join(QStringLiteral("  \u2022  "))));

  const QColor primary = activeTheme().scheme.primary;
  avatar_->setStyleSheet(
      QStringLiteral("border-radius: 28px; font-weight: 800; font-size: 22px; color: %1; background: rgba(%2,%3,%4,46);")
          .arg(primary.name())
          .arg(primary.red())
          .arg(primary.green())
          .arg(primary.blue()));
  if (name.isEmpty()) avatar_->setPixmap(iconPixmap(icons::person, 28, primary, avatar_->devicePixelRatioF()));
  else avatar_->setText(name.left(1).toUpper());

  const StatusBadge badge = inputs_.badge ? inputs_.badge() : StatusBadge{};
  QColor muted = palette().color(QPalette::WindowText);
  muted.setAlphaF(0.6);
  const QColor c = badge.color(primary, activeTheme().scheme.error, muted);
  status_->setText(badge.text());
  status_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1; border-color: %1;").arg(c.name(QColor::HexArgb)));
  const bool online = inputs_.online && inputs_.online();
  connection_->setText(translate(online ? QStringLiteral("online") : QStringLiteral("offline")));
  connection_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;")
                                 .arg((online ? primary : muted).name(QColor::HexArgb)));
}

SignOutButton::SignOutButton(SessionController& session, AppRouter* router, QWidget* parent)
    : AppButton(translate(QStringLiteral("signOut")), parent), session_(session), router_(router) {
  setObjectName(QStringLiteral("signOutButton"));
  // The kit's button keeps the icon beside its text, at the start edge in
  // either direction.
  const QColor danger = activeTheme().scheme.error;
  setBackground(Qt::transparent);
  setTextColor(danger);
  setBorderColor(withOpacity(danger, 0.5));
  setRadius(16);
  setLeadingGlyph(icons::logout);
  setLabelAlignment(Qt::AlignLeft);
  setMinimumHeight(50);
  connect(this, &QAbstractButton::clicked, this, &SignOutButton::confirmAndSignOut);
}

void SignOutButton::confirmAndSignOut() {
  AppDialogOptions o;
  o.title = translate(QStringLiteral("confirm"));
  o.message = translate(QStringLiteral("areYouSureSignOut"));
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("signOut"));
  QPointer<SignOutButton> self(this);
  o.secondAction = [self](AppDialog* dialog) {
    dialog->closeWith(true);
    if (self) self->signOutNow();
  };
  openAppDialog(o);
}

void SignOutButton::signOutNow() {
  if (isCloudSyncing && isCloudSyncing()) {
    showErrorSnackBar(translate(QStringLiteral("cannotSignOutWhileSyncing")));
    return;
  }
  if (askCountOnSignOut && !askCountOnSignOut()) return;
  QPointer<SignOutButton> self(this);
  SessionController* session = &session_;
  AppRouter* router = router_;
  const Result<Unit> r = runWithProgressDialog([session] { return session->signOut(); });
  if (!self) {
    // The page went with the session; the sign-out still leads to "/start".
    if (r.isSuccess() && router) router->go(QStringLiteral("/start"));
    return;
  }
  if (r.isSuccess()) {
    if (router) router->go(QStringLiteral("/start"));
  } else {
    showErrorSnackBar(r.error().toString());
  }
}

}  // namespace pos
