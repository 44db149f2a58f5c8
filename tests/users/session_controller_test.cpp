/*
 * Drives a real SessionController over a fresh store database and in-memory preferences, while
 * fakes stand in for the device prompt, the LAN and the permit client. Public fields of the fakes
 * script the answers and record the calls. Many tests begin with standaloneStore(), which saves a
 * store, creates its users and restores the controller to local sign-in; they then await
 * controller calls and check session state, preferences, log rows and fake counters. Test and
 * controller share the same repositories, so a change made directly through one of them plays the
 * part of an edit made elsewhere.
 */
#include "users_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "data/db/device_log.h"
#include "users/async_support.h"
#include "users/biometric_credential_store.h"
#include "users/log_contexts.h"
#include "users/service_errors.h"
#include "users/session_controller.h"

using namespace pos;
using pos::test::await;
using pos::test::text;

namespace {
// Strong enough for the owner password rule, which refuses "weakpass" in the set-up test; the
// cashiers here use the plain "abcd".
const QString kSessionOwnerPw = QStringLiteral("Owner123");

// The fields are read at the moment of the call, so a test sets them before the step they should
// affect.
struct FakeLocalAuth : LocalAuthService {
  bool available = true;
  bool confirm = true;
  // Counts confirmed and refused prompts alike, which lets a test prove that a refusal came before
  // any prompt.
  int prompts = 0;
  QFuture<bool> isAvailable() override { return readyFuture(available); }
  QFuture<bool> authenticate(const QString&) override {
    ++prompts;
    return readyFuture(confirm);
  }
};

// Stopping the host also clears running, so a later isHostRunning() agrees with the stop; stops
// keeps the number of calls.
struct FakeLan : LanSessionPort {
  bool deleted = false, paired = false, running = true;
  int stops = 0;
  // A queued entry joins action and name with a colon, as in "login:sami".
  QStringList queued, forgotten;
  bool isStoreDeleted(const QString&) override { return deleted; }
  bool hasPairedHost(const QString&) override { return paired; }
  void queueLogEvent(const QString&, const QString& action, const QString& name) override {
    queued << action + QLatin1Char(':') + name;
  }
  bool isHostRunning() override { return running; }
  void stopHost() override {
    ++stops;
    running = false;
  }
  void forgetStoreDevices(const QString& storeId) override { forgotten << storeId; }
};

// Grants "permit-token" until a test replaces reply. The count in posts shows whether a request
// went out at all.
struct FakePermitClient : OwnerPermitClient {
  bool link = true;
  PermitReply reply{Success(QStringLiteral("permit-token"))};
  int posts = 0;
  bool hasHostLink(const QString&) override { return link; }
  QFuture<PermitReply> postOwnerPermit(const QString&, const QString&, const QString&) override {
    ++posts;
    return readyFuture(reply);
  }
};

// The kind ends up in brackets when the error is printed: "storeDeleted" gives
// LanException(storeDeleted), the form the mapping test compares.
Error lanError(const char* kind) { return Error{QStringLiteral("LanException"), QString::fromLatin1(kind), {}}; }

// SetUp makes the fakes but no controller, so a test can still prepare storage before it calls
// make() or standaloneStore().
class Session : public pos::test::UsersFixture {
 protected:
  void SetUp() override {
    UsersFixture::SetUp();
    auth = std::make_shared<FakeLocalAuth>();
    lan = std::make_shared<FakeLan>();
    permitClient = std::make_shared<FakePermitClient>();
  }
  // The controller works on *db and its ports capture this, so it goes first; the log context is
  // then emptied while the database is still open.
  void TearDown() override {
    controller.reset();
    setHostLogContext(*db, std::nullopt);
  }
  // The returned reference belongs to the controller member and dies with the next make() or with
  // TearDown.
  SessionController& make() {
    SessionPorts ports;
    ports.localAuth = auth;
    ports.lan = lan;
    ports.permitClient = permitClient;
    // These callbacks capture the fixture and not a value, so setting countDue after make() still
    // affects the next sign-in.
    ports.setHostStoreDeleted = [this](bool v) { hostDeleted = v; };
    ports.checkLoginCount = [this](const SessionState&) { return readyFuture(countDue); };
    // Users, recovery and log rows are found by storeId, but the profile row in "User" has the
    // store id as its own id. One transaction covers all four deletes.
    ports.deleteStoreData = [this](const QString& id) {
      db->transaction([&] {
        db->run(QStringLiteral("DELETE FROM LocalUser WHERE storeId = ?"), {id});
        db->run(QStringLiteral("DELETE FROM LocalStoreRecovery WHERE storeId = ?"), {id});
        db->run(QStringLiteral("DELETE FROM DeviceLog WHERE storeId = ?"), {id});
        db->run(QStringLiteral("DELETE FROM \"User\" WHERE id = ?"), {id});
      });
    };
    controller = std::make_unique<SessionController>(*db, syncedClock, store, users, profiles, permits, ports);
    return *controller;
  }
  // A standalone store with its owner, restored to local sign-in.
  QString standaloneStore(AppMode mode = AppMode::standalone) {
    const QString id = QStringLiteral("store-1");
    EXPECT_TRUE(store->saveStore(mode, id).isSuccess());
    // The display name differs from the username, so a test can tell which of the two was
    // recorded. The seller has none and appears as "sami".
    owner = makeUser(id, QStringLiteral("boss"), kSessionOwnerPw, LocalUserRole::owner, QStringLiteral("Le Patron"));
    seller = makeUser(id, QStringLiteral("sami"), QStringLiteral("abcd"));
    // Restore comes last because it reads what was saved above: with a store but no users it would
    // open owner set-up instead of sign-in.
    make().restore();
    return id;
  }
  // Rows written within the same createdAt tick fall back to rowid, which keeps the order of
  // insertion and lets tests index the rows.
  QList<RowMap> logRows() { return db->select(QStringLiteral("SELECT * FROM DeviceLog ORDER BY createdAt, rowid")); }

