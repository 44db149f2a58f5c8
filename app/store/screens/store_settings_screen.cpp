/*
 * Builds a settings page as one column of cards and tiles, taking the order of entries from
 * storeSettingsEntries() and dropping those whose callback or route the environment does not
 * offer. rebuild() discards the whole column and makes it again when the session signal or
 * env_.watch fires, so a row never has to update itself in place. Tile clicks push a route, call
 * into the environment, or open a confirmation dialog that works on the SessionController. Their
 * replies may come after the rows, or the page itself, have gone, so they hold the router, the
 * session or a QPointer and never a row.
 */
#include "store/screens/store_settings_screen.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/router/router_back.h"
#include "shell/scope/session_holder.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "shell/widgets/toggle_switch.h"
#include "users/session_controller.h"

namespace pos {
namespace {

constexpr int kListWidth = 640;
constexpr int kGap = 12;
// Total space wanted above a destructive tile. The layout already puts kGap between rows, so
// rebuild() adds only the difference: 24 - 12 = 12.
constexpr int kDangerGap = 24;

}  // namespace

StoreSettingsScreen::StoreSettingsScreen(StoreSettingsEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("storeSettings"));
  list_ = titledScrollPage(this, translate(QStringLiteral("storeSettings")), kListWidth, QMargins(16, 16, 16, 16),
                           env_.router ? routerBackAction(env_.router, QStringLiteral("/account")) : nullptr);
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(kGap);
  // The page follows the scope's published session (the router's), which
  // mirrors the controller.
  if (env_.holder)
    connect(env_.holder, &SessionHolder::changed, this, [this] { rebuild(); });
  else
    connect(env_.session, &SessionController::changed, this, [this] { rebuild(); });
  if (env_.watch) env_.watch(this, [this] { rebuild(); });
  // The first fill is done by hand, because the signals above only report later changes.
  rebuild();
}

// Reads the state afresh on every call, the holder winning over the controller. Without a holder
// env_.session must be set, as neither this method nor the constructor checks it for null.
SessionState StoreSettingsScreen::sessionState() const {
  return env_.holder ? env_.holder->state() : env_.session->state();
}

// Gives null for an entry that is not on the page. The pointer holds only until the next
// rebuild(), which replaces every row.
QWidget* StoreSettingsScreen::entryWidget(StoreSettingsEntry entry) const {
  return widgets_.value(static_cast<int>(entry));
}

QString StoreSettingsScreen::modeTitle() const { return modeTitle_; }
QString StoreSettingsScreen::modeSubtitle() const { return modeSubtitle_; }

