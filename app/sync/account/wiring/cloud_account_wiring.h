#pragma once
// Connects cloud accounts to the running application: the account service
// and the moves live in the root scope over the installed cloud clients, the
// offline queue and the network monitor; "/sign-in" and
// "/account/login-security" are registered; the session gets its cloud port.
// The store settings and store data screens open the deletion and move
// dialogs through the functions below. UI thread only.

#include <memory>

#include "users/session_ports.h"

class QWidget;

namespace pos {

class AccountCloudSessionPort;
class AppComposition;
class AppScope;
class CloudAccountService;
class StoreModeMoves;

struct CloudAccountServices {
  std::unique_ptr<CloudAccountService> account;
  std::unique_ptr<StoreModeMoves> moves;
  ~CloudAccountServices();
};

struct CloudAccountWiringOptions {
  // The LAN host of this device, stopped before a store moves to the cloud.
  std::shared_ptr<LanSessionPort> lan;
};

// Registers the pages and returns the session's cloud port (give it to
// installUsersWiring).
std::shared_ptr<CloudSessionPort> installCloudAccountWiring(AppComposition& composition,
                                                            CloudAccountWiringOptions options = {});
// The cloud port made by installCloudAccountWiring (null before).
std::shared_ptr<AccountCloudSessionPort> cloudSessionPort(AppComposition& composition);

CloudAccountServices& cloudAccountServices(AppScope& scope);

// The dialogs, opened over the application window. onDone runs with true
// when the dialog finished its work (the deletion then already left for
// "/start"; a move already changed the session).
void openDeleteCloudAccountDialog(AppScope& scope, std::function<void(bool)> onDone = {});
void openMoveToCloudDialog(AppScope& scope, std::function<void(bool)> onDone = {});
void openMoveToStandaloneDialog(AppScope& scope, std::function<void(bool)> onDone = {});

}  // namespace pos
