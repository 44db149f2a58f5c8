// What tells a user whether the device is in step: the offline and back
// notices of the banner area, its unlinked and update banners, the linked
// sync card of the store settings, the sync badge of a sharing PC with its
// 10-second tick, and the badge in the account header of the running program.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <memory>

#include "lan/lan_host.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/screens/sync_status_widgets.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "lan/wiring/lan_screens_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "test_lan_wiring.h"
#include "users/screens/account_widgets.h"

namespace pos {
namespace {

// Drives the widgets that report sync state with inputs set by hand and reads back what they show.
// Feed holds the mode, the sync info and a clock that moves only when told, and hands the widgets
// closures over those fields. A test changes a field, has the widget look again and then checks
// texts, banners, notices or click counters. The sharing badge is fed the same way through its own
// environment of closures, and the last test repeats it in a running program with a started host.
// The interface language is shared by the whole process, so tests that switch it set English again
// at their end.
class SettableClock : public Clock {
 public:
  explicit SettableClock(QDateTime now) : now_(std::move(now)) {}
  // The stored time has millisecond precision, so the last three digits of this value stay zero.
  qint64 nowMicros() const override { return now_.toMSecsSinceEpoch() * 1000; }
  void set(const QDateTime& now) { now_ = now; }
  void advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

 private:
  QDateTime now_;
};

// Local time. The steps below are offsets from it: 61 s is 10:01:01.
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0, 0));

// Looks the key up in the language in force at the time of the call, so an expected text must be
// computed after any setInterfaceLocale, not before.
QString tr(const char* key) { return translate(QString::fromLatin1(key)); }

// A linked device's sync state as the banners see it.
struct Feed {
  AppMode mode = AppMode::linked;
  LanSyncInfo info;
  // Shared with the widget through the view, so setting the time here is at once the time the
  // widget reads.
  std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>(kStart);
  QStringList notices;
  int relinks = 0, updates = 0, syncs = 0;

  // The closures capture this Feed by pointer. It has to be declared before the widget that uses
  // the view, so that it outlives it, and must not be copied or moved in between.
  LanSyncView view() {
    LanSyncView v;
    v.mode = [this] { return mode; };
    v.info = [this] { return info; };
    v.clock = clock;
    v.notify = [this](const QString& text) { notices << text; };
    v.relink = [this] { ++relinks; };
    v.openUpdate = [this] { ++updates; };
    v.syncNow = [this] { ++syncs; };
    return v;
  }
};

// The status can be chosen apart from the time, so a test can give a long-past offlineSince to a
// state that must not raise the notice.
LanSyncInfo offlineSince(const QDateTime& since, LanSyncStatus status = LanSyncStatus::offline) {
  LanSyncInfo info;
  info.status = status;
  info.offlineSince = since;
  return info;
}

LanSyncInfo connected() {
  LanSyncInfo info;
  info.status = LanSyncStatus::connected;
  return info;
}

