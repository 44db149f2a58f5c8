// The moves of a store between standalone and cloud mode, against the
// in-process engine, and the reliability of the move to the cloud against the
// REST stand-in (a batch that fails part-way, a second device reading the
// moved store).

#include "account_fixture.h"

#include <QRegularExpression>

#include <QTest>

#include "cloud/queued_action_vocabulary.h"
#include "cloud/rest/rest_cloud_auth.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "data/entities/customer.h"
#include "data/entities/customer_account.h"
#include "users/service_errors.h"

namespace pos::test {
namespace {

const QString kMovesEmail = QStringLiteral("owner@x.io");
const QString kMovesPassword = QStringLiteral("secret1");
// The form of a seller id after a move: the prefix and exactly 32 lower-case hex digits. It serves
// for the mover and for each seller document in the cloud.
const QRegularExpression kSellerId(QStringLiteral("^luser-[0-9a-f]{32}$"));

using Progress = QList<QPair<qint64, qint64>>;

class MoveToCloudTest : public AccountFixture {
 protected:
  // Waits for the answer of the move, but the progress steps may still be on their way when it
  // returns, so a test that checks them waits for them too. With create set, the move opens a new
  // account; otherwise it signs in to an existing one. The steps are not cleared between two
  // calls.
  Result<Unit> move(bool create = false, const QString& email = kMovesEmail, const QString& password = kMovesPassword) {
    return awaitResult(device.moves->moveStandaloneToCloud(
        create, email, [this](qint64 d, qint64 t) { progress << qMakePair(d, t); }, password));
  }
  Progress progress;
};

TEST_F(MoveToCloudTest, AnEmptyStoreWithoutProfileRowMoves) {
  const QString standalone = device.openStandaloneStore(QStringLiteral("Corner"));
  // Without this row the move has no store profile to copy and must build one itself, which is why
  // the cloud profile below has four keys and no store name.
  device.db->run(QStringLiteral("DELETE FROM \"User\" WHERE id = ?"), {standalone});
  // Makes the local network host count as running, so that the move has something to stop; the
  // recorded call is checked at the end.
  device.lan->running = true;
  auto r = move(true, QStringLiteral("  owner@x.io "));
  ASSERT_TRUE(r.isSuccess()) << describe(r.error());
  // The address was given with spaces around it, and the account is found under the trimmed one.
  const auto account = authBackend->accountByEmail(kMovesEmail);
  ASSERT_TRUE(account);
  // The steps come through the event loop; the check below says what came.
  (void)QTest::qWaitFor([&] { return !progress.isEmpty(); }, 5000);
  // A store without rows still reports one step, 0 of 0, so the caller hears from the move at
  // least once.
  EXPECT_EQ(progress, (Progress{{0, 0}}));
  RowMap profile = cloudDoc(cloud_collection::kUser, account->uid);
  QStringList keys = profile.keys();
  // Sorted, so that the comparison does not depend on the order in which the map gives its keys.
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"createdAt", "email", "id", "updatedAt"}));
  EXPECT_EQ(profile.value("email"), kMovesEmail);
  EXPECT_EQ(profile.value("createdAt"), profile.value("updatedAt"));
  // The device goes on in cloud mode, the mover signed in under a new id.
  const SessionState& s = device.session->state();
  EXPECT_EQ(s.mode, AppMode::cloud);
  ASSERT_TRUE(s.localUser);
  EXPECT_TRUE(kSellerId.match(s.localUser->id).hasMatch()) << s.localUser->id.toStdString();
  EXPECT_EQ(s.localUser->username, "boss");
  // In cloud mode the store goes by the uid of the account, not by its former standalone id.
  EXPECT_EQ(device.sessionStore->storeId(), account->uid);
  EXPECT_EQ(device.sessionStore->localUserId(), s.localUser->id);
  EXPECT_EQ(device.lan->calls, QStringList{"stopHost"});
  // The standalone store stays on the device.
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"LocalUser\" WHERE storeId = ?", {standalone}), 1);
}