  std::shared_ptr<FakeLocalAuth> auth;
  std::shared_ptr<FakeLan> lan;
  std::shared_ptr<FakePermitClient> permitClient;
  std::unique_ptr<SessionController> controller;
  bool hostDeleted = false;
  bool countDue = false;
  // Filled by standaloneStore(); a test that calls only make() sees default-constructed users
  // here.
  LocalUser owner, seller;
};
}  // namespace

// Restores one controller four times as storage changes: no store, a store without users, a
// remembered active user, then the same user disabled. The steps build on each other, so their
// order matters.
TEST_F(Session, RestoreDecidesTheFirstScreen) {
  auto& c = make();
  // A remembered user without a store has no meaning, so restore must drop the id as well as show
  // the signed-out state.
  ASSERT_TRUE(prefs->setString(session_key::kLocalUserId, QStringLiteral("luser-old")).isSuccess());
  c.restore();
  EXPECT_EQ(c.state(), SessionState::signedOut());
  EXPECT_TRUE(syncedClock->cloudModeActive());
  EXPECT_FALSE(prefs->contains(session_key::kLocalUserId));
  // Read after the first restore and compared at the end, since dropping a user must not give the
  // device a new identity.
  const QString deviceId = store->deviceId();

  ASSERT_TRUE(store->saveStore(AppMode::linked, QStringLiteral("store-1")).isSuccess());
  // Restore has to pass this answer on through setHostStoreDeleted, which the fixture records in
  // hostDeleted.
  lan->deleted = true;
  c.restore();
  EXPECT_EQ(c.state(), SessionState::ownerSetup(AppMode::linked));
  EXPECT_TRUE(hostDeleted);
  EXPECT_FALSE(syncedClock->cloudModeActive());

  const LocalUser boss =
      makeUser(QStringLiteral("store-1"), QStringLiteral("boss"), kSessionOwnerPw, LocalUserRole::owner);
  const LocalUser s = makeUser(QStringLiteral("store-1"), QStringLiteral("s"), QStringLiteral("abcd"));
  // A remembered id is enough to come back signed in; no password is asked for.
  ASSERT_TRUE(store->saveLocalUser(s.id).isSuccess());
  c.restore();
  ASSERT_TRUE(c.state().localUser.has_value());
  // The session user mixes two sources: its id is the store's, while its name is that of the local
  // user.
  EXPECT_EQ(c.state().user->id, QStringLiteral("store-1"));
  EXPECT_EQ(c.state().user->name, QStringLiteral("s"));

  ASSERT_TRUE(users->setActive(false, s.id).isSuccess());  // disabled on another device
  c.restore();
  // The store still has users, so the screen is sign-in and not owner set-up, and the remembered
  // id is gone.
  EXPECT_EQ(c.state(), SessionState::localSignIn(AppMode::linked));
  EXPECT_FALSE(store->localUserId().has_value());
  EXPECT_EQ(store->deviceId(), deviceId);
  Q_UNUSED(boss);
}

