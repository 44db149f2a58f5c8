// Who sees which entry of the store settings page: one table over the seven
// kinds of session.

#include <gtest/gtest.h>

#include "store/store_settings_entries.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

using E = StoreSettingsEntry;

// Builds a session from a mode, an optional local role and two switches, and compares the entries
// that storeSettingsEntries gives for it with a written list. The lists are compared whole, so a
// missing entry, an extra one or a change of order all fail. A session without a role has an
// account but no local user, which is how the cloud account owner is told apart from an owner who
// signed in locally. The second test adds the flag for a cloud users error.
SessionState session(AppMode mode, std::optional<LocalUserRole> role, bool sellers = false, bool editAllowed = true) {
  SessionState s;
  s.mode = mode;
  User account;
  account.id = QStringLiteral("store-1");
  s.user = account;
  s.cloudSellersEnabled = sellers;
  s.ownerEditAllowed = editAllowed;
  if (role) {
    LocalUser u;
    u.id = QStringLiteral("u1");
    u.username = QStringLiteral("someone");
    u.role = *role;
    s.localUser = u;
  }
  return s;
}

// Each case changes little from its neighbours, which shows what an entry depends on: a linked
// owner loses lanSharing, newRecoveryCode and deleteStore against a standalone one, and a seller
// in a local mode keeps deviceLog while a cloud seller does not.
TEST(StoreSettingsEntries, EachKindOfSessionSeesItsColumn) {
  const auto owner = LocalUserRole::owner;
  const auto seller = LocalUserRole::cashier;
  struct Case {
    const char* column;
    SessionState state;
    QList<E> entries;
  };
  const Case cases[] = {
      {"standalone owner",
       session(AppMode::standalone, owner),
       {E::modeCard, E::syncCard, E::wholesale, E::cashCount, E::lanSharing, E::deviceLog, E::sellers, E::fingerprint,
        E::newRecoveryCode, E::changeMode, E::deleteStore}},
      {"standalone seller",
       session(AppMode::standalone, seller),
       {E::modeCard, E::syncCard, E::deviceLog, E::ownerOnlyText}},
      {"linked owner",
       session(AppMode::linked, owner),
       {E::modeCard, E::syncCard, E::wholesale, E::cashCount, E::deviceLog, E::sellers, E::fingerprint, E::changeMode}},
      {"linked seller", session(AppMode::linked, seller), {E::modeCard, E::syncCard, E::deviceLog, E::ownerOnlyText}},
      {"cloud account owner",
       session(AppMode::cloud, std::nullopt),
       {E::modeCard, E::syncCard, E::enableCloudSellers, E::wholesale, E::signOutCloudAccount, E::deleteCloudAccount}},
      {"cloud owner with sellers",
       session(AppMode::cloud, owner, true),
       {E::modeCard, E::syncCard, E::wholesale, E::cashCount, E::sellers, E::fingerprint, E::signOutCloudAccount,
        E::deleteCloudAccount}},
      {"cloud seller", session(AppMode::cloud, seller, true), {E::modeCard, E::syncCard, E::ownerOnlyText}},
      // The linked owner without the owner-edit permit gets the notice at the end.
      {"linked owner, edit locked",
       session(AppMode::linked, owner, false, false),
       {E::modeCard, E::syncCard, E::wholesale, E::cashCount, E::deviceLog, E::sellers, E::fingerprint, E::changeMode,
        E::ownerEditNotice}},
      // No mode and nobody signed in: the card, then the owner-only text.
      {"no mode", SessionState{}, {E::modeCard, E::syncCard, E::ownerOnlyText}},
  };
  for (const Case& c : cases) {
    const QList<E> got = storeSettingsEntries(c.state);
    // The column name is printed on failure, since the lists alone do not say which session was
    // being tested.
    EXPECT_EQ(got, c.entries) << c.column;
  }
}

TEST(StoreSettingsEntries, TheCloudUsersErrorFollowsTheSyncCardInCloudModeOnly) {
  const auto seller = LocalUserRole::cashier;
  EXPECT_EQ(storeSettingsEntries(session(AppMode::cloud, seller, true), true),
            QList<E>({E::modeCard, E::syncCard, E::cloudUsersError, E::ownerOnlyText}));
  // The same flag is passed as true here and must change nothing: in standalone mode the list
  // equals the seller's list without an error.
  EXPECT_EQ(storeSettingsEntries(session(AppMode::standalone, seller), true),
            QList<E>({E::modeCard, E::syncCard, E::deviceLog, E::ownerOnlyText}));
}

}  // namespace
}  // namespace pos::test
