#pragma once
// Which entries the store settings page lists for a session, in their order.
// Each entry is shown whatever other subsystems provide; the page leaves out
// an entry whose page or dialog is not part of this program.

#include <QList>

#include "data/entities/session_state.h"

namespace pos {

enum class StoreSettingsEntry {
  modeCard,
  syncCard,
  cloudUsersError,
  enableCloudSellers,
  wholesale,
  cashCount,
  lanSharing,
  deviceLog,
  sellers,
  fingerprint,
  newRecoveryCode,
  changeMode,
  signOutCloudAccount,
  deleteCloudAccount,
  deleteStore,
  ownerEditNotice,
  ownerOnlyText,
};

// A local user with the owner role is signed in.
bool isSignedInOwner(const SessionState& state);
// A cloud store used without local sellers: whoever is signed in acts as owner.
bool isAccountOwner(const SessionState& state);

// cloudUsersError: the cloud seller watcher reports an error.
QList<StoreSettingsEntry> storeSettingsEntries(const SessionState& state, bool cloudUsersError = false);

}  // namespace pos
