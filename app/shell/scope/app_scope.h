#pragma once
// The root scope of the application: the app-wide objects that live as long
// as the window (preferences, database, network monitor, session, language,
// theme, router) and the service objects of every subsystem, each made on its
// first read and kept. The composition it was made from (routes, wiring
// options) is read through composition(). UI thread only.
//
// Other subsystems wire their objects here:
//   auto repo = scope.provide<CustomerRepositoryImpl>([](AppScope& s) {
//     return std::make_shared<CustomerRepositoryImpl>(s.networkMonitor(), ...);
//   });
// and list holders that must reload after remote changes register with
// registerReloadable("customerList", holder, [holder] { holder->refresh(); }).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "data/synced_clock.h"
#include "shell/app_flags.h"
#include "shell/scope/session_holder.h"

namespace pos {

class AppComposition;
class AppDatabase;
class AppRouter;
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
  ~AppScope() override;

  // Throws std::logic_error when this scope was not given a store.
  PreferencesStore& preferences() const;
  std::shared_ptr<PreferencesStore> preferencesPtr() const { return preferences_; }
  AppDatabase& database() const;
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

  // Service objects, one per type, made on first read.
  template <typename T>
  std::shared_ptr<T> provide(const std::function<std::shared_ptr<T>(AppScope&)>& make) {
    auto it = services_.find(std::type_index(typeid(T)));
    if (it != services_.end()) return std::static_pointer_cast<T>(it->second);
    std::shared_ptr<T> made = make(*this);
    services_[std::type_index(typeid(T))] = made;
    return made;
  }
  template <typename T>
  bool exists() const {
    return services_.count(std::type_index(typeid(T))) > 0;
  }

  // List holders that reload after changes from another device. A holder is
  // dropped when it is destroyed; the name fixes its place in the order.
  void registerReloadable(const QString& name, QObject* holder, std::function<void()> reload);
  bool isRegistered(const QString& name) const;
  // Reloads the registered holders (each on its own: one that throws does not
  // stop the others), increases dataRevision, then refreshes the signed-in user.
  void refreshDataProviders();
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
  struct Reloadable {
    QString name;
    QPointer<QObject> holder;
    std::function<void()> reload;
  };

  std::shared_ptr<PreferencesStore> preferences_;
  std::shared_ptr<AppComposition> composition_;
  SessionHolder session_;
  AppFlags flags_;
  std::shared_ptr<SyncedClock> clock_ = std::make_shared<SyncedClock>();
  NetworkMonitor* networkMonitor_ = nullptr;
  LanguageNotifier* language_ = nullptr;
  ThemeNotifier* theme_ = nullptr;
  AppRouter* router_ = nullptr;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  QVector<Reloadable> reloadables_;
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

}  // namespace pos
