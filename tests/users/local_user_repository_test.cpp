/*
 * Drives the repository of local accounts through its public calls and checks the results, the
 * typed errors and, for permissions, the text kept in the LocalUser table. Accounts come from
 * makeUser, and the users, profiles, store and db objects come from the shared fixture. Calls that
 * take or make a password or a recovery code are awaited, while the others return their result at
 * once. Two checks need a store saved in the session first: the owner password check and the
 * seller list, whose controller is tested on top of the same repository.
 */
#include "users_test_support.h"

#include <gtest/gtest.h>

#include "users/local_user_repository.h"
#include "users/recovery_code.h"

using namespace pos;
using pos::test::await;
using pos::test::text;

namespace {
// Two stores are used because user names, sign-in and the guard on owners are all scoped to one
// store.
const QString kRepoStore = QStringLiteral("store-a");
const QString kOther = QStringLiteral("store-b");
// Satisfies the owner rule with nothing to spare: eight characters, with a capital and digits. A
// shorter value would make each owner set up with it fail.
const QString kRepoOwnerPw = QStringLiteral("Owner123");

class LocalUsers : public pos::test::UsersFixture {};
}  // namespace

// The name is trimmed before it is stored but keeps its letter case, so "  Amina " becomes
// "Amina". Only the comparison ignores case, which is why "AMINA" is then refused in the same
// store.
TEST_F(LocalUsers, UserNamesAreUniquePerStoreRegardlessOfCase) {
  const LocalUser u = makeUser(kRepoStore, QStringLiteral("  Amina "), QStringLiteral("abcd"));
  EXPECT_EQ(u.username, QStringLiteral("Amina"));
  // No permissions were passed, and the account ends up with sell alone.
  EXPECT_EQ(u.permissions, LocalPermissions{LocalPermission::sell});
  EXPECT_EQ(count(QStringLiteral("SELECT permissions FROM LocalUser WHERE id = ?"), {u.id}), 0);  // stored ""

  auto again =
      await(users->createUser({}, QStringLiteral("abcd"), LocalUserRole::cashier, kRepoStore, QStringLiteral("AMINA")));
  // ASSERT ends the test here if the call succeeded, so the error below is read from a failed
  // result only.
  ASSERT_TRUE(again.isFailure());
  EXPECT_TRUE(isLocalUserError(again.error(), LocalUserError::usernameTaken)) << text(again.error());
  EXPECT_TRUE(
      await(users->createUser({}, QStringLiteral("abcd"), LocalUserRole::cashier, kOther, QStringLiteral("amina")))
          .isSuccess());

  // Two spaces are trimmed to nothing, so this counts as a missing name and not as a valid one.
  auto blank =
      await(users->createUser({}, QStringLiteral("abcd"), LocalUserRole::cashier, kRepoStore, QStringLiteral("  ")));
  EXPECT_TRUE(isLocalUserError(blank.error(), LocalUserError::usernameRequired));
  // "abcdefg1" is long enough and has a digit but no capital. A cashier could use it; the owner
  // role is what makes it fail.
  auto weak =
      await(users->createUser({}, QStringLiteral("abcdefg1"), LocalUserRole::owner, kRepoStore, QStringLiteral("boss")));
  EXPECT_TRUE(isLocalUserError(weak.error(), LocalUserError::weakOwnerPassword));
}