// Follows one category, two products and two sellers into an account that exists already.
// Everything is looked up three times: in the cloud under the uid, on the device under the uid,
// and on the device under the old standalone id.
TEST_F(MoveToCloudTest, RowsAndSellersGoAlongUnderNewIds) {
  const QString standalone = device.openStandaloneStore(QStringLiteral("Corner"));
  const LocalUser cashier = device.makeUser(standalone, "sami", "pass1234", LocalUserRole::cashier);
  device.addCategory(standalone, 3, "Drinks");
  device.addProduct(standalone, 11, "Water");
  device.addProduct(standalone, 12, "Juice");
  // An account made on the sign-in page holds only its User document: still empty.
  Device other(server, authBackend, storage, QStringLiteral("other"));
  ASSERT_TRUE(awaitResult(other.account->signUpCloud(kMovesEmail, kMovesPassword)).isSuccess());
  const QString uid = authBackend->accountByEmail(kMovesEmail)->uid;
  ASSERT_FALSE(cloudDoc(cloud_collection::kUser, uid).isEmpty());

  auto r = move();
  ASSERT_TRUE(r.isSuccess()) << describe(r.error());
  // The steps come through the event loop from the worker, maybe after the answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last().first == 3; }, 5000));
  // The total of 3 is the category and the two products; the sellers are not counted in it. The
  // first step comes before a row has been sent.
  EXPECT_EQ(progress.first(), qMakePair(qint64(0), qint64(3)));
  EXPECT_EQ(progress.last(), qMakePair(qint64(3), qint64(3)));
  EXPECT_EQ(cloudCount(cloud_collection::kProduct, uid), 2);
  EXPECT_EQ(cloudCount(cloud_collection::kCategory, uid), 1);
  // The device gets its own copy under the new store id, and the standalone rows stay beside it,
  // so each of the two counts is 2.
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"Product\" WHERE createdById = ?", {uid}), 2);
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"Product\" WHERE createdById = ?", {standalone}), 2);
  EXPECT_EQ(cloudDoc(cloud_collection::kUser, uid).value("storeName"), "Corner");

  const auto sellers = server->documents(cloud_collection::kLocalUser);
  // The owner who opened the store and the cashier added above.
  ASSERT_EQ(sellers.size(), 2);
  for (const auto& d : sellers) {
    EXPECT_TRUE(kSellerId.match(d.ref.id).hasMatch());
    EXPECT_EQ(d.data.value("createdById"), uid);
    EXPECT_EQ(d.data.value("storeId"), uid);
    if (d.data.value("username") == "sami") {
      // Hash and salt have to travel together and unchanged: with either one altered, the old
      // password would no longer match.
      const auto old = device.db->selectOne("SELECT passwordHash, salt FROM \"LocalUser\" WHERE id = ?", {cashier.id});
      ASSERT_TRUE(old);
      EXPECT_EQ(d.data.value("passwordHash"), old->value("passwordHash"));
      EXPECT_EQ(d.data.value("salt"), old->value("salt"));
    }
    // What the dialog says: the hash goes to the cloud, never the password as typed.
    for (const QString& key : d.data.keys()) {
      for (const char* typed : {"pass1234", "Secret123"})
        EXPECT_FALSE(d.data.value(key).toString().contains(QLatin1String(typed))) << key.toStdString();
    }
  }
  // The copied cashier signs in with the old password after the move.
  ASSERT_TRUE(device.session->logout().isSuccess());
  // Signs in by the name and password from before the move, though the cashier's id is a new one.
  EXPECT_TRUE(awaitResult(device.session->signInWithPassword("sami", "pass1234")).isSuccess());
}