// Empties the column and fills it from the current state. A case that finds its callback or route
// missing leaves w null and the entry is skipped, so shown_ and widgets_ list just what is on the
// page.
void StoreSettingsScreen::rebuild() {
  // takeAt() hands over the layout item but not its widget, so the two are freed separately;
  // spacings and the final stretch have no widget. deleteLater() is needed because a row's own
  // click can lead to a rebuild, and the sender must survive until its signal has returned.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Cleared right away: the old widgets live on until the event loop deletes them, and lookups
  // must not return them in the meantime.
  shown_.clear();
  widgets_.clear();
  const SessionState state = sessionState();
  // With no pageExists callback every route counts as present.
  auto exists = [this](const char* route) { return !env_.pageExists || env_.pageExists(QString::fromLatin1(route)); };
  AppRouter* router = env_.router;
  // The returned action keeps the bare route pointer until the click, so pass string literals
  // only; a temporary string would be gone by then.
  auto push = [router](const char* route) {
    return [router, route] {
      if (router) router->push(QString::fromLatin1(route));
    };
  };
  using E = StoreSettingsEntry;
  // Asked once per rebuild: whether there is a text decides if the error entry is listed, and the
  // same text then fills the box, so the two cannot disagree.
  const std::optional<QString> usersError = env_.cloudUsersError ? env_.cloudUsersError() : std::nullopt;
  for (E entry : storeSettingsEntries(state, usersError.has_value())) {
    QWidget* w = nullptr;
    switch (entry) {
      case E::modeCard: w = modeCard(); break;
      case E::syncCard:
        if (env_.syncCard) w = env_.syncCard(list_);
        break;
      case E::cloudUsersError:
        w = new InlineErrorBox(
            translate(QStringLiteral("cloudUsersSyncError")) + QLatin1Char('\n') + usersError.value_or(QString()),
            list_);
        break;
      case E::enableCloudSellers:
        if (env_.enableCloudSellers)
          w = tile(entry, icons::personAdd, QStringLiteral("enableCloudSellers"),
                   QStringLiteral("enableCloudSellersHint"), false, [f = env_.enableCloudSellers] { f(); });
        break;
      case E::wholesale:
        if (env_.setWholesaleEnabled) w = wholesaleCard();
        break;
      case E::fingerprint:
        if (env_.fingerprintCard) w = env_.fingerprintCard(list_);
        break;
      case E::changeMode:
        w = tile(entry, icons::switchAccount, QStringLiteral("changeMode"), QStringLiteral("changeModeHint"), false,
                 [this] { confirmModeChange(); });
        break;
      // Shares its action with changeMode; confirmModeChange() chooses the wording and the session
      // call from the mode at the time of the click.
      case E::signOutCloudAccount:
        w = tile(entry, icons::logout, QStringLiteral("signOutCloudAccount"), QStringLiteral("signOutCloudAccountHint"),
                 false, [this] { confirmModeChange(); });
        break;
      case E::deleteCloudAccount:
        if (env_.deleteCloudAccount) {
          // Added inside the check, so that a missing callback leaves no stray gap in the column.
          rows_->addSpacing(kDangerGap - kGap);
          w = tile(entry, icons::deleteForever, QStringLiteral("deleteCloudAccount"),
                   QStringLiteral("deleteCloudAccountHint"), true, [this, router] {
                     // The reply captures the router and not the screen, so it still leads to the
                     // start page if this screen has gone by then. A reply of false changes
                     // nothing.
                     env_.deleteCloudAccount([router](bool deleted) {
                       if (!deleted) return;
                       showInfoSnackBar(translate(QStringLiteral("deleteCloudAccountDone")));
                       if (router) router->go(QStringLiteral("/start"));
                     });
                   });
        }
        break;
      case E::cashCount:
        if (env_.cashCountCard) w = env_.cashCountCard(list_);
        break;
      case E::lanSharing:
        if (exists("/account/store-settings/lan-host"))
          w = tile(entry, icons::share, QStringLiteral("lanSharing"), QStringLiteral("lanSharingHint"), false,
                   push("/account/store-settings/lan-host"));
        break;
      case E::deviceLog:
        if (exists("/account/store-settings/device-log"))
          w = tile(entry, icons::listView, QStringLiteral("deviceLog"), QStringLiteral("deviceLogHint"), false,
                   push("/account/store-settings/device-log"));
        break;
      case E::sellers:
        if (exists("/account/store-settings/sellers"))
          w = tile(entry, icons::people, QStringLiteral("sellers"), QStringLiteral("sellersTileHint"), false,
                   push("/account/store-settings/sellers"));
        break;
      case E::newRecoveryCode:
        w = tile(entry, icons::pin, QStringLiteral("newRecoveryCode"), QStringLiteral("newRecoveryCodeHint"), false,
                 [this] { askNewRecoveryCode(); });
        break;
      case E::deleteStore:
        if (env_.deleteStore) {
          rows_->addSpacing(kDangerGap - kGap);
          w = tile(entry, icons::deleteIcon, QStringLiteral("deleteStore"), QStringLiteral("deleteStoreHint"), true,
                   [this, router] {
                     // The name is read at the click rather than when the tile was built; without
                     // a user the dialog gets none.
                     const auto user = sessionState().user;
                     env_.deleteStore(user ? user->storeName : std::nullopt, [router](bool deleted) {
                       if (deleted && router) router->go(QStringLiteral("/start"));
                     });
                   });
        }
        break;
      case E::ownerEditNotice: {
        auto* line = new QWidget(list_);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addStretch(1);
        h->addWidget(iconLabel(icons::info, metrics::kIconSmall, activeTheme().scheme.onSurfaceVariant, line));
        h->addWidget(roleLabel(translate(QStringLiteral("ownerEditNeedsBiometric")), QStringLiteral("muted"), line));
        h->addStretch(1);
        w = line;
        break;
      }
      case E::ownerOnlyText: {
        auto* text = roleLabel(translate(QStringLiteral("storeSettingsOwnerOnly")), QStringLiteral("muted"), list_);
        text->setAlignment(Qt::AlignCenter);
        w = text;
        break;
      }
    }
    // Also covers a card callback that returned null.
    if (!w) continue;
    // The name ends in the enum's number, so reordering StoreSettingsEntry changes the object
    // names that lookups or style rules may rely on.
    w->setObjectName(QStringLiteral("storeSettingsEntry%1").arg(static_cast<int>(entry)));
    rows_->addWidget(w);
    shown_ << entry;
    widgets_.insert(static_cast<int>(entry), w);
  }
  // Takes up the spare height, which keeps a short list at the top instead of spreading its rows.
  rows_->addStretch(1);
}

