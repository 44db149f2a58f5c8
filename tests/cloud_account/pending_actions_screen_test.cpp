// The unsent changes as the shop sees them: the owner's page (parked ones
// first, with why; retry; drop after a confirmation), the line that tells the
// cashier the sync state, and the notice of a transfer refused over unsent
// changes. Offscreen, in the running application, over a real queue.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "sync/account/screens/cloud_sync_strip.h"
#include "sync/account/screens/pending_actions_screen.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_summary.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/entities/category.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "sync/store_data/screens/transfer_pieces.h"
#include "sync/store_data/store_transfer.h"
#include "support/running_app.h"
#include "support/screen_support.h"
#include "users/service_errors.h"

namespace pos::test {
namespace {

// A device's queue over the in-process cloud: one change the cloud can never
// take (parked by the first replay) and one that waits for the network.
struct QueueWithPoison {
  // Queues two changes and replays them once, so a test starts with one of each kind. Change 1 has
  // "abc" as its parameter, which the replay cannot read, so it is parked. Change 2 is well
  // formed, reaches the commit and meets the armed failure, so it stays queued without being
  // parked.
  QueueWithPoison() {
    EXPECT_TRUE(dir.isValid());
    EXPECT_TRUE(db.openAt(dir.filePath(QStringLiteral("q.db"))).isSuccess());
    clock->setCloudModeActive(true);
    CategoryModel c;
    c.id = 9;
    c.createdById = QStringLiteral("store-A");
    // The page test looks for this name in the second row, to see that a waiting change is shown
    // by what it holds.
    c.name = QStringLiteral("Boissons");
    c.createdAt = c.updatedAt = QStringLiteral("2026-12-17T09:00:00.000");
    (void)enqueueQueuedAction(table, *clock,
                              QueuedAction{1, queued_repo::kCustomer, QStringLiteral("deleteCustomer"),
                                           QStringLiteral("abc"), true, QStringLiteral("2026-12-17T08:00:00.000")});
    (void)enqueueQueuedAction(
        table, *clock,
        QueuedAction{2, queued_repo::kCategory, QStringLiteral("createCategory"), queuedJsonParam(c.toMap()), true,
                     QStringLiteral("2026-12-17T09:00:00.000")});
    // Without this armed failure the in-process cloud would take the category, and the queue would
    // be left with the parked change alone.
    server->failNext(CloudOp::commit, cloud_code::kUnavailable);
    const QueueReplayReport report = replayQueue(queue);
    // One and not two: an unavailable cloud is a reason to wait, not to park.
    EXPECT_EQ(report.parked, 1);
  }
  // The callbacks capture this object, so it has to outlive the page that holds them. Retry and
  // drop note the id before they touch the queue, which lets a test tell a button that did nothing
  // from one that acted. The owner flag is read at each call, so a test can flip it and reload the
  // page.
  PendingActionsEnv env() {
    PendingActionsEnv e;
    e.load = [this] { return queue.entries(); };
    e.retry = [this](const QueuedActionEntry& entry) {
      retried << entry.action.id;
      return queue.unpark(entry.action.id);
    };
    e.drop = [this](const QueuedActionEntry& entry) {
      dropped << entry.action.id;
      return queue.drop(entry.action.id);
    };
    e.canEdit = [this] { return owner; };
    e.back = [] {};
    return e;
  }

