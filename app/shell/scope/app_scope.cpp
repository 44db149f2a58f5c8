/*
 * Makes the app-wide objects on first request, hands changes of stored data to the list holders
 * that show them, and takes everything down in a fixed order. Table names told to refreshLater
 * gather in changedTables_ until a single-shot timer passes them to refresh, which picks the
 * holders through reloadTables and runs them in the order of reloadOrder. A whole refresh goes
 * through the same method without a table set and absorbs what was still waiting. Teardown runs
 * the close steps, then the router, services and child objects, and lets go of the database
 * connection last.
 */
#include "shell/scope/app_scope.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "shell/i18n/language_notifier.h"
#include "shell/network/network_monitor.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/theme/app_theme.h"

namespace pos {

const QStringList& reloadOrder() {
  static const QStringList order = {
      QStringLiteral("productList"),     QStringLiteral("salesHistory"), QStringLiteral("customerList"),
      QStringLiteral("customerAccount"), QStringLiteral("supplierList"), QStringLiteral("categoryList"),
      QStringLiteral("statistics"),
  };
  return order;
}

// The keys must match the names in reloadOrder and those given to registerReloadable. A change to
// Expense, for example, reaches salesHistory and statistics but none of the other five.
QStringList reloadTables(const QString& name) {
  static const QHash<QString, QStringList> tables = {
      {QStringLiteral("productList"), {QStringLiteral("Product"), QStringLiteral("Category")}},
      {QStringLiteral("salesHistory"),
       {QStringLiteral("Transaction"), QStringLiteral("OrderedProduct"), QStringLiteral("Purchase"),
        QStringLiteral("Expense")}},
      {QStringLiteral("customerList"), {QStringLiteral("Customer"), QStringLiteral("CustomerAccount")}},
      {QStringLiteral("customerAccount"),
       {QStringLiteral("Customer"), QStringLiteral("CustomerAccount"), QStringLiteral("AccountMovement"),
        QStringLiteral("Transaction"), QStringLiteral("OrderedProduct")}},
      {QStringLiteral("supplierList"), {QStringLiteral("Supplier"), QStringLiteral("Purchase")}},
      {QStringLiteral("categoryList"), {QStringLiteral("Category"), QStringLiteral("Product")}},
      {QStringLiteral("statistics"),
       {QStringLiteral("Transaction"), QStringLiteral("OrderedProduct"), QStringLiteral("Product"),
        QStringLiteral("Expense"), QStringLiteral("Purchase"), QStringLiteral("AccountMovement"),
        QStringLiteral("CustomerAccount"), QStringLiteral("CashCount")}},
  };
  return tables.value(name);
}

AppScope::AppScope(std::shared_ptr<PreferencesStore> preferences, QObject* parent)
    : AppScope(std::move(preferences), nullptr, parent) {}

AppScope::AppScope(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<AppComposition> composition,
                   QObject* parent)
    : AppScope(std::move(preferences), std::move(composition), nullptr, parent) {}

// The shorter constructors all end here, so a null composition or database is replaced in one
// place. That is why composition() and database() dereference without a check, while preferences_
// may stay null and preferences() has to test it.
AppScope::AppScope(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<AppComposition> composition,
                   std::shared_ptr<AppDatabase> database, QObject* parent)
    : QObject(parent),
      preferences_(std::move(preferences)),
      composition_(composition ? std::move(composition) : std::make_shared<AppComposition>()),
      database_(database ? std::move(database) : std::make_shared<AppDatabase>()) {}

AppScope::~AppScope() {
  // If the owner already called close(), the list of steps is empty by now and they do not run a
  // second time.
  close();
  // The router's pages may still read the scope while they are torn down.
  delete router_;
  router_ = nullptr;
  // Services, then the app-wide holders (its children), while the store
  // connection they write to is still open. As QObject's own destructor
  // would, it first stops hearing from them.
  reloadables_.clear();
  services_.clear();
  // All children are disconnected before the first one is deleted, since the end of one may make
  // another emit. The loop after it takes the first child afresh each time because every delete
  // changes the list.
  for (QObject* child : children()) QObject::disconnect(child, nullptr, this, nullptr);
  while (!children().isEmpty()) delete children().constFirst();
  // This gives up the scope's share only; a worker that someone else still holds lives on.
  reads_.reset();
  lookups_.reset();
}

void AppScope::refuseFactory(const char* why, const char* type) {
  throw std::logic_error(std::string(why) + " a service of the scope: " + type);
}

std::shared_ptr<ReadWorker> AppScope::readWorker() {
  if (!reads_) reads_ = ReadWorker::makeFor(*database_);
  return reads_;
}

std::shared_ptr<ReadWorker> AppScope::lookupWorker() {
  if (!lookups_) lookups_ = ReadWorker::makeFor(*database_);
  return lookups_;
}

void AppScope::close() {
  // Nothing reloads once the scope closes.
  if (refreshTimer_) refreshTimer_->stop();
  changedTables_.clear();
  // The steps are moved out before they run, so a step that calls close() or onClose() does not
  // disturb this loop, and a second close() finds nothing to repeat. Steps added as A, B, C run as
  // C, B, A.
  std::vector<std::function<void()>> steps;
  steps.swap(closeSteps_);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
}

PreferencesStore& AppScope::preferences() const {
  if (!preferences_) throw std::logic_error("The preferences store was not provided to this scope");
  return *preferences_;
}

NetworkMonitor& AppScope::networkMonitor() {
  if (!networkMonitor_) networkMonitor_ = new NetworkMonitor(clock_, this);
  return *networkMonitor_;
}

LanguageNotifier& AppScope::language() {
  // Without a preferences store, preferences() throws before language_ is assigned, so the pointer
  // stays null and the next call tries again. theme() behaves the same way.
  if (!language_) language_ = new LanguageNotifier(preferences(), this);
  return *language_;
}

ThemeNotifier& AppScope::theme() {
  if (!theme_) theme_ = new ThemeNotifier(preferences(), this);
  return *theme_;
}

AppRouter& AppScope::router() {
  if (!router_) router_ = new AppRouter(*this);
  return *router_;
}

void AppScope::registerReloadable(const QString& name, QObject* holder, std::function<void()> reload,
                                  std::function<void()> reloadLater) {
  // A name has one holder at a time: registering it again replaces the earlier entry. Entries
  // whose holder has been destroyed are swept out on the same occasion.
  reloadables_.removeIf([&](const Reloadable& r) { return r.name == name || !r.holder; });
  reloadables_.append({name, holder, std::move(reload), std::move(reloadLater)});
  // A name missing from reloadOrder gets rank 7, the size of that list, and so comes after the
  // known ones; the stable sort keeps such names in the order they were registered.
  std::stable_sort(reloadables_.begin(), reloadables_.end(), [](const Reloadable& a, const Reloadable& b) {
    auto rank = [](const QString& n) {
      const qsizetype i = reloadOrder().indexOf(n);
      return i < 0 ? reloadOrder().size() : i;
    };
    return rank(a.name) < rank(b.name);
  });
}

bool AppScope::isRegistered(const QString& name) const {
  for (const Reloadable& r : reloadables_) {
    if (r.name == name && r.holder) return true;
  }
  return false;
}

void AppScope::refreshDataProviders() { refresh(std::nullopt); }

void AppScope::refreshLater(const QSet<QString>& tables) {
  changedTables_.unite(tables);
  if (!refreshTimer_) {
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
      QElapsedTimer took;
      took.start();
      // The set is emptied before the refresh starts, so a change told while holders reload falls
      // into a new set and starts the timer again instead of being lost.
      refresh(std::exchange(changedTables_, {}));
      lastRefreshMs_ = took.elapsed();
    });
  }
  // A running timer is left alone, otherwise a steady stream of changes would push the refresh
  // back for ever. A last refresh of 40 ms gives 120, raised to 300; one of 500 ms gives 1500; one
  // of 2000 ms gives 6000, cut to 5000.
  if (!refreshTimer_->isActive())
    refreshTimer_->start(int(std::clamp<qint64>(3 * lastRefreshMs_, kRefreshGapMs, kLongestRefreshGapMs)));
}

