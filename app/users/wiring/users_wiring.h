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

namespace pos {

class AppScope;
class LocalUserRepository;
class OwnerPermitStore;
class SecretsStore;
class SessionController;
class SessionStore;
class UserRemoteRepository;
class UserRepository;

// The users' objects of one root scope, made once and kept with it.
struct UsersServices {
  std::shared_ptr<SessionStore> sessionStore;
  std::shared_ptr<LocalUserRepository> users;
  std::shared_ptr<UserRepository> profiles;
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
};

// Keeps the options and registers the users' pages. Call once before the
// application is built (the entry does); calling again replaces the options.
void installUsersWiring(UsersWiringOptions options = {});
// What the entry puts in StartupPlan::startSession: gives the scope its start
// screen services (store list, open store, new store) and starts its session.
std::function<void(AppScope&)> usersSessionStarter();

// The scope's users objects, made on first read (also before the session
// started, e.g. by a page).
UsersServices& usersServices(AppScope& scope);
// The scope's session controller.
SessionController& sessionController(AppScope& scope);

// The route patterns of the users' pages.
void registerUserScreens();

}  // namespace pos