  // The order of these members matters: the table is built on the database, the queue on the
  // table, the store and the clock. Destruction runs the other way, so the database goes before
  // the temporary folder that holds its file.
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  std::shared_ptr<SyncedClock> clock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [] { return true; }, clock};
  bool owner = true;
  QList<qint64> retried, dropped;
};

// Gives the first visible dialog among the top-level windows, or null when there is none, so
// callers assert on it before use. The visibility check passes over a dialog that is closed but
// not yet deleted.
AppDialog* visibleDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Searches the whole tree under the widget, not just its direct children, and leaves out empty
// labels. Button captions are not QLabel texts and do not appear.
QStringList labelTexts(QWidget* w) {
  QStringList out;
  for (QLabel* l : w->findChildren<QLabel*>())
    if (!l->text().isEmpty()) out << l->text();
  return out;
}

TEST(PendingActionsPage, ListsParkedFirstRetriesAndDropsOnlyAfterConfirming) {
  RunningApp app;
  QueueWithPoison q;
  (void)app.scope().language().setLanguageCode(QStringLiteral("en"));
  auto* page = new PendingActionsScreen(q.env(), &app.window());
  page->resize(900, 600);
  page->show();
  settle();
  // The first number is the whole queue, the second the parked part of it: 2 changes, 1 parked.
  EXPECT_EQ(page->summaryText(), pendingActionsSummary(2, 1));
  ASSERT_EQ(page->entries().size(), 2);
  // Parked first, with what it is and why it cannot go.
  const QList<QWidget*> rows = page->findChildren<QWidget*>(QStringLiteral("pendingActionRow"));
  ASSERT_EQ(rows.size(), 2);
  const QString first = labelTexts(rows.first()).join(QLatin1Char('\n'));
  EXPECT_TRUE(first.contains(translate("queuedRecord_customer"))) << first.toStdString();
  EXPECT_TRUE(first.contains(translate("queuedError_unreadable"))) << first.toStdString();
  const QString second = labelTexts(rows.last()).join(QLatin1Char('\n'));
  EXPECT_TRUE(second.contains(QStringLiteral("Boissons"))) << second.toStdString();
  // The category has already failed once, yet its row gives no general error text, since it is
  // merely waiting.
  EXPECT_FALSE(second.contains(translate("queuedError_other")));

  // Retry sends the parked one with the next replay.
  QTest::mouseClick(page->retryButton(0), Qt::LeftButton);
  EXPECT_EQ(q.retried, (QList<qint64>{1}));
  // Retrying takes the parked mark off but keeps the change in the queue: still 2, now 0 parked.
  EXPECT_EQ(page->summaryText(), pendingActionsSummary(2, 0));
  q.server->failNext(CloudOp::commit, cloud_code::kUnavailable);  // the category still waits for the network
  EXPECT_EQ(replayQueue(q.queue).parked, 1);                   // still unreadable: parked again
  // The replay ran on the queue directly, not through the page, so the page has to read it again.
  page->reload();

  // Drop asks first; cancel keeps it.
  QTest::mouseClick(page->dropButton(0), Qt::LeftButton);
  AppDialog* ask = visibleDialog();
  ASSERT_TRUE(ask);
  EXPECT_TRUE(labelTexts(ask).join(QLatin1Char(' ')).contains(translate("queuedRecord_customer")));
  // The first button is the cancel, the second the confirmation; the recorded drops below show
  // which is which.
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("firstAction")), Qt::LeftButton);
  settle();
  EXPECT_TRUE(q.dropped.isEmpty());
  EXPECT_EQ(page->entries().size(), 2);
  QTest::mouseClick(page->dropButton(0), Qt::LeftButton);
  ask = visibleDialog();
  ASSERT_TRUE(ask);
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("secondAction")), Qt::LeftButton);
  settle();
  EXPECT_EQ(q.dropped, (QList<qint64>{1}));
  ASSERT_EQ(page->entries().size(), 1);
  EXPECT_EQ(page->entries().first().action.id, 2);

  // A cashier sees the list but cannot change it.
  q.owner = false;
  // The right to edit is taken up again on reload. The buttons stay in the row but are disabled.
  page->reload();
  EXPECT_FALSE(page->retryButton(0)->isEnabled());
  EXPECT_FALSE(page->dropButton(0)->isEnabled());
  // The page is a child of the window, which outlives the queue object. Deleting it here keeps it
  // from holding callbacks into a destroyed queue.
  delete page;
}

TEST(PendingActionsPage, GrabsInArabicAndFrench) {
  RunningApp app;
  QueueWithPoison q;
  for (const QString& code : {QStringLiteral("ar"), QStringLiteral("fr")}) {
    (void)app.scope().language().setLanguageCode(code);
    // The page is built after the language is set, so each round gets its own texts from the
    // start.
    auto* page = new PendingActionsScreen(q.env(), &app.window());
    page->resize(820, 520);
    page->show();
    settle();
    EXPECT_TRUE(grab(page, QStringLiteral("pending_actions_") + code));
    QTest::mouseClick(page->dropButton(0), Qt::LeftButton);
    AppDialog* ask = visibleDialog();
    ASSERT_TRUE(ask);
    settle();
    EXPECT_TRUE(grab(ask, QStringLiteral("pending_action_drop_") + code));
    // Closing with false refuses the drop, so the second language finds the same two rows.
    ask->closeWith(false);
    settle();
    delete page;
  }
}