// Three refusals in a row on one device: an account that already holds data, an address already in
// use, and a user who is not the owner. The store must come out of each one fit for the next
// attempt.
TEST_F(MoveToCloudTest, RefusalsLeaveTheStoreAsItWas) {
  const QString standalone = device.openStandaloneStore(QStringLiteral("Corner"));
  device.addProduct(standalone, 11, "Water");
  const QString uid = makeAccount(kMovesEmail);
  // One category document is enough for the account to count as not empty.
  server->putDocument(documentRef(cloud_collection::kCategory, "1"), RowMap{{"id", 1}, {"createdById", uid}});
  auto full = move();
  ASSERT_TRUE(full.isFailure());
  EXPECT_TRUE(full.error().is(CloudTransferError::cloudAccountNotEmpty));
  // To look into the account the move has to sign in, so a refusal must sign out again; otherwise
  // a standalone till would keep a cloud user.
  EXPECT_FALSE(device.auth->currentUser());
  EXPECT_EQ(device.session->state().mode, AppMode::standalone);
  EXPECT_EQ(device.sessionStore->storeId(), standalone);
  EXPECT_EQ(cloudCount(cloud_collection::kProduct, uid), 0);

  // The same address, now with a request for a new account; the answer of the sign-up comes
  // through in the error text.
  auto taken = move(true);
  ASSERT_TRUE(taken.isFailure());
  EXPECT_TRUE(taken.error().toString().contains("EMAIL_EXISTS"));

  device.makeUser(standalone, "sami", "pass1234", LocalUserRole::cashier);
  // The role is that of the person signed in to the session, so the owner leaves and the cashier
  // comes in before the next try.
  ASSERT_TRUE(device.session->logout().isSuccess());
  ASSERT_TRUE(awaitResult(device.session->signInWithPassword("sami", "pass1234")).isSuccess());
  auto cashier = move(false, QStringLiteral("fresh@x.io"));
  ASSERT_TRUE(cashier.isFailure());
  // The address has no account, yet the error is about the role: the owner check decides before a
  // sign-in can fail.
  EXPECT_TRUE(cashier.error().is(CloudTransferError::ownerOnly));
  EXPECT_FALSE(authBackend->accountByEmail("fresh@x.io"));
}

class MoveToStandaloneTest : public AccountFixture {
 protected:
  // The base set-up has to run first, since it prepares the device used here. The category and the
  // product are then written to the device under the uid of the account, as rows of the cloud
  // store that is open.
  void SetUp() override {
    AccountFixture::SetUp();
    uid = makeAccount(kMovesEmail);
    ASSERT_TRUE(awaitResult(device.account->signInCloud(kMovesEmail, kMovesPassword)).isSuccess());
    device.addCategory(uid, 1, "Drinks");
    device.addProduct(uid, 5, "Water");
  }
  Result<Unit> move(const QString& storeName, const QString& password = QStringLiteral("Secret123"),
                    const QString& confirm = {}) {
    Q_UNUSED(confirm);
    return awaitResult(device.moves->moveCloudToStandalone(QString(), password, storeName, QStringLiteral("boss")));
  }
  // Counts the products that belong to a store other than the cloud one. The set-up adds a single
  // product, so 0 means that nothing was copied and 1 that the copy was made.
  qint64 productCopies() { return device.count("SELECT COUNT(*) FROM \"Product\" WHERE createdById <> ?", {uid}); }
  QString uid;
};

TEST_F(MoveToStandaloneTest, WorksOfflineAndSignsTheNewOwnerIn) {
  // Both the documents and the sign-in service are cut off, so the move has to work from the rows
  // on the device alone.
  device.memStore->setReachable(false);
  authBackend->setReachable(false);
  auto r = move(QStringLiteral("New shop"));
  ASSERT_TRUE(r.isSuccess()) << describe(r.error());
  const SessionState& s = device.session->state();
  EXPECT_EQ(s.mode, AppMode::standalone);
  const QString id = device.sessionStore->storeId().value_or(QString());
  // The new store gets a fresh id of its own and does not take over the uid.
  EXPECT_TRUE(QRegularExpression("^store-[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
  ASSERT_TRUE(s.localUser);
  EXPECT_EQ(s.localUser->username, "boss");
  ASSERT_TRUE(s.user);
  EXPECT_EQ(s.user->name, QStringLiteral("boss"));
  // The new owner's recovery code is still waiting to be shown after the move.
  EXPECT_TRUE(s.pendingRecoveryCode);
  EXPECT_FALSE(device.syncedClock->cloudModeActive());
  // One copy under the new id and the original under the uid: the move copies and does not take
  // away.
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"Product\" WHERE createdById = ?", {id}), 1);
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"Product\" WHERE createdById = ?", {uid}), 1);
  // The sign-out holds even though the cloud could not be reached.
  EXPECT_FALSE(device.auth->currentUser());
}