TEST_F(Session, OwnerSetupSignsTheOwnerInWithAPendingRecoveryCode) {
  auto& c = make();
  ASSERT_TRUE(c.startStandaloneStore().isSuccess());
  EXPECT_EQ(c.state(), SessionState::ownerSetup(AppMode::standalone));
  const QString id = *store->storeId();

  // A refused password leaves set-up open: the next createStore works without another
  // startStandaloneStore().
  auto weak = await(c.createStore(QStringLiteral("Shop"), {}, QStringLiteral("boss"), QStringLiteral("weakpass")));
  EXPECT_TRUE(isLocalUserError(weak.error(), LocalUserError::weakOwnerPassword));
  // The store name loses its outer spaces but keeps the double one inside, giving "Chez  Ali". The
  // blank second argument counts as missing, so the profile name falls back to the username
  // "boss".
  auto made = await(
      c.createStore(QStringLiteral("  Chez  Ali "), QStringLiteral(" "), QStringLiteral("boss"), kSessionOwnerPw));
  ASSERT_TRUE(made.isSuccess()) << text(made.error());
  const SessionState& s = c.state();
  EXPECT_TRUE(s.localUser && s.localUser->role == LocalUserRole::owner);
  ASSERT_TRUE(s.pendingRecoveryCode.has_value());
  // Anchored at both ends: three groups of four word characters joined by hyphens, 14 characters
  // in all.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\w{4}-\\w{4}-\\w{4}$")).match(*s.pendingRecoveryCode).hasMatch());
  EXPECT_EQ(profiles->getLocal(id).data()->storeName, QStringLiteral("Chez  Ali"));
  EXPECT_EQ(profiles->getLocal(id).data()->name, QStringLiteral("boss"));
  EXPECT_TRUE(logRows().isEmpty());  // set-up is not a sign-in

  c.cancelOwnerSetup();  // only while set-up is shown
  EXPECT_TRUE(c.state().localUser.has_value());

  // Another store on this device may not take the same name in other letters.
  ASSERT_TRUE(c.startStandaloneStore().isSuccess());
  // "chez ali" collides with the stored "Chez  Ali", so the comparison ignores both letter case
  // and the doubled space.
  auto taken = await(c.createStore(QStringLiteral("chez ali"), {}, QStringLiteral("x"), kSessionOwnerPw));
  EXPECT_TRUE(isLocalUserError(taken.error(), LocalUserError::storeNameTaken));
  // Here set-up is showing, so cancelling takes effect and also forgets the id of the store just
  // started.
  c.cancelOwnerSetup();
  EXPECT_EQ(c.state(), SessionState::signedOut());
  EXPECT_FALSE(store->storeId().has_value());
}