// Builds the card and, on the way, stores the two texts that modeTitle() and modeSubtitle()
// return. They are set nowhere else, so the getters report the last card built.
QWidget* StoreSettingsScreen::modeCard() {
  const SessionState state = sessionState();
  auto* card = new QFrame(list_);
  card->setProperty("role", QStringLiteral("panelCard"));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(14, 12, 14, 12);
  h->setSpacing(14);
  const QColor primary = activeTheme().scheme.primary;
  auto* badge =
      iconLabel(state.mode == AppMode::linked ? icons::desktop : icons::storefront, metrics::kIconLarge, primary, card);
  badge->setFixedSize(44, 44);
  badge->setAlignment(Qt::AlignCenter);
  // A radius of 22 on the 44 pixel square makes a circle. HexArgb writes the 0.13 opacity into the
  // colour, which the default name format would drop.
  badge->setStyleSheet(
      QStringLiteral("background:%1;border-radius:22px;").arg(withOpacity(primary, 0.13).name(QColor::HexArgb)));
  h->addWidget(badge);
  const std::optional<QString> name = state.user ? state.user->storeName : std::nullopt;
  // A name made only of spaces counts as unnamed. The trimming is just for this test; a real name
  // is shown as stored.
  modeTitle_ = name && !name->trimmed().isEmpty() ? *name : translate(QStringLiteral("unnamedStore"));
  QString mode;
  switch (state.mode) {
    case AppMode::cloud: mode = translate(QStringLiteral("cloudMode")); break;
    case AppMode::linked: mode = translate(QStringLiteral("modeLinked")); break;
    // A session without a mode is worded like a standalone one.
    case AppMode::standalone:
    case AppMode::none: mode = translate(QStringLiteral("standaloneMode")); break;
  }
  if (state.localUser) mode += QStringLiteral(" \u2022 ") + state.localUser->displayLabel();
  modeSubtitle_ = mode;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(modeTitle_, FontSize::subtitle, QFont::Bold, {}, card));
  texts->addWidget(roleLabel(modeSubtitle_, QStringLiteral("muted"), card));
  h->addLayout(texts, 1);
  return card;
}

// Makes one tappable row from a button without a label, laying icon, title, hint and chevron on
// top as its child. A dangerous action gets the error colour on border, icon and title; otherwise
// only the icon is tinted.
QWidget* StoreSettingsScreen::tile(StoreSettingsEntry entry, char16_t glyph, const QString& titleKey,
                                   const QString& hintKey, bool danger, std::function<void()> action) {
  // The entry is not read here; rebuild() names the widget after it.
  Q_UNUSED(entry);
  auto* b = AppButton::outlined(QString(), list_);
  b->setRadius(metrics::kRadiusCard);
  // The content widget brings its own margins, so the button's padding would add to them.
  b->setPadding(QMargins());
  b->setLabelAlignment({});
  const QColor accent = danger ? activeTheme().scheme.error : activeTheme().scheme.primary;
  if (danger) b->setBorderColor(withOpacity(accent, 0.6));
  auto* content = new QWidget(b);
  auto* h = new QHBoxLayout(content);
  h->setContentsMargins(14, 12, 14, 12);
  h->setSpacing(14);
  h->addWidget(iconLabel(glyph, metrics::kIconLarge, accent, content));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(translate(titleKey), FontSize::body, QFont::Bold, danger ? accent : QColor(), content));
  texts->addWidget(roleLabel(translate(hintKey), QStringLiteral("muted"), content));
  h->addLayout(texts, 1);
  // The chevron points onward in the reading direction, so it is mirrored for right-to-left
  // languages.
  h->addWidget(iconLabel(isRightToLeft() ? icons::chevronLeft : icons::chevronRight, metrics::kIconRegular,
                         activeTheme().scheme.onSurfaceVariant, content));
  b->setChild(content);
  // The button has no text to size itself by, so its height is taken from the content to keep both
  // lines visible.
  b->setMinimumHeight(content->sizeHint().height());
  // The action is called unchecked, so callers must not pass an empty function.
  connect(b, &AppButton::clicked, this, [action] { action(); });
  return b;
}

