#pragma once
// The LAN pages on their routes: network sharing on the store PC and linking
// a device to a computer. Called by the LAN wiring at start.

namespace pos {

class AppScope;
struct ConnectComputerEnv;
struct LanHostScreenEnv;

void registerLanScreens();
// The host page's services from the scope (the app-wide LAN host must exist).
LanHostScreenEnv lanHostScreenEnv(AppScope& scope);
// The link page's services; relink renews the link of a linked device.
ConnectComputerEnv connectComputerEnv(AppScope& scope, bool relink);

}  // namespace pos