// verifyLogin takes the password first, then the store, then the name. All three are strings, so a
// swapped pair would still compile.
TEST_F(LocalUsers, SignInTrimsAndIgnoresCaseAndRevealsDisabledOnlyWithTheRightPassword) {
  const LocalUser u = makeUser(kRepoStore, QStringLiteral("karim"), QStringLiteral("pass1"));
  auto ok = await(users->verifyLogin(QStringLiteral("pass1"), kRepoStore, QStringLiteral("  KARIM ")));
  ASSERT_TRUE(ok.isSuccess()) << text(ok.error());
  EXPECT_EQ(ok.data().id, u.id);
  // A wrong password and a name that this store does not have give the same error, so the answer
  // does not tell which of the two was wrong.
  EXPECT_TRUE(
      isLocalUserError(await(users->verifyLogin(QStringLiteral("nope"), kRepoStore, QStringLiteral("karim"))).error(),
                       LocalUserError::invalidCredentials));
  EXPECT_TRUE(
      isLocalUserError(await(users->verifyLogin(QStringLiteral("pass1"), kOther, QStringLiteral("karim"))).error(),
                       LocalUserError::invalidCredentials));

  // From here the account is disabled. The password has to be judged before the active flag:
  // "nope" still gives invalidCredentials, and only "pass1" learns that the user is disabled.
  ASSERT_TRUE(users->setActive(false, u.id).isSuccess());
  EXPECT_TRUE(
      isLocalUserError(await(users->verifyLogin(QStringLiteral("nope"), kRepoStore, QStringLiteral("karim"))).error(),
                       LocalUserError::invalidCredentials));
  EXPECT_TRUE(
      isLocalUserError(await(users->verifyLogin(QStringLiteral("pass1"), kRepoStore, QStringLiteral("karim"))).error(),
                       LocalUserError::userDisabled));
}

// A store must keep at least one active owner, and both setActive and deleteUser enforce it.
// Sellers do not count towards that number.
TEST_F(LocalUsers, TheLastActiveOwnerIsKept) {
  const LocalUser first = makeUser(kRepoStore, QStringLiteral("owner1"), kRepoOwnerPw, LocalUserRole::owner);
  const LocalUser seller = makeUser(kRepoStore, QStringLiteral("seller"), QStringLiteral("abcd"));
  EXPECT_TRUE(isLocalUserError(users->setActive(false, first.id).error(), LocalUserError::lastOwner));
  EXPECT_TRUE(isLocalUserError(users->deleteUser(first.id).error(), LocalUserError::lastOwner));
  EXPECT_TRUE(users->deleteUser(seller.id).isSuccess());
  // The row went with the first delete, so a second one reports userNotFound instead of succeeding
  // quietly.
  EXPECT_TRUE(isLocalUserError(users->deleteUser(seller.id).error(), LocalUserError::userNotFound));

  const LocalUser second = makeUser(kRepoStore, QStringLiteral("owner2"), kRepoOwnerPw, LocalUserRole::owner);
  // With owner2 active the count is two, so owner1 may be switched off. That leaves owner2 as the
  // last one, and the same call on it is refused.
  EXPECT_TRUE(users->setActive(false, first.id).isSuccess());
  EXPECT_TRUE(isLocalUserError(users->setActive(false, second.id).error(), LocalUserError::lastOwner));
  EXPECT_TRUE(users->deleteUser(first.id).isSuccess());  // an inactive owner goes without a check
  EXPECT_TRUE(isLocalUserError(users->deleteUser(second.id).error(), LocalUserError::lastOwner));
  EXPECT_EQ(users->countActiveOwners(kRepoStore), 1);
}

TEST_F(LocalUsers, PermissionsAndPasswordChanges) {
  const LocalUser u = makeUser(kRepoStore, QStringLiteral("s"), QStringLiteral("abcd"));
  // The given set replaces the old one instead of adding to it. Because sell is not in it, the
  // account loses the permission it was created with.
  ASSERT_TRUE(users->setPermissions({LocalPermission::returnSale, LocalPermission::editPrices}, u.id).isSuccess());
  auto row = db->selectOne(QStringLiteral("SELECT permissions FROM LocalUser WHERE id = ?"), {u.id});
  // An empty text stands for sell, so its absence has to be written out as the noSell marker. The
  // order is fixed by the encoder: editPrices comes first although the call named returnSale
  // first.
  EXPECT_EQ(row->value(QStringLiteral("permissions")).toString(), QStringLiteral("editPrices,returnSale,noSell"));
  EXPECT_EQ(users->findById(u.id).data()->permissions,
            (LocalPermissions{LocalPermission::returnSale, LocalPermission::editPrices}));
  EXPECT_TRUE(
      isLocalUserError(users->setPermissions({}, QStringLiteral("luser-x")).error(), LocalUserError::userNotFound));

  // The stamp is tied to the password: setting a new one changes it, so a stamp kept from before
  // no longer matches. An unknown id has no stamp at all, hence the optional.
  const QString stampBefore = *users->biometricStamp(u.id);
  ASSERT_TRUE(await(users->setPassword(QStringLiteral("wxyz"), u.id)).isSuccess());
  EXPECT_NE(*users->biometricStamp(u.id), stampBefore);
  EXPECT_TRUE(await(users->verifyLogin(QStringLiteral("wxyz"), kRepoStore, QStringLiteral("s"))).isSuccess());
  // Password changes go through the length rule too: "abc" has three characters and the minimum is
  // four.
  EXPECT_TRUE(isLocalUserError(await(users->setPassword(QStringLiteral("abc"), u.id)).error(),
                               LocalUserError::passwordTooShort));
  EXPECT_FALSE(users->biometricStamp(QStringLiteral("luser-x")).has_value());
}

