/*
 * Turns the sync state into what the user sees: banners with notices, a settings card, and a badge
 * drawn in two sizes. The widgets pull their state through callbacks whenever a watch reports a
 * change, and do so once in their constructors to draw the first state. Banner and card compare a
 * text key of the new content with the last one drawn and rebuild only when it differs. The badge
 * goes through a source that picks the rule for the current mode, and its two views update their
 * labels in place. Missing callbacks fall back to default values or do nothing.
 */
#include "lan/screens/sync_status_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "data/platform/log.h"
#include "lan/screens/lan_screen_parts.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

constexpr int kStripPadding = 12;

// The first line is the bold heading, the rest are small. The colour list may be shorter than the
// lines: value(i) then gives an invalid QColor, so the banner passes one tone and tints only its
// heading.
QWidget* textColumn(const QStringList& lines, const QList<QColor>& colors, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  for (int i = 0; i < lines.size(); ++i) {
    auto* l = makeLabel(lines[i], i == 0 ? FontSize::body : FontSize::small, i == 0 ? QFont::Bold : QFont::Normal,
                        colors.value(i), column);
    l->setWordWrap(true);
    v->addWidget(l);
  }
  return column;
}

// Count and total stay unset, which is how a badge says that it has no device numbers to show.
StatusBadge badgeOf(StatusBadgeKind kind, const char* key) {
  StatusBadge b;
  b.kind = kind;
  b.textKey = QString::fromLatin1(key);
  return b;
}

QColor badgeColor(const StatusBadge& badge) {
  const ColorScheme& s = activeTheme().scheme;
  return badge.color(s.primary, s.error, s.onSurfaceVariant);
}

}  // namespace

// Unsent sales take precedence over other changes and the two are never combined: 3 sales with 5
// changes mention only the sales. Callers test for an empty result to leave the line out.
QString lanPendingText(const LanSyncInfo& info) {
  if (info.pendingSales > 0)
    return countText(QStringLiteral("lanPendingSales"), info.pendingSales, QStringLiteral("{count}"));
  if (info.pendingChanges > 0) return lanText("lanPendingChanges");
  return {};
}

// ---- LanBannerArea ----

