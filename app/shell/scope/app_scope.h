#pragma once
// The root scope of the application: the app-wide objects that live as long
// as the window (preferences, the store connection and its read worker,
// network monitor, session, language, theme, router) and the service objects
// of every subsystem, each made on its first read and kept. The composition it
// was made from (routes, wiring options) is read through composition(). Two
// scopes on two store connections share none of these. UI thread only.
//
// Each service type has one factory, in the one place that makes it:
//   auto repo = scope.provide<CustomerRepositoryImpl>([](AppScope& s) {
//     return std::make_shared<CustomerRepositoryImpl>(s.networkMonitor(), ...);
//   });
// Code that only uses an object made elsewhere looks it up with find<T>().
// List holders that must reload after remote changes register with
// registerReloadable("customerList", holder, [holder] { holder->refresh(); }).
// Changes pushed by another device reach them through refreshLater: one
// reload of the holders that show the changed tables, a few times a second
// at most, never on the answering path.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "data/synced_clock.h"
#include "shell/app_flags.h"
#include "shell/scope/session_holder.h"

class QTimer;

namespace pos {

class AppComposition;
class AppDatabase;
class AppRouter;
class ReadWorker;
class LanguageNotifier;
class NetworkMonitor;
class PreferencesStore;
class ThemeNotifier;

class AppScope : public QObject {
  Q_OBJECT
 public:
  // The preferences store loaded at start-up; null makes preferences() fail.
  // Without a composition the scope has an empty one of its own.
  explicit AppScope(std::shared_ptr<PreferencesStore> preferences, QObject* parent = nullptr);
  AppScope(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<AppComposition> composition,
           QObject* parent = nullptr);
  // database: the store connection the composition root opened for this
  // scope; null gives the scope a connection of its own that is not open.
  AppScope(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<AppComposition> composition,
           std::shared_ptr<AppDatabase> database, QObject* parent = nullptr);
  ~AppScope() override;

  // Throws std::logic_error when this scope was not given a store.
  PreferencesStore& preferences() const;
  std::shared_ptr<PreferencesStore> preferencesPtr() const { return preferences_; }
  // This scope's store connection; it outlives every service and holder of the scope.
  AppDatabase& database() const { return *database_; }
  // The long reads of this scope's store file, made on first read.
  std::shared_ptr<ReadWorker> readWorker();
  // Short point reads a person waits on (a scan at the till), made on first
  // read: never queued behind a long read of readWorker().
  std::shared_ptr<ReadWorker> lookupWorker();
  NetworkMonitor& networkMonitor();
  SessionHolder& session() { return session_; }
  // The flags this scope's route guard reads.
  AppFlags& flags() { return flags_; }
  // This scope's cloud-mode flag and server clock offset (the session sets
  // the flag; row stamps read it).
  SyncedClock& clock() const { return *clock_; }
  std::shared_ptr<SyncedClock> clockPtr() const { return clock_; }
  LanguageNotifier& language();
  ThemeNotifier& theme();
  AppRouter& router();
  bool hasRouter() const { return router_ != nullptr; }
  // The routes and wiring options this scope was made from.
  AppComposition& composition() const { return *composition_; }

