/*
 * Puts the offline queue in front of the user: a page that lists, retries and drops queued
 * actions, a sync strip in the home shell, and a row with the counts on a settings card. Page and
 * strip receive their behaviour as sets of functions over the scope (pageEnv, stripEnv), while the
 * row is built directly. All of them hear about changes through watchSync, which listens to the
 * sync coordinator. Retry and drop go to the queue's replayer first and involve the coordinator
 * afterwards.
 */
#include "sync/account/wiring/cloud_queue_wiring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "sync/account/screens/cloud_sync_strip.h"
#include "sync/account/screens/pending_actions_screen.h"
#include "cloud/offline_queue.h"
#include "cloud/queued_action_summary.h"
#include "sync/cloud/cloud_sync_coordinator.h"
#include "sync/cloud/wiring/cloud_sync_wiring.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/db/device_log.h"
#include "data/platform/log.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/router/router_back.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "sync/store_data/store_transfer.h"
#include "users/log_contexts.h"

namespace pos {

namespace {

// Registration and push share this constant, so the link cannot drift from the registered page.
const QString kPendingActionsRoute = QStringLiteral("/account/store-settings/pending-actions");

// The session and the clock must both say cloud; while only one does, the strip reports its
// default state and the card gets no row.
bool inCloudMode(AppScope& scope) {
  return scope.session().state().mode == AppMode::cloud && scope.clockPtr()->cloudModeActive();
}

// A failed count reads as 0 queued and 0 parked, so these displays never have to show an error.
QPair<qint64, qint64> queueCounts(AppScope& scope) { return offlineQueue(scope).table().counts().valueOr({0, 0}); }

void openPage(AppScope* sp) {
  if (sp->hasRouter()) sp->router().push(kPendingActionsRoute);
}

// Runs when the queue may have changed: the coordinator's state.
void watchSync(AppScope* sp, QObject* receiver, std::function<void()> onChange) {
  // Without a coordinator nothing is connected and onChange never runs, so callers must fetch
  // their first value themselves.
  CloudSyncServices* services = cloudSyncServices(*sp);
  if (!services || !services->coordinator) return;
  // The receiver is the connection's context: Qt disconnects when it is destroyed, so onChange may
  // safely be tied to that widget's lifetime.
  QObject::connect(services->coordinator.get(), &CloudSyncCoordinator::changed, receiver,
                   [onChange = std::move(onChange)] { onChange(); });
}

// The order matters: the action is dropped first, and only a successful drop is logged. From then
// on the result is success, even if the log entry fails, because the action is already gone.
Result<Unit> dropAction(AppScope* sp, const QueuedActionEntry& entry) {
  QueuedActionRepositoryImpl* replayer = offlineQueue(*sp).replayer();
  if (!replayer) return Failure(QStringLiteral("No cloud queue"));
  const auto dropped = replayer->drop(entry.action.id);
  if (dropped.isFailure()) return dropped;
  // The owner gave up a change the cloud never got: it stays on record.
  const QueuedActionSummary s = summarizeQueuedAction(entry.action);
  // Cuts the 13 characters of the prefix: a key "queuedRecord_abc" is logged as "abc".
  QVariantMap details{{QStringLiteral("record"), s.recordKey.mid(QStringLiteral("queuedRecord_").size())},
                      {QStringLiteral("method"), entry.action.method},
                      {QStringLiteral("name"), s.name},
                      {QStringLiteral("queuedAt"), entry.action.createdAt}};
  if (s.recordId) details.insert(QStringLiteral("recordId"), QString::number(*s.recordId));
  if (entry.parked) details.insert(QStringLiteral("error"), entry.parked->errorKind);
  // Without a device context the entry is still written, with an empty device id and no device
  // name or user name.
  const std::optional<DeviceLogContext> who = deviceLogContext(sp->database());
  if (const auto& context = who) {
    if (context->userName) details.insert(QStringLiteral("user"), *context->userName);
  }
  const SessionState& state = sp->session().state();
  try {
    // The entry goes into the database that holds the queue table, while the device context above
    // is read from the scope's database.
    insertDeviceLog(offlineQueue(*sp).table().database(), QStringLiteral("queuedActionDropped"), details,
                    who ? who->deviceId : QString(), who ? std::optional<QString>(who->deviceName) : std::nullopt,
                    QString::number(entry.action.id), state.user ? state.user->id : QString(),
                    QStringLiteral("QueuedAction"));
  } catch (...) {
    logError(QStringLiteral("Dropped queued action not logged: ") + Error::fromCurrentException().toString());
  }
  // The replayer changed the queue without the coordinator, which is therefore asked to look at it
  // again.
  if (CloudSyncServices* services = cloudSyncServices(*sp)) services->coordinator->refreshQueueState();
  return Success();
}

// Success means that the entry is no longer parked, not that it was sent; the outcome of the send
// is not reported here.
Result<Unit> retryAction(AppScope* sp, const QueuedActionEntry& entry) {
  QueuedActionRepositoryImpl* replayer = offlineQueue(*sp).replayer();
  if (!replayer) return Failure(QStringLiteral("No cloud queue"));
  const auto r = replayer->unpark(entry.action.id);
  if (r.isFailure()) return r;
  // The send itself runs with the coordinator's next turn, not inside the click.
  if (CloudSyncServices* services = cloudSyncServices(*sp)) {
    // The coordinator may be destroyed before the timer fires; the QPointer is then null and the
    // flush is skipped.
    QPointer<CloudSyncCoordinator> c(services->coordinator.get());
    QTimer::singleShot(0, c, [c] {
      if (c) c->flushQueue();
    });
  }
  return Success();
}

PendingActionsEnv pageEnv(AppScope* sp, AppRouter* router) {
  PendingActionsEnv env;
  env.load = [sp]() -> Result<QList<QueuedActionEntry>> {
    QueuedActionRepositoryImpl* replayer = offlineQueue(*sp).replayer();
    // With no replayer the page gets an empty list, whereas retry and drop answer the same case
    // with a failure.
    if (!replayer) return Success(QList<QueuedActionEntry>{});
    return replayer->entries();
  };
  env.retry = [sp](const QueuedActionEntry& e) { return retryAction(sp, e); };
  env.drop = [sp](const QueuedActionEntry& e) { return dropAction(sp, e); };
  // Asked anew at each call, so a change of the signed-in user counts while the page is open.
  env.canEdit = [sp] { return sp->session().state().canOwnerEdit(); };
  env.back = routerBackAction(router, QStringLiteral("/account/store-settings"));
  env.watch = [sp](QObject* receiver, std::function<void()> onChange) { watchSync(sp, receiver, std::move(onChange)); };
  return env;
}

CloudSyncStrip::Env stripEnv(AppScope* sp) {
  CloudSyncStrip::Env env;
  env.state = [sp] {
    CloudSyncStripState st;
    // Returns before the queue is counted: a standalone store never reads the table for the strip.
    if (!inCloudMode(*sp)) return st;
    st.cloud = true;
    CloudSyncServices* services = cloudSyncServices(*sp);
    // Without a coordinator, online and sending keep their defaults, but the counts below are
    // still filled in.
    if (services && services->coordinator) {
      const CloudSyncState& s = services->coordinator->state();
      st.online = s.gate.online;
      st.sending = s.syncing();
    }
    const auto [queued, parked] = queueCounts(*sp);
    st.queued = queued;
    st.parked = parked;
    return st;
  };
  env.watch = [sp](QObject* receiver, std::function<void()> onChange) { watchSync(sp, receiver, std::move(onChange)); };
  env.canOpen = [sp] { return sp->session().state().canOwnerEdit(); };
  env.open = [sp] { openPage(sp); };
  return env;
}

}  // namespace

void installCloudQueueWiring(AppComposition& composition) {
  composition.screens().registerScreen(kPendingActionsRoute, [](const RouteContext& ctx) -> QWidget* {
    return new PendingActionsScreen(pageEnv(ctx.scope, ctx.router));
  });
  composition.addAppWideHolder(QStringLiteral("cloudQueue"), [](AppScope& scope) -> QObject* {
    // No sync services means no strip and no link; the page's route stays registered regardless.
    if (!cloudSyncServices(scope)) return nullptr;
    AppScope* sp = &scope;
    // Takes the present services, changes only syncStrip and puts them back, so entries set by
    // other wiring survive.
    HomeShellServices shell = homeShellServices(scope);
    shell.syncStrip = [sp](QWidget* parent) -> QWidget* { return new CloudSyncStrip(stripEnv(sp), parent); };
    setHomeShellServices(scope, std::move(shell));
    setPendingActionsLink({[sp] { return queueCounts(*sp); }, [sp] { openPage(sp); }});
    auto* holder = new QObject();
    // The link must not outlive the scope it pushes routes on.
    QObject::connect(holder, &QObject::destroyed, [] { setPendingActionsLink({}); });
    return holder;
  });
}

// Returns the card it was given in every case. The conditions are tested once, when the card is
// built: a later change of mode neither adds nor removes the row.
QWidget* withPendingActionsRow(AppScope& scope, QWidget* card) {
  auto* section = qobject_cast<SectionCard*>(card);
  if (!section || !inCloudMode(scope) || !offlineQueue(scope).replayer()) return card;
  AppScope* sp = &scope;
  // The section owns the row, and the row is the context of both connections below, so deleting
  // the card ends them too.
  auto* row = new QWidget(section);
  row->setObjectName(QStringLiteral("pendingActionsRow"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 6, 0, 0);
  auto* text = roleLabel(QString(), QStringLiteral("muted"), row);
  text->setObjectName(QStringLiteral("pendingActionsCount"));
  h->addWidget(text, 1);
  auto* open = AppButton::outlined(translate("pendingActionsOpen"), row);
  open->setObjectName(QStringLiteral("openPendingActions"));
  open->setLeadingGlyph(icons::cloudUpload);
  open->setMinimumHeight(36);
  h->addWidget(open);
  QObject::connect(open, &QAbstractButton::clicked, row, [sp] { openPage(sp); });
  // Holds the label through a QPointer, so a call after the label is gone does nothing.
  auto refresh = [sp, text = QPointer<QLabel>(text)] {
    if (!text) return;
    const auto [queued, parked] = queueCounts(*sp);
    text->setText(pendingActionsSummary(queued, parked));
  };
  watchSync(sp, row, refresh);
  // The label starts empty and watchSync reports only later changes, so the first text is set
  // here.
  refresh();
  section->body()->addWidget(row);
  return card;
}

}  // namespace pos
