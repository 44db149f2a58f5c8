#pragma once
// Connects the users subsystem to the running application: the session
// controller and its repositories live in the root scope, the shell's session
// holder follows the controller, the data refresh reloads the signed-in user,
// the start-up restores the stored session, and the sign-in, set-up,
// recovery, no-permission and sellers pages are registered on the router.
// UI thread only.

#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "users/session_ports.h"
#include "users/store_profile_repository.h"

class QObject;

namespace pos {

class AppComposition;
class AppScope;
class LocalUserRepository;
class OwnerPermitStore;
class SecretsStore;
class SellerListController;
class SessionController;
class SessionStore;
class UpdateUserProfile;
class UserRemoteRepository;
class UserRepository;
struct User;

// The users' objects of one root scope, made once and kept with it.
struct UsersServices {
  std::shared_ptr<SessionStore> sessionStore;
  std::shared_ptr<LocalUserRepository> users;
  std::shared_ptr<UserRepository> profiles;
  // The one profile save (settings page, cash-count switches).
  std::shared_ptr<UpdateUserProfile> updateProfile;
  std::shared_ptr<OwnerPermitStore> permits;
  std::unique_ptr<SessionController> controller;
  ~UsersServices();
};

struct UsersWiringOptions {
  // The secrets store of owner permits; the default is the program's own
  // file in the application-data folder.
  std::function<std::shared_ptr<SecretsStore>()> secrets;
  // Ports of other subsystems (LAN, cloud, cash count, local auth). The
  // route guard's store-deleted flag is always connected here.
  SessionPorts ports;
  // Fills the ports that serve one scope (the cash count check reads the
  // scope's cash services); called for each scope before its session is made.
  std::function<void(AppScope&, SessionPorts&)> scopePorts;
  // The cloud copy of the store profile and the scope's online test (the
  // cloud sync's wiring); without it the profile is local only.
  std::function<std::pair<std::shared_ptr<UserRemoteRepository>, std::function<bool()>>(AppScope&)> profileRemote;
  // The cloud write path of profile saves; without it the row is written
  // locally and only the queue's enqueue (none: nothing) is used.
  std::function<ProfileWritePath(AppScope&)> profileWritePath;
  // Hands a saved profile to the cloud sync status; none: nothing.
  std::function<std::function<void(const User&)>(AppScope&)> syncStoreProfile;
};

// Keeps the options in the composition and registers the users' pages. Call
// once before the application is built (the entry does); calling again
// replaces the options.
void installUsersWiring(AppComposition& composition, UsersWiringOptions options = {});
// What the entry puts in StartupPlan::startSession: gives the scope its start
// screen services (store list, open store, new store) and starts its session.
std::function<void(AppScope&)> usersSessionStarter();

// The scope's users objects, made on first read (also before the session
// started, e.g. by a page).
UsersServices& usersServices(AppScope& scope);
// The scope's session controller.
SessionController& sessionController(AppScope& scope);
// The scope's sellers list (owned by parent): loaded now and again, without
// its spinner, at every data revision of the scope (another device's changes,
// an import).
SellerListController* makeSellerListController(AppScope& scope, QObject* parent);
// A saved profile reaches the cloud sync status (nothing without a cloud).
void publishSyncStoreProfile(AppScope& scope, const User& profile);

// The route patterns of the users' pages.
void registerUserScreens(AppComposition& composition);

}  // namespace pos
