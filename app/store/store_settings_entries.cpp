/*
 * Derives two kinds of owner from the session, the signed-in local owner and the cloud account
 * owner, and combines them with the mode to append entries one condition at a time. The append
 * order is the list order, so moving a line moves its entry. Nothing is kept between calls.
 */
#include "store/store_settings_entries.h"

namespace pos {

bool isSignedInOwner(const SessionState& state) {
  return state.localUser && state.localUser->role == LocalUserRole::owner;
}

bool isAccountOwner(const SessionState& state) { return state.mode == AppMode::cloud && !state.cloudSellersEnabled; }

QList<StoreSettingsEntry> storeSettingsEntries(const SessionState& state, bool cloudUsersError) {
  using E = StoreSettingsEntry;
  const bool owner = isSignedInOwner(state);
  const bool accountOwner = isAccountOwner(state);
  const bool cloud = state.mode == AppMode::cloud;
  const bool linked = state.mode == AppMode::linked;
  const bool standalone = state.mode == AppMode::standalone;
  QList<E> entries{E::modeCard, E::syncCard};
  if (cloud && cloudUsersError) entries << E::cloudUsersError;
  if (accountOwner) entries << E::enableCloudSellers;
  if (owner || accountOwner) entries << E::wholesale;
  if (state.isLocalMode() && owner) entries << E::cashCount;
  if (owner && standalone) entries << E::lanSharing;
  if (linked || standalone) entries << E::deviceLog;
  if (owner) entries << E::sellers;
  if (owner && state.isLocalMode()) entries << E::fingerprint;
  if (owner && !cloud && !linked) entries << E::newRecoveryCode;
  // An account owner exists only in cloud mode, so changeMode is reached only by a local owner
  // outside it; in cloud mode either owner gets the sign-out entry.
  if (owner || accountOwner) entries << (cloud ? E::signOutCloudAccount : E::changeMode);
  if (cloud && (owner || accountOwner)) entries << E::deleteCloudAccount;
  if (owner && standalone) entries << E::deleteStore;
  if (state.ownerEditLocked()) entries << E::ownerEditNotice;
  if (!owner && !accountOwner) entries << E::ownerOnlyText;
  return entries;
}

}  // namespace pos