TEST_F(MoveToStandaloneTest, ChecksComeBeforeAnyCopy) {
  struct Case {
    const char* name;
    QString password;
    std::function<void()> prepare;
    Error expected;
  };
  // Each password breaks one rule: "Secret1" has its capital but only seven characters,
  // "secret123" is long enough but has no capital. The queued change comes last because it stays
  // in the queue for the cases after it; its password is a valid one, so the queue alone causes
  // the refusal.
  const QList<Case> cases = {
      {"seven characters", "Secret1", [] {}, localUserError(LocalUserError::weakOwnerPassword)},
      {"no capital", "secret123", [] {}, localUserError(LocalUserError::weakOwnerPassword)},
      {"queued action", "Secret123",
       [this] {
         (void)enqueueQueuedAction(device.queue, *device.syncedClock,
                                   makeQueuedAction(queued_repo::kProduct, "deleteProduct", "5", true));
       },
       cloudTransferError(CloudTransferError::pendingCloudActions)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    auto r = move(QStringLiteral("New shop"), c.password);
    ASSERT_TRUE(r.isFailure());
    EXPECT_EQ(r.error().code, c.expected.code) << describe(r.error());
    EXPECT_EQ(r.error().table, c.expected.table) << describe(r.error());
    EXPECT_EQ(productCopies(), 0);
    EXPECT_EQ(device.session->state().mode, AppMode::cloud);
    // Unlike a refused move to the cloud, the person stays signed in, because the device was in
    // cloud mode before and remains there.
    EXPECT_TRUE(device.auth->currentUser());
  }
}

TEST_F(MoveToStandaloneTest, ATakenStoreNameCopiesLeavesTheCloudAndAsksForTheOwner) {
  // Another store of this device already has the name.
  device.makeUser(QStringLiteral("store-old"), "old", "Secret123", LocalUserRole::owner);
  UserModel other;
  other.id = QStringLiteral("store-old");
  // Two spaces inside and capitals here, a leading space and small letters in the move below: the
  // names still count as the same, so case and extra spaces do not set two stores apart.
  other.storeName = QStringLiteral("Corner  Shop");
  ASSERT_TRUE(device.profiles->upsert(other).isSuccess());

  auto r = move(QStringLiteral(" corner shop"));
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(LocalUserError::storeNameTaken)) << describe(r.error());
  // This failure comes after the copy, not before it as in the checks above. The rows are already
  // there and the device has left the cloud, so the session asks for an owner instead of going
  // back.
  EXPECT_EQ(productCopies(), 1);
  EXPECT_FALSE(device.auth->currentUser());
  const SessionState& s = device.session->state();
  EXPECT_EQ(s.mode, AppMode::standalone);
  EXPECT_TRUE(s.needsOwnerSetup);
  EXPECT_FALSE(s.localUser);
}

// ---- Reliability against the REST stand-in ----

class MoveReliabilityTest : public ::testing::Test {
 protected:
  std::shared_ptr<Device> restDevice(std::shared_ptr<InMemorySecrets> secrets = std::make_shared<InMemorySecrets>()) {
    auto auth = std::make_shared<RestCloudAuth>(standIn.options(), secrets);
    auto store = std::make_shared<RestDocumentStore>(standIn.options(), auth);
    return std::make_shared<Device>(store, auth, nullptr);
  }
  CloudStandIn standIn;
};