// Asks for confirmation, then lets the session create the code. Nothing here touches the screen
// after the dialog opens, so leaving the page does not disturb the request.
void StoreSettingsScreen::askNewRecoveryCode() {
  SessionController* session = env_.session;
  AppDialogOptions o;
  o.title = translate(QStringLiteral("newRecoveryCode"));
  o.message = translate(QStringLiteral("newRecoveryCodeConfirm"));
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("confirm"));
  // Confirm closes the dialog, then asks for the code; on success the router
  // shows it, a failure is told as it is.
  o.secondAction = [session](AppDialog* d) {
    d->closeWith(true);
    // Owned by the session rather than the screen, so the result is still handled once the page is
    // closed. It deletes itself after reporting.
    auto* watcher = new QFutureWatcher<Result<Unit>>(session);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher] {
      const Result<Unit> r = watcher->result();
      if (r.isFailure())
        showErrorSnackBar(failureSentence(r.error(), "somethingWentWrongTryLater", QStringLiteral("recovery code")));
      watcher->deleteLater();
    });
    // Set only after the connection above, so that a future which has already finished is still
    // reported.
    watcher->setFuture(session->createRecoveryCode());
  };
  openAppDialog(o);
}

// rebuild() calls this only when env_.setWholesaleEnabled is set, which the switch below relies on
// when it calls the setter unchecked.
QWidget* StoreSettingsScreen::wholesaleCard() {
  auto* card = new QFrame(list_);
  card->setProperty("role", QStringLiteral("panelCard"));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(14, 12, 14, 12);
  h->setSpacing(14);
  h->addWidget(iconLabel(icons::localShipping, metrics::kIconLarge, activeTheme().scheme.primary, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(translate(QStringLiteral("wholesaleEnable")), FontSize::body, QFont::Bold, {}, card));
  texts->addWidget(roleLabel(translate(QStringLiteral("wholesaleEnableHint")), QStringLiteral("muted"), card));
  h->addLayout(texts, 1);
  auto* sw = new ToggleSwitch(card);
  sw->setObjectName(QStringLiteral("wholesaleSwitch"));
  sw->setAccessibleName(translate(QStringLiteral("wholesaleEnable")));
  // Without a getter the switch starts as off.
  sw->setChecked(env_.wholesaleEnabled && env_.wholesaleEnabled());
  // clicked comes from the user alone, while toggled would also follow setChecked(); showing the
  // value therefore never writes it back.
  connect(sw, &QCheckBox::clicked, this, [set = env_.setWholesaleEnabled](bool on) { set(on); });
  h->addWidget(sw, 0, Qt::AlignVCenter);
  return card;
}

// Serves both the sign-out and the change-mode tile. The mode is read once when the dialog opens
// and captured, so what Confirm does matches the title even if the session changes meanwhile.
void StoreSettingsScreen::confirmModeChange() {
  SessionController* session = env_.session;
  const bool cloud = sessionState().mode == AppMode::cloud;
  QPointer<StoreSettingsScreen> self(this);
  AppRouter* router = env_.router;
  // Common end of both ways. Once the screen is gone it neither reports nor navigates; a failure
  // keeps the user on the page, and success goes to the start page.
  auto finish = [self, router](const Result<Unit>& r) {
    if (!self) return;
    if (r.isFailure()) {
      showErrorSnackBar(failureSentence(r.error(), "somethingWentWrongTryLater", QStringLiteral("mode change")));
      return;
    }
    if (router) router->go(QStringLiteral("/start"));
  };
  AppDialogOptions o;
  o.title = translate(cloud ? QStringLiteral("signOutCloudAccount") : QStringLiteral("changeMode"));
  o.message = translate(cloud ? QStringLiteral("signOutCloudAccountHint") : QStringLiteral("changeModeConfirm"));
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("confirm"));
  o.secondAction = [session, cloud, finish](AppDialog* d) {
    d->closeWith(true);
    // signOutCloud() returns its result directly, whereas changeMode() returns a future and needs
    // a watcher.
    if (cloud) {
      finish(session->signOutCloud());
      return;
    }
    // The session owns the watcher, so it can outlive the page; finish then sees a null self and
    // stops.
    auto* watcher = new QFutureWatcher<Result<Unit>>(session);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, finish] {
      finish(watcher->result());
      watcher->deleteLater();
    });
    watcher->setFuture(session->changeMode(std::nullopt));
  };
  openAppDialog(o);
}

}  // namespace pos
