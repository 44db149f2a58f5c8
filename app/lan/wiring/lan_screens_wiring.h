#pragma once
// The LAN pages on their routes: network sharing on the store PC and linking
// a device to a computer. Called by the LAN wiring at start. Also the sync
// status shown elsewhere: the banners above the home pages, the badge beside
// the user's name and in the account header, the store settings' sync card.

#include <functional>

#include "users/screens/account_widgets.h"

class QWidget;

namespace pos {

class AppComposition;
class AppScope;
class SyncBadgeSource;
struct ConnectComputerEnv;
struct LanHostScreenEnv;
struct LanSyncView;

struct LanStatusWiringOptions {
  // The cloud side of the account header (its badge in cloud mode, its tap).
  std::function<AccountHeaderInputs(AppScope&)> cloudHeader;
};
// Puts the banners and the badge into every home shell. Call once at start.
void installLanStatusWiring(AppComposition& composition, LanStatusWiringOptions options = {});
// The scope's badge (made on first use).
SyncBadgeSource* lanSyncBadgeSource(AppScope& scope);
// What the banners and the sync card read of the scope.
LanSyncView lanSyncView(AppScope& scope);
// The account header's inputs: the cloud ones with the badge of every mode.
AccountHeaderInputs lanAccountHeaderInputs(AppScope& scope);
// The store settings' card: the linked sync card, else the badge card.
QWidget* lanStoreSyncCard(AppScope& scope, QWidget* parent);

void registerLanScreens(AppComposition& composition);
// The host page's services from the scope (the app-wide LAN host must exist).
LanHostScreenEnv lanHostScreenEnv(AppScope& scope);
// The link page's services; relink renews the link of a linked device.
ConnectComputerEnv connectComputerEnv(AppScope& scope, bool relink);

}  // namespace pos