LanBannerArea::LanBannerArea(LanSyncView view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
  setObjectName(QStringLiteral("lanBannerArea"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  // The Maximum policy keeps the area from growing past its content, so without a strip it takes
  // no height from the page below.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  recheck_.setInterval(kNoticeCheckMs);
  connect(&recheck_, &QTimer::timeout, this, [this] { onChanged(); });
  // The timer is not started here. The first onChanged() decides whether a notice is pending and
  // starts it if so.
  if (view_.watch) view_.watch(this, [this] { onChanged(); });
  onChanged();
}

void LanBannerArea::onChanged() {
  const bool linked = view_.mode && view_.mode() == AppMode::linked;
  const LanSyncInfo info = view_.info ? view_.info() : LanSyncInfo{};
  const QDateTime now = view_.clock ? view_.clock->nowLocal() : QDateTime::currentDateTime();
  // The memo carries state from one pass to the next, so it is asked once per pass, and before
  // noticedOfflineSince() is read below to decide on the timer.
  if (const auto notice = memo_.next(linked, info, now)) {
    writeLog(LogLevel::info, lanSyncNoticeName(*notice) + QStringLiteral(" (pending sales: ") +
                                 QString::number(info.pendingSales) + QLatin1Char(')'));
    if (view_.notify) {
      try {
        view_.notify(lanText(*notice == LanSyncNotice::offline ? "lanOfflineNotice" : "lanBackNotice"));
      } catch (const std::exception&) {
        // No window for the message: the banner state still moves on.
      }
    }
  }
  // The scheduler publishes only changes: a device that stays offline sees
  // the same state again and again, so the minute is watched here.
  const bool awaitingNotice = linked && info.offlineSince && !info.hostBusy &&
                              info.status != LanSyncStatus::unauthorized &&
                              info.status != LanSyncStatus::updateRequired &&
                              memo_.noticedOfflineSince() != info.offlineSince;
  // The timer runs only while an offline period has no notice yet. Once the memo's noticed start
  // equals info.offlineSince, or the device is back, the next pass stops it.
  if (!awaitingNotice) {
    recheck_.stop();
  } else if (!recheck_.isActive()) {
    // Started only when idle, because start() on a running QTimer begins its interval anew, and
    // frequent state changes could then keep putting off the check.
    recheck_.start();
  }
  Banner banner = Banner::none;
  // Both banners require linked mode. A leftover unauthorized status in another mode therefore
  // shows nothing.
  if (linked && info.status == LanSyncStatus::unauthorized)
    banner = Banner::unlinked;
  else if (linked && info.status == LanSyncStatus::updateRequired)
    banner = Banner::updateRequired;
  show(banner, info);
}

// Works out the full content first, then compares it with what is on screen, and only then
// replaces the strip. This keeps repeated identical states, such as the one-second checks, from
// rebuilding widgets.
void LanBannerArea::show(Banner banner, const LanSyncInfo& info) {
  const ColorScheme& scheme = activeTheme().scheme;
  QStringList lines;
  char16_t glyph = 0;
  QString actionKey;
  if (banner == Banner::unlinked) {
    glyph = icons::linkOff;
    lines << lanText("lanBannerUnlinked");
    if (const QString pending = lanPendingText(info); !pending.isEmpty()) lines << pending;
    actionKey = QStringLiteral("lanRelink");
  } else if (banner == Banner::updateRequired) {
    glyph = icons::systemUpdate;
    lines << lanText(info.updateThisDevice ? "lanUpdateThisDevice" : "lanUpdateComputer");
    QStringList parts;
    // A blank version is left out together with its separator. With version "1.4" and 3 unsent
    // sales the second line holds both parts around the bullet; without a version it holds only
    // the sales text.
    const QString version = info.hostAppVersion.value_or(QString()).trimmed();
    if (!version.isEmpty()) parts << lanText("lanComputerVersion").replace(QStringLiteral("{version}"), version);
    const QString pending = lanPendingText(info);
    parts << (pending.isEmpty() ? lanText("lanSalesKeepWorking") : pending);
    lines << parts.join(QStringLiteral(" \u2022 "));
    // The update button appears only when this device is the one to update. When the computer has
    // to be updated, the banner is text alone.
    if (info.updateThisDevice) actionKey = QStringLiteral("lanUpdateOpen");
  }
  // The unit separator 0x1F keeps line boundaries in the key, so the same characters split
  // differently over two lines still count as a change. Anything new that the strip displays must
  // also enter this key, or its changes will not be drawn.
  const QString drawn = QString::number(static_cast<int>(banner)) + lines.join(QChar(0x1F)) + actionKey;
  // The second half covers the empty state, where having no strip is correct. On the very first
  // call the key "0" differs from the empty drawn_, so the call passes through once and stores it.
  if (drawn == drawn_ && (strip_ || banner == Banner::none)) return;
  drawn_ = drawn;
  banner_ = banner;
  // The button belongs to the old strip and goes with it, so actionButton() must not return it any
  // longer.
  action_ = nullptr;
  if (strip_) {
    // Deletion waits for the event loop because this can run from inside a click on the strip's
    // own button. Hiding it at once keeps the old and new strips from showing together.
    strip_->hide();
    strip_->deleteLater();
    strip_ = nullptr;
  }
  if (banner == Banner::none) return;
  const QColor tone = banner == Banner::unlinked ? scheme.error : scheme.primary;
  strip_ = new QFrame(this);
  strip_->setObjectName(QStringLiteral("lanBanner"));
  // The #lanBanner selector limits the background and border to the frame. Without it the labels
  // and the button inside would inherit them.
  strip_->setStyleSheet(
      QStringLiteral("#lanBanner { background: %1; border-bottom: 1px solid %2; }")
          .arg(withOpacity(tone, 0.12).name(QColor::HexArgb), withOpacity(tone, 0.4).name(QColor::HexArgb)));
  auto* h = new QHBoxLayout(strip_);
  h->setContentsMargins(kStripPadding, kStripPadding / 2, kStripPadding, kStripPadding / 2);
  h->addWidget(iconLabel(glyph, metrics::kIconLarge, tone, strip_), 0, Qt::AlignVCenter);
  h->addWidget(textColumn(lines, {tone}, strip_), 1);
  if (!actionKey.isEmpty()) {
    action_ = textButton(translate(actionKey), tone);
    action_->setObjectName(QStringLiteral("lanBannerAction"));
    // Captured by value, so a click does what the button was built for and does not depend on
    // banner_ at that moment.
    const bool relink = banner == Banner::unlinked;
    connect(action_, &AppButton::clicked, this, [this, relink] {
      if (relink && view_.relink) view_.relink();
      if (!relink && view_.openUpdate) view_.openUpdate();
    });
    h->addWidget(action_, 0, Qt::AlignVCenter);
  }
  layout()->addWidget(strip_);
  strip_->show();
}

QStringList LanBannerArea::texts() const { return strip_ ? lanVisibleTexts(strip_) : QStringList{}; }

// ---- LanSyncStatusCard ----

LanSyncStatusCard::LanSyncStatusCard(LanSyncView view, QWidget* parent)
    : SectionCard(QString(), parent), view_(std::move(view)) {
  setObjectName(QStringLiteral("lanSyncStatusCard"));
  if (view_.watch) view_.watch(this, [this] { refresh(); });
  refresh();
}

void LanSyncStatusCard::refresh() {
  const ColorScheme& scheme = activeTheme().scheme;
  const LanSyncInfo info = view_.info ? view_.info() : LanSyncInfo{};
  // These defaults describe the error status, whose case changes nothing. The other cases override
  // only what differs: offline without a busy host, for example, keeps the error colour but gets
  // its own icon and title.
  char16_t glyph = icons::error;
  QColor tone = scheme.error;
  const char* title = "syncError";
  switch (info.status) {
    case LanSyncStatus::inactive: glyph = icons::hourglass, tone = scheme.outline, title = "syncStarting"; break;
    case LanSyncStatus::connected: glyph = icons::cloudDone, tone = scheme.success, title = "syncConnected"; break;
    case LanSyncStatus::offline:
      // A busy host is reported with status offline, so this flag alone separates waiting from a
      // lost connection.
      if (info.hostBusy)
        glyph = icons::hourglass, tone = scheme.primary, title = "lanHostBusy";
      else
        glyph = icons::cloudOff, title = "syncOffline";
      break;
    case LanSyncStatus::unauthorized: glyph = icons::linkOff, title = "lanError_unauthorized"; break;
    case LanSyncStatus::error: break;
    case LanSyncStatus::storeDeleted: glyph = icons::deleteForever, title = "lanError_storeDeleted"; break;
    case LanSyncStatus::updateRequired:
      glyph = icons::systemUpdate;
      title = info.updateThisDevice ? "lanError_updateThisDevice" : "lanError_updateComputer";
      break;
  }
  // lines and colors are matched by index, so each added line needs its colour entry, even an
  // invalid one. Skipping one would move the error colour of the pending text onto another line.
  QStringList lines{lanText(title)};
  QList<QColor> colors{QColor()};
  if (info.hostName && !info.hostName->isEmpty()) lines << *info.hostName, colors << QColor();
  if (info.lastSyncAt)
    lines << lanText("lastSync") + colonAfterLabel() +
                 info.lastSyncAt->toLocalTime().toString(QStringLiteral("HH:mm:ss")),
        colors << QColor();
  if (const QString pending = lanPendingText(info); !pending.isEmpty()) lines << pending, colors << scheme.error;
  const bool unlinked = info.status == LanSyncStatus::unauthorized;
  // Icon, tone and button need no place in the key: they follow from the status and from flags
  // that also change the title. A busy host, for instance, swaps the title and so forces a redraw.
  const QString drawn = QString::number(static_cast<int>(info.status)) + lines.join(QChar(0x1F));
  if (drawn == drawn_) return;
  drawn_ = drawn;
  clearLanLayout(body());
  auto* row = new QWidget(this);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(iconLabel(glyph, metrics::kIconLarge, tone, row), 0, Qt::AlignTop);
  h->addWidget(textColumn(lines, colors, row), 1);
  // Clearing the body destroyed the previous button along with its row, so action_ has to be set
  // again in the same pass.
  action_ = unlinked ? filledButton(lanText("lanRelink")) : textButton(lanText("syncNow"), scheme.primary);
  action_->setObjectName(QStringLiteral("syncCardAction"));
  connect(action_, &AppButton::clicked, this, [this, unlinked] {
    if (unlinked && view_.relink) view_.relink();
    if (!unlinked && view_.syncNow) view_.syncNow();
  });
  h->addWidget(action_, 0, Qt::AlignVCenter);
  body()->addWidget(row);
}

QStringList LanSyncStatusCard::texts() const { return lanVisibleTexts(this); }

// ---- Badge ----

StatusBadge linkedSyncBadge(const LanSyncInfo& info) {
  // No default case, so a compiler that warns about unhandled enum values can point here when a
  // status is added.
  switch (info.status) {
    case LanSyncStatus::connected: return badgeOf(StatusBadgeKind::ok, "syncConnectedShort");
    case LanSyncStatus::inactive: return badgeOf(StatusBadgeKind::syncing, "syncStarting");
    case LanSyncStatus::unauthorized:
    case LanSyncStatus::storeDeleted: return badgeOf(StatusBadgeKind::problem, "syncUnlinkedShort");
    case LanSyncStatus::updateRequired: return badgeOf(StatusBadgeKind::problem, "syncUpdateShort");
    case LanSyncStatus::offline:
      if (info.hostBusy) return badgeOf(StatusBadgeKind::syncing, "lanHostBusy");
      break;
    case LanSyncStatus::error: break;
  }
  // Reached by error and by offline without a busy host; both look the same in the short badge.
  return badgeOf(StatusBadgeKind::problem, "syncOfflineShort");
}

// Not hosting leaves the numbers unset, while hosting sets them even at zero. With 0 of 3 devices
// online the badge is of the syncing kind and carries count 0 and total 3, so the indicator shows
// "0" instead of hiding it.
StatusBadge hostSyncBadge(bool hosting, const PairedOnlineCount& devices) {
  if (!hosting) return badgeOf(StatusBadgeKind::idle, "syncNotShared");
  StatusBadge b = devices.online > 0 ? badgeOf(StatusBadgeKind::ok, "syncSharingPhones")
                                     : badgeOf(StatusBadgeKind::syncing, "syncSharingNoPhone");
  b.count = devices.online;
  b.total = devices.total;
  return b;
}

// The icon is looked up by text key, not by kind, so badges of one kind can differ. A new key
// needs an entry here or it gets the general sync icon.
char16_t statusBadgeGlyph(const StatusBadge& badge) {
  static const QHash<QString, char16_t> glyphs{
      {QStringLiteral("syncNotShared"), icons::syncDisabled},
      {QStringLiteral("syncSharingNoPhone"), icons::tethering},
      {QStringLiteral("syncSharingPhones"), icons::tethering},
      {QStringLiteral("syncConnectedShort"), icons::cloudDone},
      {QStringLiteral("syncStarting"), icons::sync},
      {QStringLiteral("syncUnlinkedShort"), icons::linkOff},
      {QStringLiteral("syncUpdateShort"), icons::systemUpdate},
      {QStringLiteral("syncOfflineShort"), icons::cloudOff},
      {QStringLiteral("lanHostBusy"), icons::hourglass},
      {QStringLiteral("synchronizing"), icons::sync},
      {QStringLiteral("syncNoInternet"), icons::cloudOff},
      {QStringLiteral("pending"), icons::cloudUpload},
      {QStringLiteral("synced"), icons::cloudDone},
  };
  return glyphs.value(badge.textKey, icons::sync);
}

SyncBadgeSource::SyncBadgeSource(SyncBadgeEnv env, QObject* parent) : QObject(parent), env_(std::move(env)) {
  if (env_.watch) env_.watch(this, [this] { emit changed(); });
  tick_ = new QTimer(this);
  tick_->setInterval(env_.tickMs);
  // Devices going quiet produce no event, so the count must be worked out again as time passes.
  // Only standalone mode counts devices, and the other modes rely on the watch alone.
  connect(tick_, &QTimer::timeout, this, [this] {
    if (env_.mode && env_.mode() == AppMode::standalone) emit changed();
  });
  tick_->start();
}

// Computed anew at each call with nothing cached, so listeners get the current state however late
// they ask after changed().
StatusBadge SyncBadgeSource::badge() const {
  const AppMode mode = env_.mode ? env_.mode() : AppMode::none;
  switch (mode) {
    case AppMode::none: break;
    case AppMode::standalone: {
      const bool hosting = env_.hosting && env_.hosting();
      // Leaving the switch here skips reading the device list and ends at the same badge as a mode
      // without a store.
      if (!hosting) break;
      const QDateTime now = env_.clock ? env_.clock->nowLocal() : QDateTime::currentDateTime();
      const QList<PairedDevice> devices = env_.pairedDevices ? env_.pairedDevices() : QList<PairedDevice>{};
      return hostSyncBadge(true,
                           countOnlineDevices(devices, env_.seenAt ? env_.seenAt() : QHash<QString, QDateTime>{}, now));
    }
    case AppMode::linked: return linkedSyncBadge(env_.linkedInfo ? env_.linkedInfo() : LanSyncInfo{});
    case AppMode::cloud:
      if (env_.cloudBadge) return env_.cloudBadge();
      break;
  }
  // The shared fallback for no mode, a standalone computer that is not hosting, and cloud mode
  // without a badge callback.
  return hostSyncBadge(false, {});
}

SyncBadgeIndicator::SyncBadgeIndicator(SyncBadgeSource* source, QWidget* parent) : QWidget(parent), source_(source) {
  setObjectName(QStringLiteral("syncBadgeIndicator"));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  icon_ = new QLabel(this);
  count_ = makeLabel(QString(), FontSize::small, QFont::Bold, {}, this);
  h->addWidget(icon_);
  h->addWidget(count_);
  // Qt drops this connection when either side is destroyed. If the source goes first, the QPointer
  // turns null and refresh() draws a default badge.
  if (source_) connect(source_, &SyncBadgeSource::changed, this, &SyncBadgeIndicator::refresh);
  refresh();
}

// The label holds a number even while hidden, so visibility decides whether there is a count to
// report.
QString SyncBadgeIndicator::countText() const { return count_->isVisibleTo(this) ? count_->text() : QString(); }

void SyncBadgeIndicator::refresh() {
  const StatusBadge badge = source_ ? source_->badge() : StatusBadge{};
  const QColor color = badgeColor(badge);
  // The pixmap is made for the screen's pixel ratio, which keeps the icon sharp on scaled
  // displays.
  icon_->setPixmap(iconPixmap(statusBadgeGlyph(badge), metrics::kIconSmall, color, devicePixelRatioF()));
  count_->setText(QString::number(badge.count.value_or(0)));
  styleLabel(count_, FontSize::small, QFont::Bold, color);
  // The total, not the count, decides visibility: a count of zero is still worth showing when
  // devices are paired, but a badge without a total has no number.
  count_->setVisible(badge.total.has_value());
  QString tip = badge.text();
  // The pos:: prefix is required because the member countText() hides the free function of that
  // name. With 1 of 3 devices online, {total} becomes 3 and {count} becomes 1.
  if (badge.total)
    tip +=
        QLatin1Char('\n') + pos::countText(QStringLiteral("syncPairedCount"), *badge.total, QStringLiteral("{total}"))
                                .replace(QStringLiteral("{count}"), QString::number(badge.count.value_or(0)));
  setToolTip(tip);
}

SyncBadgeCard::SyncBadgeCard(SyncBadgeSource* source, QWidget* parent)
    : SectionCard(QString(), parent), source_(source) {
  setObjectName(QStringLiteral("syncBadgeCard"));
  auto* h = new QHBoxLayout();
  // The row joins the card's layout before it is filled. The labels already have the card as
  // parent, which owns and deletes them.
  body()->addLayout(h);
  icon_ = new QLabel(this);
  text_ = makeLabel(QString(), FontSize::body, QFont::Bold, {}, this);
  text_->setWordWrap(true);
  h->addWidget(icon_);
  h->addWidget(text_, 1);
  if (source_) connect(source_, &SyncBadgeSource::changed, this, &SyncBadgeCard::refresh);
  refresh();
}

QString SyncBadgeCard::text() const { return text_->text(); }

// Updates the two existing labels instead of rebuilding them, so it can run on each changed()
// without a check for equal content.
void SyncBadgeCard::refresh() {
  const StatusBadge badge = source_ ? source_->badge() : StatusBadge{};
  const QColor color = badgeColor(badge);
  icon_->setPixmap(iconPixmap(statusBadgeGlyph(badge), metrics::kIconLarge, color, devicePixelRatioF()));
  text_->setText(badge.text());
  styleLabel(text_, FontSize::body, QFont::Bold, color);
}

}  // namespace pos