TEST_F(MoveReliabilityTest, AFailedThirdBatchLeavesTwoInTheCloudAndTheStoreUntouched) {
  auto device = restDevice();
  const QString standalone = device->openStandaloneStore(QStringLiteral("Big shop"));
  // One transaction around the thousand inserts, so that they are committed together and not one
  // by one.
  device->db->transaction([&] {
    for (int i = 1; i <= 1000; ++i) device->addProduct(standalone, i, QStringLiteral("P%1").arg(i));
  });
  // The third batch (rows 801 to 1000) is refused.
  standIn.refuseBodiesWith("\"P801\"");
  Progress progress;
  auto r = awaitResult(device->moves->moveStandaloneToCloud(
      true, kMovesEmail, [&](qint64 d, qint64 t) { progress << qMakePair(d, t); }, kMovesPassword));
  ASSERT_TRUE(r.isFailure());
  // A step is reported after a batch has gone through: 0, 400, 800. The refused one adds none.
  EXPECT_EQ(progress, (Progress{{0, 1000}, {400, 1000}, {800, 1000}}));
  const auto account = standIn.auth().accountByEmail(kMovesEmail);
  ASSERT_TRUE(account);
  qint64 inCloud = 0;
  // The documents are read on the thread that serves them, so the count does not race with a
  // request; the result comes back through the captured variable.
  standIn.onServerThread([&] { inCloud = standIn.server().documents(cloud_collection::kProduct).size(); });
  EXPECT_EQ(inCloud, 800);
  EXPECT_FALSE(device->auth->currentUser());
  EXPECT_EQ(device->session->state().mode, AppMode::standalone);
  EXPECT_EQ(device->sessionStore->storeId(), standalone);
  // No product stands under the uid on the device: its own copy is not made when the upload fails.
  EXPECT_EQ(device->count("SELECT COUNT(*) FROM \"Product\" WHERE createdById = ?", {account->uid}), 0);
  // No resumption: the account is no longer empty.
  auto again = awaitResult(device->moves->moveStandaloneToCloud(false, kMovesEmail, {}, kMovesPassword));
  // The account was created by the first try and is kept, so this one signs in instead; the 800
  // products left there make it count as full.
  ASSERT_TRUE(again.isFailure());
  EXPECT_TRUE(again.error().is(CloudTransferError::cloudAccountNotEmpty));
}

TEST_F(MoveReliabilityTest, AMovedStoreReachesASecondDeviceWhole) {
  auto first = restDevice();
  const QString standalone = first->openStandaloneStore(QStringLiteral("Shop"));
  first->db->transaction([&] {
    // With the category this makes 451 rows, more than one batch of 400 holds, so the store has to
    // arrive complete across a batch boundary.
    for (int i = 1; i <= 450; ++i) first->addProduct(standalone, i, QStringLiteral("P%1").arg(i));
    first->addCategory(standalone, 1, "All");
  });
  ASSERT_TRUE(awaitResult(first->moves->moveStandaloneToCloud(true, kMovesEmail, {}, kMovesPassword)).isSuccess());

  // This device has secrets of its own and shares nothing with the first but the cloud.
  auto second = restDevice();
  ASSERT_TRUE(awaitResult(second->account->signInCloud(kMovesEmail, kMovesPassword)).isSuccess());
  const QString uid = second->sessionStore->storeId().value_or(QString());
  ASSERT_FALSE(uid.isEmpty());
  auto products = second->store->query(CloudQuery(cloud_collection::kProduct).whereEqual("createdById", uid));
  ASSERT_TRUE(products.isSuccess());
  EXPECT_EQ(products.data().documents.size(), 450);
  auto sellers = second->store->query(CloudQuery(cloud_collection::kLocalUser).whereEqual("createdById", uid));
  ASSERT_TRUE(sellers.isSuccess());
  // The store had its owner as the one seller, so a second document would be a duplicate.
  EXPECT_EQ(sellers.data().documents.size(), 1);
  // The second device takes the store profile the move wrote.
  EXPECT_EQ(second->count("SELECT COUNT(*) FROM \"User\" WHERE id = ? AND storeName = ?", {uid, "Shop"}), 1);
}