TEST_F(LocalUsers, StoresOfThisDeviceAndTheirNames) {
  // Both owners are called "o", which is allowed because they belong to different stores. The
  // order of these two calls decides the order of the list below.
  makeUser(kRepoStore, QStringLiteral("o"), kRepoOwnerPw, LocalUserRole::owner);
  makeUser(kOther, QStringLiteral("o"), kRepoOwnerPw, LocalUserRole::owner);
  makeUser(QStringLiteral("store-c"), QStringLiteral("seller"), QStringLiteral("abcd"));  // no owner: not listed
  UserModel p;
  p.id = kRepoStore;
  p.storeName = QStringLiteral("  Épicerie   du Coin ");
  ASSERT_TRUE(profiles->upsert(p).isSuccess());
  auto stores = users->listLocalStores();
  ASSERT_TRUE(stores.isSuccess());
  ASSERT_EQ(stores.data().size(), 2);
  EXPECT_EQ(stores.data().first().storeId, kOther);  // newest first owner first
  // Only the ends are trimmed when the name is listed; the three spaces inside stay as typed.
  EXPECT_EQ(stores.data().last().storeName, QStringLiteral("Épicerie   du Coin"));
  // The second argument is the store to leave out of the search. Leaving out kOther still finds
  // kRepoStore's name, since letter case and the number of inner spaces do not matter in the
  // comparison.
  EXPECT_TRUE(users->isStoreNameTaken(QStringLiteral("épicerie du  coin"), kOther));
  // Leaving out the store that owns the name finds no clash, so a store can save its profile again
  // under its own name.
  EXPECT_FALSE(users->isStoreNameTaken(QStringLiteral("épicerie du coin"), kRepoStore));
  EXPECT_FALSE(users->isStoreNameTaken(QStringLiteral("   "), std::nullopt));
}