void AppScope::refresh(const std::optional<QSet<QString>>& tables) {
  // A whole refresh covers the changes still waiting for theirs.
  if (!tables) {
    changedTables_.clear();
    if (refreshTimer_) refreshTimer_->stop();
  }
  const auto shows = [&](const QString& name) {
    if (!tables) return true;
    const QStringList shown = reloadTables(name);
    return shown.isEmpty() ||
           std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return tables->contains(t); });
  };
  // The loop walks a copy because a reload may register holders and so change reloadables_. A
  // holder destroyed on the way is still noticed, as the copied QPointer turns null.
  const auto holders = reloadables_;
  for (const Reloadable& r : holders) {
    if (!r.holder || !shows(r.name)) continue;
    try {
      if (tables && r.reloadLater)
        r.reloadLater();
      else
        r.reload();
    } catch (const std::exception& e) {
      logError(QStringLiteral("refreshDataProviders: %1: %2").arg(r.name, QString::fromUtf8(e.what())));
    } catch (...) {
      logError(QStringLiteral("refreshDataProviders: %1 failed").arg(r.name));
    }
  }
  // The revision rises even when no holder matched or some of them failed, so listeners of the
  // signal hear of every refresh.
  ++dataRevision_;
  emit dataRevisionChanged(dataRevision_);
  const bool users =
      !tables || tables->contains(QStringLiteral("User")) || tables->contains(QStringLiteral("LocalUser"));
  if (users && refreshCurrentUser_) {
    try {
      refreshCurrentUser_();
    } catch (...) {
      logError(QStringLiteral("refreshDataProviders: refreshing the signed-in user failed"));
    }
  }
}

void refreshStockViews(AppScope& scope) { scope.refreshDataProviders(); }

}  // namespace pos