void saveStatusGrab(QWidget* w, const QString& name) {
  // QPixmap's save does not create folders, so the directory has to be there first. grab() renders
  // the widget without it being shown on a screen.
  EXPECT_TRUE(QDir().mkpath(test::artifactsDir()));
  EXPECT_TRUE(w->grab().save(test::artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

TEST(LanBannerArea, OfflineAndBackNotices) {
  struct Step {
    qint64 atSeconds;  // since the start
    LanSyncInfo info;
    AppMode mode = AppMode::linked;
  };
  struct Case {
    const char* name;
    QList<Step> steps;
    // The full list expected at the end of the case, in order; an extra or repeated notice fails
    // too.
    QStringList notices;
  };
  const QDateTime t0 = kStart;
  const QString offline = tr("lanOfflineNotice");
  const QString back = tr("lanBackNotice");
  // The notice is due between 59 s and 61 s after offlineSince, and "back" follows only if
  // "offline" was shown. In the second case 61 s gives offline, 70 and 200 add nothing, 203 gives
  // back and 206 adds nothing. In the third the new period starts at 65 s, so at 130 s it is 65 s
  // old and earns its own notice.
  const Case cases[] = {
      {"59 s then connected", {{30, offlineSince(t0)}, {59, offlineSince(t0)}, {62, connected()}}, {}},
      {"61 s, staying offline, then connected",
       {{61, offlineSince(t0)},
        {70, offlineSince(t0)},
        {200, offlineSince(t0)},
        {203, connected()},
        {206, connected()}},
       {offline, back}},
      {"a second long offline period gets its own notice",
       {{61, offlineSince(t0)}, {64, connected()}, {130, offlineSince(t0.addSecs(65))}},
       {offline, back, offline}},
      {"unauthorized", {{120, offlineSince(t0, LanSyncStatus::unauthorized)}}, {}},
      {"update required", {{120, offlineSince(t0, LanSyncStatus::updateRequired)}}, {}},
      {"leaving linked mode forgets the notice",
       {{61, offlineSince(t0)}, {64, connected(), AppMode::standalone}, {67, connected()}},
       {offline}},
  };
  for (const Case& c : cases) {
    Feed feed;
    // A new area for each case, because it remembers between calls whether a notice was shown.
    LanBannerArea area(feed.view());
    for (const Step& step : c.steps) {
      // Clock, info and mode are all in place before onChanged(), which reads them together
      // through the view.
      feed.clock->set(t0.addSecs(step.atSeconds));
      feed.info = step.info;
      feed.mode = step.mode;
      area.onChanged();
    }
    EXPECT_EQ(feed.notices, c.notices) << c.name;
  }
}

// The scheduler publishes a state only when it changes: a device that stays
// out of reach gets the same state once, and the notice still comes after
// the minute, with nothing new published.
TEST(LanBannerArea, TheOfflineNoticeComesWithoutANewState) {
  Feed feed;
  // Five seconds into the offline period, so building the area must not show the notice yet.
  feed.clock->set(kStart.addSecs(5));
  feed.info = offlineSince(kStart);
  LanBannerArea area(feed.view());
  EXPECT_TRUE(feed.notices.isEmpty());
  feed.clock->set(kStart.addSecs(90));
  // Nothing calls onChanged() after the clock moved, so the notice can come only from the area's
  // own recheck. The 5000 ms are real time, while the 90 s exist only on the set clock.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !feed.notices.isEmpty(); }, 5000));
  EXPECT_EQ(feed.notices, QStringList{tr("lanOfflineNotice")});
  feed.clock->set(kStart.addSecs(200));
  area.onChanged();  // a second look (what the recheck timer runs) would only repeat the notice
  test::runPosted();
  EXPECT_EQ(feed.notices.size(), 1);
}

// A computer that answers "busy" (a long import) is there: no offline
// notice, the badge and the card say it is busy and that the sales follow.
TEST(LanBannerArea, ABusyComputerIsNotCalledUnreachable) {
  Feed feed;
  feed.clock->set(kStart.addSecs(5));
  feed.info = offlineSince(kStart);
  // The status stays offline and only this flag differs, so it alone must hold the notice back.
  feed.info.hostBusy = true;
  LanBannerArea area(feed.view());
  // Twice the minute after which an offline device would otherwise get its notice.
  feed.clock->set(kStart.addSecs(120));
  area.onChanged();
  test::runPosted();  // that look ran: nothing queued shows a notice later
  EXPECT_TRUE(feed.notices.isEmpty());
  const StatusBadge badge = linkedSyncBadge(feed.info);
  EXPECT_EQ(badge.kind, StatusBadgeKind::syncing);
  EXPECT_EQ(badge.text(), tr("lanHostBusy"));
  for (const char* lang : {"fr", "ar"}) {
    setInterfaceLocale(QLocale(QString::fromLatin1(lang)));
    LanSyncStatusCard card(feed.view());
    card.resize(520, card.sizeHint().height());
    // The title is the first text. value(0) gives an empty string on an empty list, so a card
    // without texts fails the check instead of crashing.
    EXPECT_EQ(card.texts().value(0), tr("lanHostBusy"));
    saveStatusGrab(&card, QStringLiteral("lan_sync_card_busy_") + QLatin1String(lang));
  }
  setInterfaceLocale(QLocale(QLocale::English));
}

TEST(LanBannerArea, UnlinkedAndUpdateBanners) {
  Feed feed;
  // Unauthorized alone is not enough: outside linked mode no banner may show.
  feed.mode = AppMode::standalone;
  feed.info.status = LanSyncStatus::unauthorized;
  LanBannerArea area(feed.view());
  EXPECT_EQ(area.banner(), LanBannerArea::Banner::none);

  feed.mode = AppMode::linked;
  feed.info.pendingSales = 4;
  area.onChanged();
  // ASSERT rather than EXPECT, since the button used below exists only with the right banner.
  ASSERT_EQ(area.banner(), LanBannerArea::Banner::unlinked);
  QStringList texts = area.texts();
  EXPECT_TRUE(texts.contains(tr("lanBannerUnlinked")));
  EXPECT_TRUE(texts.contains(countText(QStringLiteral("lanPendingSales"), 4, QStringLiteral("{count}"))))
      << texts.join("|").toStdString();
  ASSERT_TRUE(area.actionButton());
  EXPECT_EQ(area.actionButton()->text(), tr("lanRelink"));
  QTest::mouseClick(area.actionButton(), Qt::LeftButton);
  EXPECT_EQ(feed.relinks, 1);

  struct Case {
    const char* name;
    bool thisDevice;
    QString hostVersion;
    qint64 pendingSales, pendingChanges;
    const char* title;
    QString second;
    bool button;
  };
  // The second line joins the computer's version and the pending work with a bullet. The version
  // is trimmed, " 2.4 " to "2.4"; three pending changes give a text without a number, two pending
  // sales a counted one. With neither version nor pending work the line says that sales keep
  // working. The button appears only when this device is the one to update.
  const Case cases[] = {
      {"this device", true, " 2.4 ", 0, 3, "lanUpdateThisDevice",
       tr("lanComputerVersion").replace("{version}", "2.4") + " \u2022 " + tr("lanPendingChanges"), true},
      {"the computer", false, "1.0", 2, 0, "lanUpdateComputer",
       tr("lanComputerVersion").replace("{version}", "1.0") + " \u2022 " +
           countText(QStringLiteral("lanPendingSales"), 2, QStringLiteral("{count}")),
       false},
      {"nothing pending, no version", false, "", 0, 0, "lanUpdateComputer", tr("lanSalesKeepWorking"), false},
  };
  for (const Case& c : cases) {
    // The area is reused for all cases, so the info starts from its defaults and no count or
    // version of the previous case carries over.
    feed.info = LanSyncInfo{};
    feed.info.status = LanSyncStatus::updateRequired;
    feed.info.updateThisDevice = c.thisDevice;
    feed.info.hostAppVersion = c.hostVersion;
    feed.info.pendingSales = c.pendingSales;
    feed.info.pendingChanges = c.pendingChanges;
    area.onChanged();
    ASSERT_EQ(area.banner(), LanBannerArea::Banner::updateRequired) << c.name;
    texts = area.texts();
    EXPECT_EQ(texts.value(0), tr(c.title)) << c.name;
    EXPECT_EQ(texts.value(1), c.second) << c.name;
    EXPECT_EQ(bool(area.actionButton()), c.button) << c.name;
    EXPECT_EQ(texts.contains(tr("lanUpdateOpen")), c.button) << c.name;
  }
  // The last case left the banner without a button. Turning this flag on has to bring it back, so
  // the button is fetched again after onChanged().
  feed.info.updateThisDevice = true;
  area.onChanged();
  ASSERT_TRUE(area.actionButton());
  QTest::mouseClick(area.actionButton(), Qt::LeftButton);
  EXPECT_EQ(feed.updates, 1);

  // A good connection must clear both the banner and its texts, not just hide the button.
  feed.info = connected();
  area.onChanged();
  EXPECT_EQ(area.banner(), LanBannerArea::Banner::none);
  EXPECT_TRUE(area.texts().isEmpty());
}

TEST(LanBannerArea, GrabsInArabicAndFrench) {
  for (const char* code : {"ar", "fr"}) {
    setInterfaceLocale(languageEntryFor(QString::fromLatin1(code)).locale());
    // The direction is set on each banner by hand, so the Arabic picture is mirrored whatever the
    // application's own direction is.
    const bool rtl = QLatin1String(code) == QLatin1String("ar");
    Feed feed;
    feed.info.status = LanSyncStatus::unauthorized;
    feed.info.pendingSales = 3;
    LanBannerArea unlinked(feed.view());
    unlinked.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // The width is fixed and the height comes from the size hint, taken after language and
    // direction are set.
    unlinked.resize(760, unlinked.sizeHint().height());
    saveStatusGrab(&unlinked, QStringLiteral("lan_banner_unlinked_%1").arg(QLatin1String(code)));
    // The first banner still reads this feed, but its picture is already saved, so changing the
    // info cannot alter it.
    feed.info = LanSyncInfo{};
    feed.info.status = LanSyncStatus::updateRequired;
    feed.info.updateThisDevice = true;
    feed.info.hostAppVersion = QStringLiteral("2.4");
    feed.info.pendingChanges = 2;
    LanBannerArea update(feed.view());
    update.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    update.resize(760, update.sizeHint().height());
    saveStatusGrab(&update, QStringLiteral("lan_banner_update_%1").arg(QLatin1String(code)));
  }
  setInterfaceLocale(languageEntryFor(QStringLiteral("en")).locale());
}

TEST(LanSyncStatusCard, StatesAndActions) {
  // The texts below are English ("Last sync: ", where French has " : "),
  // whatever language an earlier test left.
  setInterfaceLocale(QLocale(QLocale::English));
  struct Case {
    LanSyncStatus status;
    bool updateThisDevice;
    const char* title;
    const char* action;
    bool hostBusy = false;
  };
  // Only unauthorized offers relinking; the other states keep syncNow, storeDeleted and
  // updateRequired among them. The same offline status gets another title once hostBusy is set.
  const Case cases[] = {
      {LanSyncStatus::inactive, false, "syncStarting", "syncNow"},
      {LanSyncStatus::connected, false, "syncConnected", "syncNow"},
      {LanSyncStatus::offline, false, "syncOffline", "syncNow"},
      {LanSyncStatus::offline, false, "lanHostBusy", "syncNow", true},
      {LanSyncStatus::unauthorized, false, "lanError_unauthorized", "lanRelink"},
      {LanSyncStatus::error, false, "syncError", "syncNow"},
      {LanSyncStatus::storeDeleted, false, "lanError_storeDeleted", "syncNow"},
      {LanSyncStatus::updateRequired, true, "lanError_updateThisDevice", "syncNow"},
      {LanSyncStatus::updateRequired, false, "lanError_updateComputer", "syncNow"},
  };
  for (const Case& c : cases) {
    Feed feed;
    feed.info.status = c.status;
    feed.info.updateThisDevice = c.updateThisDevice;
    feed.info.hostBusy = c.hostBusy;
    LanSyncStatusCard card(feed.view());
    EXPECT_EQ(card.texts().value(0), tr(c.title)) << c.title;
    ASSERT_TRUE(card.actionButton());
    EXPECT_EQ(card.actionButton()->text(), tr(c.action)) << c.title;
    QTest::mouseClick(card.actionButton(), Qt::LeftButton);
    // One click must raise exactly one of the two counters, which also catches a button with the
    // right text and the wrong action.
    const bool relink = QLatin1String(c.action) == QLatin1String("lanRelink");
    EXPECT_EQ(feed.relinks, relink ? 1 : 0) << c.title;
    EXPECT_EQ(feed.syncs, relink ? 0 : 1) << c.title;
  }

  Feed feed;
  feed.info = connected();
  feed.info.hostName = QStringLiteral("CASHIER-PC");
  feed.info.lastSyncAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7));
  // Sales and changes are both waiting, and the card mentions the sales. Once they drop to 0
  // below, the same fourth line speaks of the changes.
  feed.info.pendingSales = 5;
  feed.info.pendingChanges = 9;
  LanSyncStatusCard card(feed.view());
  EXPECT_EQ(card.texts().mid(0, 4),
            (QStringList{tr("syncConnected"), "CASHIER-PC", tr("lastSync") + ": 09:05:07",
                         countText(QStringLiteral("lanPendingSales"), 5, QStringLiteral("{count}"))}));
  feed.info.pendingSales = 0;
  card.refresh();
  EXPECT_EQ(card.texts().value(3), tr("lanPendingChanges"));
}

// The id doubles as the name. No lastSeen stands for a device that has never made contact.
PairedDevice device(const QString& id, std::optional<QDateTime> lastSeen) {
  PairedDevice d;
  d.deviceId = id;
  d.name = id;
  d.lastSeenAt = lastSeen;
  return d;
}

TEST(SyncBadge, SharingPcCountsDevicesSeenInTheLast30Seconds) {
  auto clock = std::make_shared<SettableClock>(kStart);
  AppMode mode = AppMode::standalone;
  bool hosting = true;
  // One seen by this run's requests 10 s ago, one stored 31 s ago, one never.
  const QList<PairedDevice> devices{device("a", kStart.addSecs(-600)), device("b", kStart.addSecs(-31)),
                                    device("c", std::nullopt)};
  // Device a was stored as seen 600 s ago, but this newer contact of 10 s ago has to win, which
  // makes it the one device counted out of three.
  const QHash<QString, QDateTime> seen{{"a", kStart.addSecs(-10)}};
  SyncBadgeEnv env;
  // The closures capture the local variables by reference, so assigning mode or hosting further
  // down changes what the source reads next.
  env.mode = [&] { return mode; };
  env.hosting = [&] { return hosting; };
  env.pairedDevices = [&] { return devices; };
  env.seenAt = [&] { return seen; };
  env.clock = clock;
  // A short tick in real milliseconds, so the test need not wait ten seconds for the indicator to
  // look again.
  env.tickMs = 30;
  SyncBadgeSource source(env);
  SyncBadgeIndicator indicator(&source);

  StatusBadge badge = source.badge();
  EXPECT_EQ(badge.textKey, QStringLiteral("syncSharingPhones"));
  EXPECT_EQ(badge.kind, StatusBadgeKind::ok);
  EXPECT_EQ(badge.count, 1);
  EXPECT_EQ(badge.total, 3);
  EXPECT_EQ(indicator.countText(), QStringLiteral("1"));
  EXPECT_TRUE(indicator.toolTip().contains(tr("syncPairedCount").replace("{count}", "1").replace("{total}", "3")));

  // Past 30 s since the first one's contact: the next tick drops it.
  clock->advance(21);
  // Device a is now 10 + 21 = 31 s old, just past the limit. No refresh() is called, so the tick
  // has to bring the count to 0.
  EXPECT_TRUE(QTest::qWaitFor([&] { return indicator.countText() == QLatin1String("0"); }, 2000));
  badge = source.badge();
  EXPECT_EQ(badge.textKey, QStringLiteral("syncSharingNoPhone"));
  EXPECT_EQ(badge.kind, StatusBadgeKind::syncing);
  EXPECT_EQ(badge.count, 0);
  EXPECT_EQ(badge.total, 3);

  // A host that is not sharing has no count at all: total is unset rather than 0 and the
  // indicator's number is empty.
  hosting = false;
  indicator.refresh();
  badge = source.badge();
  EXPECT_EQ(badge.textKey, QStringLiteral("syncNotShared"));
  EXPECT_FALSE(badge.total.has_value());
  EXPECT_TRUE(indicator.countText().isEmpty());
  SyncBadgeCard card(&source);
  EXPECT_EQ(card.text(), tr("syncNotShared"));

  // The linked states.
  mode = AppMode::linked;
  // Seven states share five texts: storeDeleted reads like unauthorized, and error reads like
  // offline.
  const std::pair<LanSyncStatus, const char*> linked[] = {
      {LanSyncStatus::connected, "syncConnectedShort"},   {LanSyncStatus::inactive, "syncStarting"},
      {LanSyncStatus::unauthorized, "syncUnlinkedShort"}, {LanSyncStatus::storeDeleted, "syncUnlinkedShort"},
      {LanSyncStatus::updateRequired, "syncUpdateShort"}, {LanSyncStatus::offline, "syncOfflineShort"},
      {LanSyncStatus::error, "syncOfflineShort"}};
  for (const auto& [status, key] : linked) {
    LanSyncInfo info;
    info.status = status;
    EXPECT_EQ(linkedSyncBadge(info).textKey, QString::fromLatin1(key));
  }
}

// The sharing PC of the running program: its account header shows the count.
class SharingShop : public test::RunningApp {
 public:
  // The host gets a port that was free when asked and no discovery. The program has to reach
  // /local/setup before a test goes on.
  SharingShop()
      : RunningApp({.size = {1200, 800}, .registerScreens = [](AppComposition& c) {
                      (void)test::installTestLanWiring(c);
                      installLanStatusWiring(c);
                      (void)installLanSyncWiring(c);
                    }}) {
    // A standalone store is all the badge needs.
    EXPECT_TRUE(session().startStandaloneStore().isSuccess());
    EXPECT_TRUE(waitFor(QStringLiteral("/local/setup")));
  }
  LanHostAccess& access() { return *scope().find<LanHostAccess>(); }
};

// Gives an empty string while the chip does not exist, so a wait can poll it from the start.
QString statusChipText(QWidget* root) {
  auto* chip = root->findChild<QPushButton*>(QStringLiteral("statusChip"));
  return chip ? chip->text() : QString();
}

TEST(SyncBadge, AccountHeaderAndSettingsCardShowIt) {
  SharingShop app;
  AccountHeaderCard header(app.session(), lanAccountHeaderInputs(app.scope()));
  QWidget* root = &header;
  EXPECT_TRUE(QTest::qWaitFor([&] { return statusChipText(root) == tr("syncNotShared"); }, 3000))
      << statusChipText(root).toStdString();

  LanHost* host = app.access().host;
  ASSERT_TRUE(host);
  auto started = host->start(QStringLiteral("store"), QStringLiteral("Shop"));
  // Keeps the event loop running until the future is done; the result is read only after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 10000));
  ASSERT_TRUE(started.result().isSuccess()) << started.result().error().toString().toStdString();
  // Real time this time. Device a has 20 s left before it passes the 30 s limit, more than the
  // wait below takes, and b is already past it.
  const QDateTime now = QDateTime::currentDateTime();
  ASSERT_TRUE(
      app.access()
          .records
          ->savePairedDevices({device("a", now.addSecs(-10)), device("b", now.addSecs(-31)), device("c", std::nullopt)})
          .isSuccess());
  // The records were written directly, so the signal is raised by hand; the wait of 3 s is shorter
  // than the 10-second tick.
  emit host->changed();
  const QString one = tr("syncSharingPhones").replace("{count}", "1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return statusChipText(root) == one; }, 3000)) << statusChipText(root).toStdString();

  // The store settings' card of a PC is the badge card.
  std::unique_ptr<QWidget> card(lanStoreSyncCard(app.scope(), nullptr));
  // Created without a parent, so the unique_ptr owns the card and the cast pointer is only
  // borrowed.
  auto* badgeCard = qobject_cast<SyncBadgeCard*>(card.get());
  ASSERT_TRUE(badgeCard);
  EXPECT_EQ(badgeCard->text(), one);
  host->stop();
}

}  // namespace
}  // namespace pos