  // Service objects, one per type, made on first read by the type's one
  // factory. A factory from another place in the code (another function or
  // lambda) for a type already made is refused with std::logic_error: the
  // object must not depend on which caller came first.
  template <typename T>
  std::shared_ptr<T> provide(const std::function<std::shared_ptr<T>(AppScope&)>& make) {
    using Fn = std::shared_ptr<T> (*)(AppScope&);
    const Fn* fn = make.template target<Fn>();
    const FactoryId id{&make.target_type(), fn ? reinterpret_cast<const void*>(*fn) : nullptr};
    auto it = services_.find(std::type_index(typeid(T)));
    if (it != services_.end()) {
      if (!(it->second.factory == id)) refuseFactory("A second factory for", typeid(T).name());
      return std::static_pointer_cast<T>(it->second.object);
    }
    if (!make) refuseFactory("No factory for", typeid(T).name());
    std::shared_ptr<T> made = make(*this);
    services_[std::type_index(typeid(T))] = Service{made, id};
    return made;
  }
  // The object of type T once made; null before.
  template <typename T>
  std::shared_ptr<T> find() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second.object);
  }
  template <typename T>
  bool exists() const {
    return services_.count(std::type_index(typeid(T))) > 0;
  }

  // List holders that reload after changes from another device. A holder is
  // dropped when it is destroyed; the name fixes its place in the order.
  // reloadLater, when given, is what refreshLater runs instead of reload: a
  // reload whose long reads go to the read worker, its answer shown later.
  void registerReloadable(const QString& name, QObject* holder, std::function<void()> reload,
                          std::function<void()> reloadLater = {});
  bool isRegistered(const QString& name) const;
  // Reloads the registered holders (each on its own: one that throws does not
  // stop the others), increases dataRevision, then refreshes the signed-in user.
  void refreshDataProviders();
  // Changes that reached the store from elsewhere (a device's push, a
  // picture, uploaded events), named by their tables. Returns at once; on a
  // later turn of the event loop the holders that show one of the tables
  // reload, dataRevision rises once and, when the store's users changed, the
  // signed-in user is read again. Every change told within kRefreshGapMs of
  // the first joins one refresh, so a stream of pushes costs a few
  // refreshes a second whatever its rate; a refresh that took long makes the
  // next wait three times as long (up to kLongestRefreshGapMs), so reloads
  // never take more than about a quarter of the UI thread.
  void refreshLater(const QSet<QString>& tables);
  static constexpr int kRefreshGapMs = 300;
  static constexpr int kLongestRefreshGapMs = 5000;
  int dataRevision() const { return dataRevision_; }
  // Runs when the scope closes, before anything of it goes (last added
  // first): where work off the UI thread that uses the scope is stopped.
  void onClose(std::function<void()> step) { closeSteps_.push_back(std::move(step)); }
  // Runs the close steps now (once), for an owner that lets pages go first.
  void close();

  // Set by the session controller: reloads the signed-in local user.
  void setRefreshCurrentUser(std::function<void()> refresh) { refreshCurrentUser_ = std::move(refresh); }

 signals:
  void dataRevisionChanged(int revision);

 private:
  // Where a factory comes from: its callable's type (one per lambda in the
  // code) and, for a plain function, its address.
  struct FactoryId {
    const std::type_info* type = nullptr;
    const void* function = nullptr;
    bool operator==(const FactoryId& o) const { return *type == *o.type && function == o.function; }
  };
  struct Service {
    std::shared_ptr<void> object;
    FactoryId factory;
  };
  [[noreturn]] static void refuseFactory(const char* why, const char* type);

  struct Reloadable {
    QString name;
    QPointer<QObject> holder;
    std::function<void()> reload;
    std::function<void()> reloadLater;
  };
  // The holders that show one of the tables (all of them for none), then
  // the revision and the user, as refreshDataProviders describes.
  void refresh(const std::optional<QSet<QString>>& tables);

  std::shared_ptr<PreferencesStore> preferences_;
  std::shared_ptr<AppComposition> composition_;
  // Declared before everything that may hold it; the destructor ends the rest first.
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<ReadWorker> reads_;
  std::shared_ptr<ReadWorker> lookups_;
  SessionHolder session_;
  AppFlags flags_;
  std::shared_ptr<SyncedClock> clock_ = std::make_shared<SyncedClock>();
  NetworkMonitor* networkMonitor_ = nullptr;
  LanguageNotifier* language_ = nullptr;
  ThemeNotifier* theme_ = nullptr;
  AppRouter* router_ = nullptr;
  std::unordered_map<std::type_index, Service> services_;
  QVector<Reloadable> reloadables_;
  QSet<QString> changedTables_;
  QTimer* refreshTimer_ = nullptr;
  qint64 lastRefreshMs_ = 0;  // how long the last refresh of changed tables took
  int dataRevision_ = 0;
  std::function<void()> refreshCurrentUser_;
  std::vector<std::function<void()>> closeSteps_;
};

// The store account id that rows carry in createdById; none while no store
// profile is held by the session.
inline std::optional<QString> currentUserId(AppScope& scope) {
  const SessionState& s = scope.session().state();
  return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
}

// After a stock-changing operation (a sale return, a purchase or a return to
// a supplier, a count approval, a store import or deletion): the same reload
// as refreshDataProviders, so every holder that exists and shows stock
// (product list, sales history, customer account, statistics, counts)
// reloads once and dataRevision rises by one. A holder never made is not
// made. Call it on the UI thread after the operation committed.
void refreshStockViews(AppScope& scope);

// The reload order of the list holders after remote changes.
const QStringList& reloadOrder();
// The tables a holder of reloadOrder shows; empty for another name (such a
// holder reloads after any change).
QStringList reloadTables(const QString& name);

}  // namespace pos