// The project's rules read each customer account's customer, at most 20 in a
// commit: a store of 45 indebted customers moves and is deleted all the same.
TEST_F(MoveReliabilityTest, ManyCustomerAccountsMoveAndGoWithinTheRulesReads) {
  auto device = restDevice();
  const QString standalone = device->openStandaloneStore(QStringLiteral("Shop"));
  // At 20 customer reads in a commit, 45 accounts need at least three commits, for example 20, 20
  // and 5. A plain batch of 400 rows would put them all into one.
  constexpr int kCustomers = 45;
  device->db->transaction([&] {
    for (int i = 1; i <= kCustomers; ++i) {
      CustomerModel c;
      c.id = i;
      c.createdById = standalone;
      c.name = QStringLiteral("C%1").arg(i);
      c.createdAt = c.updatedAt = QStringLiteral("2026-01-10T10:00:00.000");
      insertRowMap(*device->db, QStringLiteral("Customer"), c.toMap());
      CustomerAccountModel a;
      // The account is tied to its customer by this id and is given no store id here, which is why
      // a check of its store has to go through the customer.
      a.customerId = i;
      a.currentBalance = 100 * i;
      a.updatedAt = c.updatedAt;
      insertRowMap(*device->db, QStringLiteral("CustomerAccount"), a.toMap());
    }
  });
  auto moved = awaitResult(device->moves->moveStandaloneToCloud(true, kMovesEmail, {}, kMovesPassword));
  ASSERT_TRUE(moved.isSuccess()) << describe(moved.error());
  qint64 accounts = 0;
  standIn.onServerThread([&] { accounts = standIn.server().documents(cloud_collection::kCustomerAccount).size(); });
  EXPECT_EQ(accounts, kCustomers);

  // The deletion meets the same limit on reads as the move did, so it too has to spread the
  // accounts over several commits.
  auto deleted = awaitResult(device->account->deleteCloudAccount({}, kMovesPassword));
  ASSERT_TRUE(deleted.isSuccess()) << describe(deleted.error());
  standIn.onServerThread([&] {
    // The two collections are added up, so a zero shows that neither accounts nor customers were
    // left behind.
    accounts = standIn.server().documents(cloud_collection::kCustomerAccount).size() +
               standIn.server().documents(cloud_collection::kCustomer).size();
  });
  EXPECT_EQ(accounts, 0);
}

TEST_F(MoveReliabilityTest, ATillRestartedWithoutNetworkResumesItsCloudStore) {
  auto secrets = std::make_shared<InMemorySecrets>();
  {
    // The inner block destroys the first device before the second is built, so the secrets kept
    // outside are what the test hands from one to the other.
    auto first = restDevice(secrets);
    ASSERT_TRUE(awaitResult(first->account->signUpCloud(kMovesEmail, kMovesPassword)).isSuccess());
    ASSERT_TRUE(awaitResult(first->account->signInCloud(kMovesEmail, kMovesPassword)).isSuccess());
  }
  const QString uid = standIn.auth().accountByEmail(kMovesEmail)->uid;
  // Cut off before the second device exists, so it cannot sign in afresh and has to resume from
  // the stored secrets.
  standIn.setReachable(false);
  auto restarted = restDevice(secrets);
  restarted->session->initAuth();
  // The reload goes to the stand-in on a worker: on a loaded machine it takes its time.
  EXPECT_TRUE(QTest::qWaitFor([&] { return restarted->session->state().mode == AppMode::cloud; }, 10000));
  const SessionState& s = restarted->session->state();
  EXPECT_EQ(s.mode, AppMode::cloud);
  ASSERT_TRUE(s.user);
  // The user must be the same account as before, not merely some user in cloud mode.
  EXPECT_EQ(s.user->id, uid);
}

}  // namespace
}  // namespace pos::test