// A set-up that fails at the profile or at the preferences leaves no owner
// behind: the store stays empty and the same set-up succeeds once the fault is gone.
TEST_F(Session, AFailedOwnerSetupLeavesNoHalfMadeOwner) {
  auto& c = make();
  ASSERT_TRUE(c.startStandaloneStore().isSuccess());
  const QString id = *store->storeId();
  // Queries again at each call, and counts only this store's rows.
  const auto owners = [&] {
    return db->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM LocalUser WHERE storeId = ?"), {id})
        ->value("n")
        .toInt();
  };
  // The trigger blocks the profile insert but not the one into LocalUser, so a count of zero means
  // that no owner row outlived the failure. A TEMP trigger exists only on its own connection, so
  // it must be created through the db the controller uses.
  db->run(QStringLiteral(
      "CREATE TEMP TRIGGER refuse_profile BEFORE INSERT ON \"User\" BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  auto noProfile = await(c.createStore(QStringLiteral("Shop"), {}, QStringLiteral("boss"), kSessionOwnerPw));
  EXPECT_TRUE(noProfile.isFailure());
  EXPECT_EQ(owners(), 0);
  db->run(QStringLiteral("DROP TRIGGER refuse_profile"));

  // The profile can be written this time and the failure comes from the preferences. Writes are
  // allowed again before the checks, so the last attempt runs normally.
  prefs->setFailWrites(true);
  auto noPrefs = await(c.createStore(QStringLiteral("Shop"), {}, QStringLiteral("boss"), kSessionOwnerPw));
  prefs->setFailWrites(false);
  EXPECT_TRUE(noPrefs.isFailure());
  EXPECT_EQ(owners(), 0);
  EXPECT_FALSE(c.state().localUser.has_value());

  // The same shop name and username are accepted, which shows that neither failed attempt kept
  // hold of them.
  auto made = await(c.createStore(QStringLiteral("Shop"), {}, QStringLiteral("boss"), kSessionOwnerPw));
  ASSERT_TRUE(made.isSuccess()) << text(made.error());
  EXPECT_EQ(owners(), 1);
}

TEST_F(Session, SignInAndOutLeaveTheirTraceInTheDeviceLog) {
  const QString id = standaloneStore();
  auto& c = *controller;
  // The account exists and just the password is wrong; this attempt must be logged, unlike the
  // blank name below.
  auto bad = await(c.signInWithPassword(QStringLiteral("boss"), QStringLiteral("wrong")));
  EXPECT_TRUE(isLocalUserError(bad.error(), LocalUserError::invalidCredentials));
  EXPECT_TRUE(await(c.signInWithPassword(QStringLiteral("   "), QStringLiteral("x"))).isFailure());
  countDue = true;
  // The typed name is matched without its leading space and capital: " Sami" finds "sami", and
  // that stored form is remembered as the last username.
  auto ok = await(c.signInWithPassword(QStringLiteral(" Sami"), QStringLiteral("abcd")));
  ASSERT_TRUE(ok.isSuccess()) << text(ok.error());
  // Comes from the checkLoginCount port, which answers with countDue. A due count does not take
  // away the right to sell.
  EXPECT_TRUE(c.state().cashCountRequired);
  EXPECT_TRUE(c.state().canSell());
  EXPECT_EQ(store->lastUsername(id), QStringLiteral("sami"));
  ASSERT_TRUE(c.logout().isSuccess());
  EXPECT_EQ(c.state(), SessionState::localSignIn(AppMode::standalone));

  const auto rows = logRows();
  ASSERT_EQ(rows.size(), 3);  // the blank name wrote nothing
  EXPECT_EQ(rows[0].value(QStringLiteral("action")).toString(), QStringLiteral("loginFailed"));
  // A failed attempt is keyed by the username, while a successful sign-in two lines on is keyed by
  // the user's id.
  EXPECT_EQ(rows[0].value(QStringLiteral("rowKey")).toString(), QStringLiteral("boss"));
  EXPECT_EQ(rows[1].value(QStringLiteral("action")).toString(), QStringLiteral("login"));
  EXPECT_EQ(rows[1].value(QStringLiteral("rowKey")).toString(), seller.id);
  EXPECT_EQ(rows[1].value(QStringLiteral("deviceId")).toString(), store->deviceId());
  EXPECT_EQ(rows[2].value(QStringLiteral("action")).toString(), QStringLiteral("logout"));
  // The details column holds JSON text, so it is parsed before the name is compared.
  EXPECT_EQ(QJsonDocument::fromJson(rows[2].value(QStringLiteral("details")).toString().toUtf8())
                .object()
                .value(QStringLiteral("name"))
                .toString(),
            QStringLiteral("sami"));
}

TEST_F(Session, ActorContextFollowsTheSession) {
  standaloneStore();
  ASSERT_TRUE(await(controller->signInWithPassword(QStringLiteral("boss"), kSessionOwnerPw)).isSuccess());
  // The actor is looked up through the database handle alone, so code that has no session can
  // still stamp its rows.
  const auto stamp = currentActorStamp(*db);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->userId, owner.id);
  EXPECT_EQ(stamp->userName, QStringLiteral("Le Patron"));
  EXPECT_EQ(stamp->deviceId, store->deviceId());
  EXPECT_EQ(hostLogUserLabel(*db), QStringLiteral("Le Patron"));
  ASSERT_TRUE(controller->logout().isSuccess());
  EXPECT_FALSE(hostLogUserLabel(*db).has_value());
  // After logout the stamp itself remains and just its user is empty, whereas the label above
  // disappears altogether.
  EXPECT_FALSE(currentActorStamp(*db)->userId.has_value());
}

TEST_F(Session, LinkedDeviceQueuesItsSignInEvents) {
  standaloneStore(AppMode::linked);
  ASSERT_TRUE(await(controller->signInWithPassword(QStringLiteral("sami"), QStringLiteral("abcd"))).isSuccess());
  // On a linked device the event goes to the LAN queue in place of the local DeviceLog, which
  // stays empty.
  EXPECT_EQ(lan->queued, QStringList{QStringLiteral("login:sami")});
  EXPECT_TRUE(logRows().isEmpty());
  EXPECT_FALSE(controller->state().ownerEditAllowed);
  // The password is strong and "x" is no real code, yet the error names the computer: the linked
  // mode decides before the code matters.
  EXPECT_TRUE(isLocalUserError(await(controller->recoverWithCode(kSessionOwnerPw, QStringLiteral("x"))).error(),
                               LocalUserError::managedOnComputer));
}

TEST_F(Session, ChangingModeFromTheSignInPageNeedsAnOwnersPassword) {
  standaloneStore();
  auto& c = *controller;
  EXPECT_TRUE(isLocalUserError(await(c.changeMode(std::nullopt)).error(), LocalUserError::invalidCredentials));
  // "abcd" is a correct password, but it belongs to the cashier, so it counts as wrong here.
  EXPECT_TRUE(
      isLocalUserError(await(c.changeMode(QStringLiteral("abcd"))).error(), LocalUserError::invalidCredentials));
  EXPECT_EQ(c.state(), SessionState::localSignIn(AppMode::standalone));
  // The host must keep running until the password has been accepted.
  EXPECT_EQ(lan->stops, 0);

  ASSERT_TRUE(await(c.signInWithPassword(QStringLiteral("sami"), QStringLiteral("abcd"))).isSuccess());
  // With a cashier signed in, even the owner's correct password is refused; who is signed in
  // decides first.
  EXPECT_EQ(await(c.changeMode(kSessionOwnerPw)).error().message, QStringLiteral("Only the owner can change the mode"));
  ASSERT_TRUE(c.logout().isSuccess());

  ASSERT_TRUE(await(c.changeMode(kSessionOwnerPw)).isSuccess());
  EXPECT_EQ(c.state(), SessionState::signedOut());
  EXPECT_FALSE(store->storeId().has_value());
  // The fake host starts as running, so exactly one stop is expected from the single accepted
  // change.
  EXPECT_EQ(lan->stops, 1);
  EXPECT_TRUE(syncedClock->cloudModeActive());
}

TEST_F(Session, BiometricSignInFollowsTheOwnersPassword) {
  const QString id = standaloneStore();
  auto& c = *controller;
  // The device itself reports biometrics as available; what is lacking is a stored credential for
  // this store.
  EXPECT_TRUE(await(c.signInWithBiometrics(QStringLiteral("r"))).error().is(BiometricError::unavailable));
  ASSERT_TRUE(await(c.signInWithPassword(QStringLiteral("sami"), QStringLiteral("abcd"))).isSuccess());
  // The cashier's own password is right, so the refusal rests on the role.
  EXPECT_TRUE(
      await(c.enableBiometric(QStringLiteral("abcd"), QStringLiteral("r"))).error().is(BiometricError::unavailable));
  // Signing in over the cashier's open session replaces it; no logout is needed in between.
  ASSERT_TRUE(await(c.signInWithPassword(QStringLiteral("boss"), kSessionOwnerPw)).isSuccess());
  EXPECT_TRUE(isLocalUserError(await(c.enableBiometric(QStringLiteral("nope"), QStringLiteral("r"))).error(),
                               LocalUserError::invalidCredentials));
  EXPECT_EQ(auth->prompts, 0);  // the password is checked before the prompt
  auth->confirm = false;
  EXPECT_TRUE(await(c.enableBiometric(kSessionOwnerPw, QStringLiteral("r"))).error().is(BiometricError::cancelled));
  // A cancelled prompt must store nothing, or a later sign-in could use a credential that was
  // never confirmed.
  EXPECT_FALSE(BiometricCredentialStore(prefs).read(id).has_value());
  auth->confirm = true;
  ASSERT_TRUE(await(c.enableBiometric(kSessionOwnerPw, QStringLiteral("r"))).isSuccess());
  EXPECT_TRUE(c.biometricEnabledForUser());

  ASSERT_TRUE(c.logout().isSuccess());
  auto bio = await(c.signInWithBiometrics(QStringLiteral("r")));
  ASSERT_TRUE(bio.isSuccess()) << text(bio.error());
  EXPECT_EQ(bio.data(), owner.id);
  EXPECT_TRUE(store->localUserBiometric());

  // The credential stops counting once the password it was enabled with changes, even though the
  // change went through the repository and not the controller.
  ASSERT_TRUE(await(users->setPassword(QStringLiteral("Changed12"), owner.id)).isSuccess());
  EXPECT_FALSE(c.biometricOwner().has_value());
}

TEST_F(Session, LinkedOwnerPermitIsASecretAndGivesTheEditRight) {
  const QString id = standaloneStore(AppMode::linked);
  auto& c = *controller;
  ASSERT_TRUE(await(c.signInWithPassword(QStringLiteral("boss"), kSessionOwnerPw)).isSuccess());
  EXPECT_TRUE(c.state().ownerEditLocked());

  // The password is right on this device but the computer refuses it. The refusal shows as invalid
  // credentials, and no biometric credential is kept.
  permitClient->reply =
      PermitReply{Result<QString>::failure(lanError("invalidPassword")), PermitRefusal::wrongPassword};
  EXPECT_TRUE(isLocalUserError(await(c.enableBiometric(kSessionOwnerPw, QStringLiteral("r"))).error(),
                               LocalUserError::invalidCredentials));
  EXPECT_FALSE(BiometricCredentialStore(prefs).read(id).has_value());

  permitClient->reply = PermitReply{Success(QStringLiteral("permit-token"))};
  ASSERT_TRUE(await(c.enableBiometric(kSessionOwnerPw, QStringLiteral("r"))).isSuccess());
  EXPECT_TRUE(c.state().ownerEditAllowed);
  EXPECT_EQ(c.ownerPermit(), QStringLiteral("permit-token"));
  // Scans all stored preference values, because the permit belongs in the secrets store and must
  // not turn up under any key.
  for (const QString& key : prefs->keys())
    EXPECT_FALSE(prefs->value(key)->toVariant().toString().contains(QLatin1String("permit-token")))
        << key.toStdString();

  // A password sign-in never gives the right, even with a permit stored.
  ASSERT_TRUE(c.logout().isSuccess());
  ASSERT_TRUE(await(c.signInWithPassword(QStringLiteral("boss"), kSessionOwnerPw)).isSuccess());
  EXPECT_FALSE(c.state().ownerEditAllowed);
  // The permit from the earlier enabling is still stored, so confirming with biometrics brings the
  // edit right back without another request.
  ASSERT_TRUE(await(c.signInWithBiometrics(QStringLiteral("r"))).isSuccess());
  EXPECT_TRUE(c.state().ownerEditAllowed);

  // Takes effect at once in the open session and also removes the stored permit, so the right
  // cannot return at the next sign-in.
  c.disableBiometric();
  EXPECT_FALSE(c.state().ownerEditAllowed);
  EXPECT_FALSE(c.ownerPermit().has_value());
}

TEST_F(Session, OwnerPermitErrorsAreMapped) {
  struct Case {
    std::optional<Error> reply;  // none: an empty permit
    PermitRefusal refusal;
    QString expected;
  };
  // The refusal mostly picks the outcome: a wrong password, a lock or an unspecific failure such
  // as a timeout gets an error of its own, while a deleted store, an untrusted host and a missing
  // authorization keep theirs. With no refusal, a database error passes through unchanged, but an
  // empty permit reads as needing the computer.
  const Case cases[] = {
      {lanError("invalidPassword"), PermitRefusal::wrongPassword,
       QStringLiteral("LocalUserException(invalidCredentials)")},
      {lanError("tooManyAttempts"), PermitRefusal::locked, QStringLiteral("TextKeyException(ownerPermitLocked)")},
      {lanError("storeDeleted"), PermitRefusal::storeDeleted, QStringLiteral("LanException(storeDeleted)")},
      {lanError("untrustedHost"), PermitRefusal::untrustedHost, QStringLiteral("LanException(untrustedHost)")},
      {lanError("unauthorized"), PermitRefusal::unauthorized, QStringLiteral("LanException(unauthorized)")},
      {lanError("timeout"), PermitRefusal::other, QStringLiteral("TextKeyException(ownerPermitNeedsComputer)")},
      {Error{QStringLiteral("DatabaseException"), QStringLiteral("busy"), {}}, PermitRefusal::none,
       QStringLiteral("DatabaseException(busy)")},
      {std::nullopt, PermitRefusal::none, QStringLiteral("TextKeyException(ownerPermitNeedsComputer)")},
  };
  for (const Case& c : cases) {
    permitClient->reply =
        c.reply ? PermitReply{Result<QString>::failure(*c.reply), c.refusal} : PermitReply{Success(QString())};
    auto error = await(
        requestOwnerPermit(permitClient.get(), permits, QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->toString(), c.expected);
    // The cases share the store key "s", so a permit saved by one of them would show up here.
    EXPECT_FALSE(permits->ownerPermit(QStringLiteral("s")).has_value());
  }
  permitClient->link = false;
  // The loop above has already posted, so the check compares with this count and not with zero.
  const int posts = permitClient->posts;
  auto noLink = await(
      requestOwnerPermit(permitClient.get(), permits, QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p")));
  EXPECT_TRUE(isServiceError(*noLink, ServiceError::ownerPermitNeedsComputer));
  EXPECT_EQ(permitClient->posts, posts);  // no traffic without a host link
}

// Needs no session or database, hence a plain TEST on a real file in a temporary directory that is
// removed afterwards.
TEST(OwnerPermitFile, KeptInAFileOnlyTheUserCanReadAndMovedOutOfPreferences) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("secrets.json"));
  OwnerPermitStore permits(std::make_shared<FileSecrets>(path));
  InMemoryPreferences prefs;
  // The old key ends with the store id; after the move the permit is found under "store-9" alone.
  ASSERT_TRUE(
      prefs.setString(QStringLiteral("lan.client.ownerPermit.store-9"), QStringLiteral("old-permit")).isSuccess());
  ASSERT_TRUE(permits.migrateFromPreferences(prefs).isSuccess());
  EXPECT_FALSE(prefs.contains(QStringLiteral("lan.client.ownerPermit.store-9")));
  EXPECT_EQ(permits.ownerPermit(QStringLiteral("store-9")), QStringLiteral("old-permit"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains, 0600, is read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(permits.clear(QStringLiteral("store-9")).isSuccess());
  EXPECT_FALSE(permits.ownerPermit(QStringLiteral("store-9")).has_value());
}

TEST_F(Session, RecoveryAndStoreDeletion) {
  const QString id = standaloneStore();
  auto& c = *controller;
  auto code = await(users->createRecoveryCode(id));
  ASSERT_TRUE(code.isSuccess());
  // The code is typed in lower case on purpose: recovery accepts it whatever the case.
  auto recovered = await(c.recoverWithCode(QStringLiteral("Fresh123"), code.data().toLower()));
  ASSERT_TRUE(recovered.isSuccess()) << text(recovered.error());
  EXPECT_EQ(recovered.data(), owner.id);
  ASSERT_TRUE(c.state().pendingRecoveryCode.has_value());
  // Recovery hands out a new code, to be shown until clearPendingRecoveryCode() is called.
  EXPECT_NE(*c.state().pendingRecoveryCode, code.data());
  c.clearPendingRecoveryCode();
  EXPECT_FALSE(c.state().pendingRecoveryCode.has_value());

  // Planted by hand so that the deletion has a biometric key of this store to remove.
  ASSERT_TRUE(prefs->setString(QStringLiteral("auth.biometric.") + id, QStringLiteral("{}")).isSuccess());
  const QString deviceId = store->deviceId();
  // Recovery replaced the password, so the old one no longer works and nothing has been stopped or
  // deleted yet.
  EXPECT_TRUE(isLocalUserError(await(c.deleteStore(kSessionOwnerPw)).error(), LocalUserError::invalidCredentials));
  EXPECT_EQ(lan->stops, 0);
  ASSERT_TRUE(await(c.deleteStore(QStringLiteral("Fresh123"))).isSuccess());
  EXPECT_EQ(c.state(), SessionState::signedOut());
  EXPECT_EQ(lan->stops, 1);
  EXPECT_EQ(lan->forgotten, QStringList{id});
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM LocalUser")), 0);
  // Looks for the store id inside the key names, which also catches per-store keys that this test
  // does not name.
  for (const QString& key : prefs->keys()) EXPECT_FALSE(key.contains(id)) << key.toStdString();
  EXPECT_EQ(store->deviceId(), deviceId);
}

TEST_F(Session, AUserDisabledElsewhereIsSignedOut) {
  standaloneStore();
  auto& c = *controller;
  ASSERT_TRUE(await(c.signInWithPassword(QStringLiteral("sami"), QStringLiteral("abcd"))).isSuccess());
  // The new set replaces the old permissions and is not added to them: the cashier gains reports
  // and loses the right to sell.
  ASSERT_TRUE(users->setPermissions({LocalPermission::viewReports}, seller.id).isSuccess());
  c.refreshCurrentUser();
  EXPECT_FALSE(c.state().canSell());
  EXPECT_TRUE(c.state().hasPermission(LocalPermission::viewReports));
  ASSERT_TRUE(users->setActive(false, seller.id).isSuccess());
  // A disabled user cannot be refreshed, so the session falls back to local sign-in, while the
  // store stays on the device.
  c.refreshCurrentUser();
  EXPECT_EQ(c.state(), SessionState::localSignIn(AppMode::standalone));
}