TEST_F(LocalUsers, RecoveryCodeWorksOnceAndResetsTheFirstOwner) {
  const LocalUser first = makeUser(kRepoStore, QStringLiteral("first"), QStringLiteral("First123"), LocalUserRole::owner);
  const LocalUser second = makeUser(kRepoStore, QStringLiteral("second"), QStringLiteral("Second12"), LocalUserRole::owner);
  // The first owner is switched off to show that recovery picks the earliest owner even when
  // inactive, and turns the account back on.
  ASSERT_TRUE(users->setActive(false, first.id).isSuccess());

  // No code has been created yet, which is a different error from a wrong code. The new password
  // must be a valid one here, because its strength is checked first.
  EXPECT_TRUE(
      isLocalUserError(await(users->recoverWithCode(QStringLiteral("NewPass1"), QStringLiteral("x"), kRepoStore)).error(),
                       LocalUserError::recoveryUnavailable));
  auto code = await(users->createRecoveryCode(kRepoStore));
  ASSERT_TRUE(code.isSuccess());
  // Lower case and spaces in place of hyphens must still match, as the code is normalised before
  // it is compared.
  QString typed = code.data().toLower();
  typed.replace(QLatin1Char('-'), QLatin1Char(' '));

  // A weak new password is reported before anything else, and uses nothing up.
  EXPECT_TRUE(isLocalUserError(await(users->recoverWithCode(QStringLiteral("newpass1"), typed, kRepoStore)).error(),
                               LocalUserError::weakOwnerPassword));
  // A wrong code does not use up the stored one: the correct code is accepted right after this.
  EXPECT_TRUE(isLocalUserError(
      await(users->recoverWithCode(QStringLiteral("NewPass1"), QStringLiteral("AAAA-AAAA-AAAA"), kRepoStore)).error(),
      LocalUserError::invalidRecoveryCode));

  auto recovered = await(users->recoverWithCode(QStringLiteral("NewPass1"), typed, kRepoStore));
  ASSERT_TRUE(recovered.isSuccess()) << text(recovered.error());
  EXPECT_EQ(recovered.data().user.id, first.id);
  EXPECT_TRUE(recovered.data().user.isActive);
  // A successful recovery replaces the code. The old one fails below with invalidRecoveryCode,
  // while the new one works for the next recovery.
  EXPECT_NE(recovered.data().code, code.data());
  EXPECT_TRUE(await(users->verifyLogin(QStringLiteral("NewPass1"), kRepoStore, QStringLiteral("first"))).isSuccess());
  EXPECT_TRUE(await(users->verifyLogin(QStringLiteral("Second12"), kRepoStore, QStringLiteral("second"))).isSuccess());

  EXPECT_TRUE(isLocalUserError(await(users->recoverWithCode(QStringLiteral("Other123"), typed, kRepoStore)).error(),
                               LocalUserError::invalidRecoveryCode));
  EXPECT_TRUE(await(users->recoverWithCode(QStringLiteral("Other123"), recovered.data().code, kRepoStore)).isSuccess());
}

TEST_F(LocalUsers, OwnerPasswordCheckUsesActiveOwnersOfTheSessionStore) {
  EXPECT_FALSE(await(users->verifyOwnerPassword(kRepoOwnerPw)));  // no store
  ASSERT_TRUE(store->saveStore(AppMode::standalone, kRepoStore).isSuccess());
  const LocalUser a = makeUser(kRepoStore, QStringLiteral("a"), QStringLiteral("Alpha123"), LocalUserRole::owner);
  makeUser(kRepoStore, QStringLiteral("b"), QStringLiteral("Bravo123"), LocalUserRole::owner);
  makeUser(kRepoStore, QStringLiteral("s"), QStringLiteral("Seller12"));
  // This is the password of the second owner, so the check must go on past the first one when that
  // does not match.
  EXPECT_TRUE(await(users->verifyOwnerPassword(QStringLiteral("Bravo123"))));
  // "Seller12" would pass the owner rule, so it is refused for the role of its holder and not for
  // its form.
  EXPECT_FALSE(await(users->verifyOwnerPassword(QStringLiteral("Seller12"))));
  EXPECT_FALSE(await(users->verifyOwnerPassword(QString())));
  ASSERT_TRUE(users->setActive(false, a.id).isSuccess());
  EXPECT_FALSE(await(users->verifyOwnerPassword(QStringLiteral("Alpha123"))));
}

#include "users/seller_list_controller.h"

TEST_F(LocalUsers, SellerListHoldsSellersOnlyAndOneSaveAtATime) {
  ASSERT_TRUE(store->saveStore(AppMode::standalone, kRepoStore).isSuccess());
  makeUser(kRepoStore, QStringLiteral("zed"), QStringLiteral("abcd"));
  makeUser(kRepoStore, QStringLiteral("Boss"), kRepoOwnerPw, LocalUserRole::owner);
  const LocalUser amy = makeUser(kRepoStore, QStringLiteral("amy"), QStringLiteral("abcd"));
  SellerListController list(users, store);
  list.load();
  ASSERT_EQ(list.state().users.size(), 2);
  EXPECT_EQ(list.state().users.first().id, amy.id);
  // One save may be open at a time, whichever user it is for: the second beginSave returns false
  // and leaves the first in place until endSave clears savingUserId.
  EXPECT_TRUE(list.beginSave(amy.id));
  EXPECT_FALSE(list.beginSave(QStringLiteral("other")));
  list.endSave();
  EXPECT_FALSE(list.state().savingUserId.has_value());
}