TEST(CloudSyncStripTest, TellsOfflineSendingAndWhatWaits) {
  struct Case {
    const char* name;
    CloudSyncStripState state;
    char16_t glyph;
    CloudSyncTone tone;
    QStringList texts;
  };
  // Counts take the form of their number ("1 non envoyée", "2 non envoyées").
  const QString waiting3 = countText(QStringLiteral("cloudStripWaiting"), 3, QStringLiteral("{count}"));
  const QString parked1 = countText(QStringLiteral("cloudStripParked"), 1, QStringLiteral("{count}"));
  // The last two numbers of a state are the queued and the parked changes, and the queued count
  // includes the parked ones. In the last case 4 are queued and 1 is parked, so the text says 3
  // waiting and 1 parked. That case also takes the problem tone although the device is online.
  const QList<Case> cases = {
      {"in step", {true, true, false, 0, 0}, icons::cloudDone, CloudSyncTone::ok, {translate("cloudStripSynced")}},
      {"offline with sales waiting",
       {true, false, false, 3, 0},
       icons::cloudOff,
       CloudSyncTone::problem,
       {translate("cloudStripOffline"), waiting3}},
      {"sending",
       {true, true, true, 3, 0},
       icons::sync,
       CloudSyncTone::busy,
       {translate("cloudStripSending"), waiting3}},
      {"waiting online", {true, true, false, 3, 0}, icons::cloudUpload, CloudSyncTone::waiting, {waiting3}},
      {"one set aside", {true, true, false, 4, 1}, icons::warning, CloudSyncTone::problem, {waiting3, parked1}},
  };
  for (const Case& c : cases) {
    const CloudSyncStripLook look = cloudSyncStripLook(c.state);
    EXPECT_EQ(look.glyph, c.glyph) << c.name;
    EXPECT_EQ(look.tone, c.tone) << c.name;
    // Each expected part has to appear; their order and what stands between them are left open.
    for (const QString& t : c.texts) EXPECT_TRUE(look.text.contains(t)) << c.name << ": " << look.text.toStdString();
  }
}

TEST(CloudSyncStripTest, FollowsTheQueueAndHidesOutsideCloudMode) {
  RunningApp app;
  CloudSyncStripState state{true, true, false, 0, 0};
  int opened = 0;
  CloudSyncStrip::Env env;
  env.state = [&] { return state; };
  env.open = [&] { ++opened; };
  // A short period, so that the waits below see a changed state soon.
  env.refreshMs = 200;
  auto* strip = new CloudSyncStrip(env, &app.window());
  strip->show();
  EXPECT_EQ(strip->text(), translate("cloudStripSynced"));
  // The button is there when something is queued; with an empty queue there is nothing to open.
  EXPECT_FALSE(strip->openButton()->isVisible());
  state.queued = 2;  // a sale went into the queue: no signal, the tick shows it
  ASSERT_TRUE(waitUntil([&] { return strip->text().contains(QStringLiteral("2")); }));
  EXPECT_TRUE(strip->openButton()->isVisible());
  QTest::mouseClick(strip->openButton(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  state.cloud = false;
  ASSERT_TRUE(waitUntil([&] { return !strip->isVisible(); }));
  // The strip's callbacks refer to local variables of this test, so it goes before they do.
  delete strip;
}

TEST(PendingActionsNoticeTest, LeadsARefusedTransferToThePage) {
  RunningApp app;
  QList<QString> calls;
  // The link is set for the whole process, not for one notice. Its first callback gives the queued
  // and the parked count, here 3 and 1, the second opens the page.
  setPendingActionsLink({[] { return qMakePair(qint64(3), qint64(1)); }, [&] { calls << QStringLiteral("open"); }});
  auto* notice = new PendingActionsNotice([&] { calls << QStringLiteral("close"); }, &app.window());
  notice->showFor(cloudTransferError(kPendingCloudActions));
  EXPECT_FALSE(notice->isHidden());
  EXPECT_TRUE(notice->text().contains(QStringLiteral("3")));
  EXPECT_TRUE(notice->text().contains(
      translate("pendingActionsParked").replace(QStringLiteral("{count}"), QStringLiteral("1"))));
  QTest::mouseClick(notice->openButton(), Qt::LeftButton);
  // The order counts: the place that shows the notice is closed before the page opens.
  EXPECT_EQ(calls, (QList<QString>{QStringLiteral("close"), QStringLiteral("open")}));
  // Another refusal hides a notice that was already showing, so an old message does not stay
  // beside a new error.
  notice->showFor(cloudTransferError(CloudTransferError::ownerOnly));
  EXPECT_TRUE(notice->isHidden());
  // This also takes away the callback that refers to the local list, which a later test must not
  // reach.
  setPendingActionsLink({});
  notice->showFor(cloudTransferError(kPendingCloudActions));
  EXPECT_TRUE(notice->isHidden());  // no page to lead to
  delete notice;
}

}  // namespace
}  // namespace pos::test
