// Cloud accounts against the in-process engine: the store profile step, the
// sign-in and sign-up use cases, the session's start, the cloud invoice
// counter and device letters, and the deletion of the account.

#include "account_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include "sync/account/account_form_rules.h"
#include "sync/account/cloud_account_deleter.h"
#include "sync/account/cloud_invoice_counter.h"
#include "cloud/cloud_services.h"
#include "cloud/product_remote_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/queued_action_vocabulary.h"
#include "documents/invoice_number_local_data_source.h"
#include "documents/invoice_number_service.h"
#include "sales/document_number_service.h"
#include "sales/number_texts.h"
#include "support/screen_support.h"
#include "sync/store_data/store_data_service.h"
#include "users/service_errors.h"

namespace pos::test {
namespace {

// The tests run account code on a Device from the fixture, which keeps its own database,
// preferences and session but talks to a server, sign-in backend and file storage that a second
// Device can share. Asynchronous calls are waited for with awaitResult. Failures are set up
// through the device's online flag or faults on the shared backends, and outcomes are then read on
// both sides: local rows, queue and preferences, and cloud documents and accounts. The form and
// error-mapping rules are checked as plain functions without a device.
const QString kEmail = QStringLiteral("owner@x.io");
const QString kPassword = QStringLiteral("secret1");

// ---- Sign-in page rules and the account use cases ----

TEST(CloudSignInRules, FieldsAreCheckedAsTheFormShowsThem) {
  struct Case {
    QString email, password, confirmation;
    bool signUp;
    // Each error is a text key, and nullopt means the field is accepted.
    std::optional<QString> emailError, passwordError, confirmationError;
  };
  const QList<Case> cases = {
      {"", "x", "", false, "enterEmail", std::nullopt, std::nullopt},
      {"   ", "x", "", false, "enterEmail", std::nullopt, std::nullopt},
      {"a@b", "x", "", false, "invalidEmail", std::nullopt, std::nullopt},
      {"a b@c.de", "x", "", false, "invalidEmail", std::nullopt, std::nullopt},
      {" a@b.co ", "x", "", false, std::nullopt, std::nullopt, std::nullopt},
      {"a@b.co", "", "", false, std::nullopt, "enterPassword", std::nullopt},
      {"a@b.co", "12345", "12345", true, std::nullopt, "passwordMinLength", std::nullopt},
      {"a@b.co", "123456", "", true, std::nullopt, std::nullopt, "enterPasswordAgain"},
      {"a@b.co", "Secret1", "secret1", true, std::nullopt, std::nullopt, "passwordsDoNotMatch"},
      {"a@b.co", "123456", "123456", true, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.email + "|" + c.password).toStdString());
    EXPECT_EQ(cloudEmailError(c.email), c.emailError);
    EXPECT_EQ(cloudPasswordError(c.password, c.signUp), c.passwordError);
    if (c.signUp) {
      EXPECT_EQ(cloudConfirmationError(c.password, c.confirmation), c.confirmationError);
    }
  }
}

TEST(LoginSecurityRules, RefusalsComeBeforeAnyCall) {
  struct Case {
    QString email, password, confirmation;
    std::optional<QString> error;
  };
  // Each row breaks one rule and the last breaks none. The password comparison is case-sensitive,
  // so "Secret1" and "secret1" differ.
  const QList<Case> cases = {
      {"", "secret1", "secret1", "pleaseFillAllFields"},
      {"a@b.co", "12345", "12345", "passwordMinLength"},
      {"a@b.co", "Secret1", "secret1", "passwordsDoNotMatch"},
      {"a@b.co", "secret1", "secret1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(linkEmailPasswordError(c.email, c.password, c.confirmation), c.error);
  // A blank address counts as missing, and the next line shows that the new address is trimmed
  // before it is compared with the current one.
  EXPECT_EQ(changeEmailError(" ", "a@b.co"), "pleaseFillAllFields");
  EXPECT_EQ(changeEmailError(" a@b.co ", "a@b.co"), "enterDifferentEmail");
  // The comparison is exact: another letter case is a different address.
  EXPECT_EQ(changeEmailError("A@b.co", "a@b.co"), std::nullopt);
}

class CloudAccountTest : public AccountFixture {};

TEST_F(CloudAccountTest, SignInSendsTheTrimmedAddressAndEntersTheCloudSession) {
  const QString uid = makeAccount(QStringLiteral("a@b.co"), kPassword);
  // The account exists under the address without spaces, so this succeeds only if the input is
  // trimmed before it reaches the sign-in service.
  auto r = awaitResult(device.account->signInCloud(QStringLiteral(" a@b.co "), kPassword));
  ASSERT_TRUE(r.isSuccess()) << describe(r.error());
  EXPECT_EQ(r.data(), uid);
  EXPECT_EQ(device.session->state().mode, AppMode::cloud);
  ASSERT_TRUE(device.session->state().user);
  EXPECT_EQ(device.session->state().user->id, uid);
  // The account's uid doubles as the store id, which is what ties local rows and cloud documents
  // to this account.
  EXPECT_EQ(device.sessionStore->storeId(), uid);
}

TEST_F(CloudAccountTest, SignUpCreatesTheProfileAndEndsSignedOut) {
  auto r = awaitResult(device.account->signUpCloud(QStringLiteral(" new@shop.dz "), kPassword));
  ASSERT_TRUE(r.isSuccess()) << describe(r.error());
  // The lookup uses the trimmed address, while the sign-up was given one with spaces around it.
  const auto created = authBackend->accountByEmail(QStringLiteral("new@shop.dz"));
  ASSERT_TRUE(created);
  EXPECT_FALSE(cloudDoc(cloud_collection::kUser, created->uid).isEmpty());
  // Signing up writes the profile and then drops the signed-in user, so the new owner still has to
  // sign in and the mode stays none.
  EXPECT_FALSE(device.auth->currentUser());
  EXPECT_EQ(device.session->state().mode, AppMode::none);
  EXPECT_FALSE(device.session->state().user);
  // A second sign-up with the same address fails with the service's text.
  auto again = awaitResult(device.account->signUpCloud(QStringLiteral("new@shop.dz"), kPassword));
  ASSERT_TRUE(again.isFailure());
  EXPECT_TRUE(again.error().toString().contains(QStringLiteral("EMAIL_EXISTS")));
}

// ---- The store profile step ----

TEST_F(CloudAccountTest, FirstSignInOfflineQueuesOneCreateUser) {
  const QString uid = makeAccount(kEmail);
  // Only the device's cloud flag goes off; the sign-in backend stays reachable. The sign-in
  // therefore passes while the profile step has to work without the cloud.
  device.online = false;
  ASSERT_TRUE(awaitResult(device.account->signInCloud(kEmail, kPassword)).isSuccess());
  // The profile exists locally at once, and its cloud copy waits as the single queued action
  // checked below.
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"User\" WHERE id = ?", {uid}), 1);
  const auto queued = device.queued();
  ASSERT_EQ(queued.size(), 1);
  EXPECT_EQ(queued[0].repository, QStringLiteral("UserRepositoryImpl"));
  EXPECT_EQ(queued[0].method, QStringLiteral("createUser"));
  EXPECT_FALSE(queued[0].isCritical);
  EXPECT_TRUE(cloudDoc(cloud_collection::kUser, uid).isEmpty());
}

TEST_F(CloudAccountTest, OnlineSignInReusesACloudOnlyProfileWithoutQueueing) {
  const QString uid = makeAccount(kEmail);
  UserModel theirs;
  theirs.id = uid;
  theirs.storeName = QStringLiteral("Épicerie du coin");
  theirs.createdAt = theirs.updatedAt = QStringLiteral("2026-01-02T08:00:00.000");
  RowMap doc = theirs.toMap();
  // The device codes are added beside the fields of the user model. Writing the model back over
  // the whole document would lose them, which the last check of this test would notice.
  doc.insert(kDeviceCodesField, QVariantMap{{QStringLiteral("device-1"), QStringLiteral("A")}});
  server->putDocument(documentRef(cloud_collection::kUser, uid), doc);

  ASSERT_TRUE(awaitResult(device.account->signInCloud(kEmail, kPassword)).isSuccess());
  EXPECT_TRUE(device.queued().isEmpty());
  // The store name set in the cloud profile reaches the local row, so the sign-in copied the
  // existing profile instead of creating an empty one.
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"User\" WHERE id = ? AND storeName = ?", {uid, *theirs.storeName}), 1);
  EXPECT_EQ(cloudDoc(cloud_collection::kUser, uid).value(kDeviceCodesField).toMap().value("device-1"), "A");
}

TEST_F(CloudAccountTest, ReplayedCreateUserNeverReplacesAnExistingProfile) {
  const QString uid = makeAccount(kEmail);
  device.online = false;
  ASSERT_TRUE(awaitResult(device.account->signInCloud(kEmail, kPassword)).isSuccess());
  ASSERT_EQ(device.queued().size(), 1);
  // Meanwhile another device made the profile and took its letter and image key.
  UserModel theirs;
  theirs.id = uid;
  theirs.storeName = QStringLiteral("Their name");
  RowMap doc = theirs.toMap();
  doc.insert(kDeviceCodesField, QVariantMap{{QStringLiteral("device-2"), QStringLiteral("A")}});
  doc.insert(kLanImageKeyField, QStringLiteral("k").repeated(40));
  server->putDocument(documentRef(cloud_collection::kUser, uid), doc);

  // The replayer gets its own online check that always says yes, because device.online is still
  // false from the sign-in above.
  QueuedActionRepositoryImpl replayer(
      device.queue, *device.store, [] { return true; }, device.syncedClock);
  const auto report = replayer.replay(replayer.getAll().data());
  // The action counts as sent although the profile already existed, so it does not remain as a
  // failure. The checks below show that the other device's letter, key and store name survived it.
  EXPECT_EQ(report.sent, 1);
  const RowMap after = cloudDoc(cloud_collection::kUser, uid);
  EXPECT_EQ(after.value(kDeviceCodesField).toMap().value("device-2"), "A");
  EXPECT_EQ(after.value(kLanImageKeyField).toString().size(), 40);
  EXPECT_EQ(after.value(QStringLiteral("storeName")), "Their name");
}

TEST_F(CloudAccountTest, AFailedLookUpReturnsItsFailureAndCreatesNothing) {
  const QString uid = makeAccount(kEmail);
  // A refused read does not prove that the profile is missing. Treating it as missing would create
  // a local row and queue a createUser for an account that may already have a profile.
  server->failNext(CloudOp::get, cloud_code::kPermissionDenied);
  auto r = awaitResult(device.account->signInCloud(kEmail, kPassword));
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"User\" WHERE id = ?", {uid}), 0);
  EXPECT_TRUE(device.queued().isEmpty());
  // The sign-in service accepted the password, but the session must not enter cloud mode when the
  // profile step fails.
  EXPECT_NE(device.session->state().mode, AppMode::cloud);
}

// ---- Session start ----

class SessionStartTest : public AccountFixture {
 protected:
  // The app after a restart: the session starts again over the same preferences.
  void restart() {
    device.session->initAuth();
    // The account reload, then the sellers' read when no owner is here, each
    // run on a cloud worker and answer through the event loop.
    for (int hop = 0; hop < 3; ++hop) {
      // The order within a hop matters: a worker must finish before its answer can be delivered by
      // the event loop, and that answer may start the next call.
      cloudCallPool().waitForDone();
      test::runPosted();
    }
  }
};

TEST_F(SessionStartTest, StoredModeNoneWithASignedInUserResumesCloud) {
  const QString uid = makeAccount(kEmail);
  // Signing in directly at the auth service bypasses the account use case, so there is a signed-in
  // user while the stored mode stays none.
  ASSERT_TRUE(device.auth->signInWithEmailAndPassword(kEmail, kPassword).isSuccess());
  ASSERT_EQ(device.sessionStore->mode(), AppMode::none);
  restart();
  // The reload's answer and the steps after it come through the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return device.session->state().mode == AppMode::cloud; }, 5000));
  ASSERT_TRUE(device.session->state().user);
  EXPECT_EQ(device.session->state().user->id, uid);
}

TEST_F(SessionStartTest, OfflineRestartResumesButAGoneAccountLeadsToTheStart) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    bool resumes;
  };
  // Being offline says nothing about the account, so the session resumes. An answer that the
  // account is gone or disabled is definite and ends the session.
  const QList<Case> cases = {
      {"offline", [this] { authBackend->setReachable(false); }, true},
      {"deleted", [this] { authBackend->failNext(auth_code::kUserNotFound); }, false},
      {"disabled", [this] { authBackend->failNext(QStringLiteral("user-disabled")); }, false},
  };
  const QString uid = makeAccount(kEmail);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offline case leaves the backend unreachable, so each round restores it before signing in
    // again.
    authBackend->setReachable(true);
    ASSERT_TRUE(awaitResult(device.account->signInCloud(kEmail, kPassword)).isSuccess());
    // The fault is set after the sign-in, so the reload made during the restart meets it and not
    // the sign-in itself.
    c.breakIt();
    restart();
    const SessionState& s = device.session->state();
    // Mode, user and id are joined into one condition, so a case that resumes must have all three
    // right.
    EXPECT_EQ(s.mode == AppMode::cloud && s.user && s.user->id == uid, c.resumes);
    if (!c.resumes) {
      EXPECT_FALSE(s.user);
    }
  }
}

// The queue is on only in cloud mode. A cloud session restored at start (no
// sign-in in this run) must turn it on, also after a standalone store of its
// scope turned it off; else offline writes of the restored session are lost.
TEST_F(SessionStartTest, ARestoredCloudSessionQueuesItsOfflineWrites) {
  const QString uid = makeAccount(kEmail);
  ASSERT_TRUE(awaitResult(device.account->signInCloud(kEmail, kPassword)).isSuccess());
  ASSERT_EQ(device.sessionStore->mode(), AppMode::cloud);

  // This second device has its own database and clock but shares the backends, so its standalone
  // mode can be compared with the cloud mode of the first.
  Device standalone{server, authBackend, storage, QStringLiteral("till")};
  standalone.openStandaloneStore(QStringLiteral("Shop"));
  standalone.session->initAuth();
  test::runPosted();  // the session starts on a zero-delay timer
  ASSERT_EQ(standalone.session->state().mode, AppMode::standalone);
  // Each call gives the action a new row id.
  const auto write = [](const char* name) {
    CategoryModel c;
    c.id = generateRowId();
    c.name = QString::fromLatin1(name);
    return makeQueuedAction(queued_repo::kCategory, QStringLiteral("createCategory"), queuedJsonParam(c.toMap()));
  };
  device.online = false;
  EXPECT_FALSE(standalone.syncedClock->cloudModeActive());
  // Enqueueing reports success even when cloud mode is off and simply stores nothing, so callers
  // need no separate path for standalone stores.
  ASSERT_TRUE(enqueueQueuedAction(standalone.queue, *standalone.syncedClock, write("before")).isSuccess());
  EXPECT_TRUE(standalone.queued().isEmpty()) << "a standalone store queues nothing";
  EXPECT_TRUE(device.syncedClock->cloudModeActive()) << "each device keeps its own cloud mode";
  device.syncedClock->setCloudModeActive(false);  // as a standalone store of this scope leaves it

  // The restart: the stored cloud session comes back without a sign-in.
  restart();
  ASSERT_EQ(device.session->state().mode, AppMode::cloud);
  ASSERT_TRUE(device.session->state().user);
  EXPECT_EQ(device.session->state().user->id, uid);
  EXPECT_TRUE(device.syncedClock->cloudModeActive());
  const QueuedAction after = write("after");
  ASSERT_TRUE(enqueueQueuedAction(device.queue, *device.syncedClock, after).isSuccess());
  const auto queued = device.queued();
  ASSERT_EQ(queued.size(), 1);
  // The ids are compared so that the one queued action is known to be the write made after the
  // restart.
  EXPECT_EQ(queued.first().id, after.id);
}

TEST_F(SessionStartTest, StoreNamesAndOpeningStores) {
  const QString a = device.openStandaloneStore(QStringLiteral("Shop  A"));
  // Names are compared without regard to case, outer spaces or repeated inner spaces, so "Shop  A"
  // and " shop a" are the same name. The second argument is the store to leave out, which lets a
  // store keep its own name, as the next check shows.
  EXPECT_TRUE(device.users->isStoreNameTaken(QStringLiteral(" shop a"), QStringLiteral("other")));
  EXPECT_FALSE(device.users->isStoreNameTaken(QStringLiteral(" shop a"), a));
  // All owners inactive: listed, but it does not open.
  device.db->run(QStringLiteral("UPDATE \"LocalUser\" SET isActive = 0 WHERE storeId = ?"), {a});
  const auto listed = device.users->listLocalStores();
  ASSERT_TRUE(listed.isSuccess());
  EXPECT_EQ(listed.data().size(), 1);
  // A store without an active owner answers with the same text as a store that does not exist,
  // although the list above still shows it.
  auto opened = device.session->openLocalStore(a);
  ASSERT_TRUE(opened.isFailure());
  EXPECT_EQ(opened.error().message, QStringLiteral("Store not found"));
}

TEST_F(SessionStartTest, AHostingDeviceStopsItsHostBeforeLeaving) {
  const QString id = device.openStandaloneStore(QStringLiteral("Shop"));
  device.lan->running = true;
  std::optional<QString> storeAtStop;
  // The callback reads the store id at the moment the host stops. If the session were cleared
  // first, it would find no id and the comparison below would fail.
  device.lan->onStop = [&] { storeAtStop = device.sessionStore->storeId(); };
  auto* lan = device.lan.get();
  auto r = awaitResult(device.session->changeMode(std::nullopt));
  ASSERT_TRUE(r.isSuccess()) << describe(r.error());
  EXPECT_EQ(lan->calls, QStringList{QStringLiteral("stopHost")});
  EXPECT_EQ(storeAtStop, id);
  EXPECT_FALSE(lan->running);
  EXPECT_FALSE(device.sessionStore->storeId());
  // Leaving a store only ends the session; its users stay in the database so it can be opened
  // again.
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"LocalUser\" WHERE storeId = ?", {id}), 1);
}

// ---- Invoice numbers and device letters ----

TEST_F(CloudAccountTest, TwoDevicesShareOneInvoiceSequence) {
  Device second(server, authBackend, storage, QStringLiteral("device-2"));
  const QString uid = makeAccount(kEmail);
  const QDateTime at(QDate(2026, 1, 15), QTime(10, 0));
  QStringList numbers;
  for (Device* d : {&device, &second}) {
    // Both devices save cloud mode with the same uid as their store, and so they count in the same
    // sequence.
    ASSERT_TRUE(d->sessionStore->saveStore(AppMode::cloud, uid).isSuccess());
    InvoiceNumberService service(
        *d->prefs, std::make_shared<DatabaseInvoiceCounterSource>(*d->db),
        std::make_shared<CloudStoreCounterDocuments>([d]() -> CloudDocumentStore* { return d->store.get(); }));
    auto n = service.nextNumber(at, uid);
    ASSERT_TRUE(n.isSuccess()) << describe(n.error());
    numbers << n.data();
  }
  // The January 2026 date gives the part 0126 after the letter, followed by a four-digit counter.
  // The first device takes 0001 and the second continues with 0002 instead of starting again.
  EXPECT_EQ(numbers, (QStringList{"F01260001", "F01260002"}));
  // The counter document is keyed by the account and the number's prefix, so another account or
  // another month has a counter of its own.
  const RowMap counter = cloudDoc(cloud_collection::kInvoiceCounter, uid + "_F0126");
  EXPECT_EQ(counter.value("last").toLongLong(), 2);
  EXPECT_EQ(counter.value("createdById").toString(), uid);
  // Offline the counter fails instead of inventing a number.
  second.memStore->setReachable(false);
  InvoiceNumberService offline(
      *second.prefs, std::make_shared<DatabaseInvoiceCounterSource>(*second.db),
      std::make_shared<CloudStoreCounterDocuments>([&second]() -> CloudDocumentStore* { return second.store.get(); }));
  EXPECT_TRUE(offline.nextNumber(at, uid).isFailure());
}

TEST_F(CloudAccountTest, DeviceLettersComeFromTheStoreProfile) {
  Device second(server, authBackend, storage, QStringLiteral("device-2"));
  const QString uid = makeAccount(kEmail);
  // The letter is fetched in the background, so the helper waits up to two seconds for the
  // preference to appear. If none arrives it returns an empty string, and the comparison fails
  // instead of hanging.
  auto letterOf = [&](Device& d) {
    (void)d.sessionStore->saveStore(AppMode::cloud, uid);
    DeviceCodeSource source =
        DeviceCodeSource::fromSession(d.prefs, d.sessionStore, [store = d.store] { return store; });
    source.ensureCloudDeviceCode(AppMode::cloud);
    (void)QTest::qWaitFor([&] { return d.prefs->getString(kReceiptDeviceCodeKey).has_value(); }, 2000);
    return d.prefs->getString(kReceiptDeviceCodeKey).value_or(QString());
  };
  EXPECT_EQ(letterOf(device), "A");
  EXPECT_EQ(letterOf(second), "B");
  // A device that lost its preference gets its own letter back.
  device.prefs->remove(kReceiptDeviceCodeKey);
  // The profile still lists this device's letter under its id, so asking again returns A and does
  // not use up a new letter.
  EXPECT_EQ(letterOf(device), "A");
  // A stored letter is kept: nothing is asked of the cloud.
  Device third(server, authBackend, storage, QStringLiteral("device-3"));
  (void)third.prefs->setString(kReceiptDeviceCodeKey, QStringLiteral("Q"));
  EXPECT_EQ(letterOf(third), "Q");
  // The known point: no cloud call runs or waits to answer.
  cloudCallPool().waitForDone();
  test::runPosted();
  // Two entries remain: asking again added none for the first device, and the third never claimed
  // a letter because it already had one.
  EXPECT_EQ(cloudDoc(cloud_collection::kUser, uid).value(kDeviceCodesField).toMap().size(), 2);
}

// ---- Deletion of the account ----

TEST(CloudDeleteRules, TypedEmailAndAuthCodes) {
  // The typed address is trimmed and compared without regard to case. Two empty strings are still
  // refused, so a missing account address cannot be confirmed by typing nothing.
  EXPECT_TRUE(deletionEmailMatches("owner@x.io", " OWNER@x.io "));
  EXPECT_FALSE(deletionEmailMatches("", ""));
  EXPECT_FALSE(deletionEmailMatches("owner@x.io", "owner@x.com"));
  // The service's codes, as they come from the wire, read into the dialog's kinds.
  struct Case {
    Error error;
    CloudDeleteError kind;
    const char* key;
  };
  // Several service codes fold into one kind, and codes that are not known become other. The kinds
  // notSignedIn and other share a text, so the kind has to be checked apart from the key. The last
  // row shows that a plain message spelling the name of a kind is not mistaken for that kind.
  const QList<Case> cases = {
      {cloudAuthError(QStringLiteral("wrong-password")), CloudDeleteError::wrongPassword, "deleteCloudErrorPassword"},
      {cloudAuthError(QStringLiteral("invalid-credential")), CloudDeleteError::wrongPassword,
       "deleteCloudErrorPassword"},
      {cloudAuthError(QStringLiteral("invalid-login-credentials")), CloudDeleteError::wrongPassword,
       "deleteCloudErrorPassword"},
      {cloudAuthError(QStringLiteral("network-request-failed")), CloudDeleteError::network, "deleteCloudErrorNetwork"},
      {cloudAuthError(QStringLiteral("too-many-requests")), CloudDeleteError::tooManyRequests,
       "deleteCloudErrorTooMany"},
      {cloudAuthError(QStringLiteral("user-not-found")), CloudDeleteError::notSignedIn, "deleteCloudErrorOther"},
      {cloudAuthError(QStringLiteral("no-current-user")), CloudDeleteError::notSignedIn, "deleteCloudErrorOther"},
      {cloudAuthError(QStringLiteral("user-disabled")), CloudDeleteError::other, "deleteCloudErrorOther"},
      {cloudAuthError(QStringLiteral("NOT-A-CODE")), CloudDeleteError::other, "deleteCloudErrorOther"},
      {cloudError(QStringLiteral("unavailable")), CloudDeleteError::network, "deleteCloudErrorNetwork"},
      {cloudError(QStringLiteral("deadline-exceeded")), CloudDeleteError::network, "deleteCloudErrorNetwork"},
      {cloudError(QStringLiteral("permission-denied")), CloudDeleteError::other, "deleteCloudErrorOther"},
      {cloudTransferError(CloudTransferError::ownerOnly), CloudDeleteError::other, "deleteCloudErrorOther"},
      {Error::fromMessage(QStringLiteral("wrongPassword")), CloudDeleteError::other, "deleteCloudErrorOther"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cloudDeleteErrorOf(c.error), c.kind) << c.error.toString().toStdString();
    EXPECT_EQ(Error::of(c.kind).textKey(), QString::fromLatin1(c.key)) << c.error.toString().toStdString();
  }
}

// Every call the deleter makes of the document database, with its limit.
class RecordingStore : public InProcessCloudStore {
 public:
  using InProcessCloudStore::InProcessCloudStore;
  // The overrides note the call's limit and then pass the call on unchanged, so the deletion
  // really takes place on the in-process server.
  Result<QuerySnapshot> query(const CloudQuery& q, ReadSource s, CallOptions o) override {
    limits << o.timeoutMs;
    return InProcessCloudStore::query(q, s, o);
  }
  Result<Unit> commit(const CloudWriteBatch& b, CallOptions o) override {
    limits << o.timeoutMs;
    batchSizes << b.size();
    return InProcessCloudStore::commit(b, o);
  }
  Result<Unit> remove(const DocumentRef& r, CallOptions o) override {
    limits << o.timeoutMs;
    return InProcessCloudStore::remove(r, o);
  }
  // Limits of queries, commits and removals go into one list in call order. If the deleter starts
  // using another store operation, it needs an override here for its limit to be checked too.
  QList<int> limits;
  QList<int> batchSizes;
};

class DeletionTest : public AccountFixture {
 protected:
  void signInOwner() {
    // The uid is kept in the fixture because the tests need it to look for leftovers after the
    // account is gone.
    uid = makeAccount(kEmail);
    ASSERT_TRUE(awaitResult(device.account->signInCloud(kEmail, kPassword)).isSuccess());
  }
  // Documents get the ids 1 to n, so a second call for the same collection reuses the same ids
  // whatever the owner.
  void putOwned(const QString& collection, int n, const QString& owner) {
    for (int i = 1; i <= n; ++i)
      server->putDocument(documentRef(collection, QString::number(i)),
                          RowMap{{QStringLiteral("id"), i}, {QStringLiteral("createdById"), owner}});
  }
  // The steps list may be null when a test does not look at progress. It can live on the caller's
  // stack because the call waits for the result before returning.
  Result<Unit> deleteAccount(QList<CloudDeleteStep>* steps = nullptr, const QString& password = kPassword) {
    return awaitResult(device.account->deleteCloudAccount(
        [steps](CloudDeleteStep s) {
          if (steps) steps->append(s);
        },
        password));
  }
  QString uid;
};

TEST_F(DeletionTest, DeletesEverythingOfTheAccountInBoundedBatches) {
  signInOwner();
  // The 450 products do not fit into one batch: a full batch of 400 leaves 50 for a later one.
  putOwned(cloud_collection::kProduct, 450, uid);
  putOwned(cloud_collection::kCustomer, 3, uid);
  putOwned(cloud_collection::kCategory, 2, QStringLiteral("someone-else"));
  // These documents carry no createdById, only the id of a customer. They can be found only
  // through customers 1 to 3, which were stored above for this account.
  for (int i = 1; i <= 3; ++i)
    server->putDocument(documentRef(cloud_collection::kCustomerAccount, QString::number(i)), RowMap{{"customerId", i}});
  QTemporaryDir dir;
  QFile photo(dir.filePath("p.jpg"));
  ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
  photo.write("jpeg");
  photo.close();
  // The photo lies in the folder named after the uid, which is how it is known to belong to the
  // account.
  const QString photoPath = QStringLiteral("stores/") + uid + "/user_photos/UserImage_1.jpg";
  ASSERT_TRUE(storage->putFile(photoPath, photo.fileName(), kJpegContentType).isSuccess());

  RecordingStore recording(server);
  // An unusual limit of 1234 ms makes any call that falls back to another limit stand out. The
  // deleter is run directly here, without the session around it, so its result comes back without
  // awaitResult.
  CloudAccountDeleter deleter(recording, *device.auth, storage.get(), 1234);
  QList<CloudDeleteStep> steps;
  auto r = deleter.deleteAccount([&](CloudDeleteStep s) { steps << s; }, kPassword);
  ASSERT_TRUE(r.isSuccess()) << describe(r.error());
  // Comparing the whole list also checks the order: the password is verified before any data is
  // touched, and the account itself goes last.
  EXPECT_EQ(steps, (QList<CloudDeleteStep>{CloudDeleteStep::verifying, CloudDeleteStep::data, CloudDeleteStep::images,
                                           CloudDeleteStep::account}));
  EXPECT_EQ(cloudCount(cloud_collection::kProduct, uid), 0);
  EXPECT_EQ(server->documents(cloud_collection::kCustomerAccount).size(), 0);
  EXPECT_EQ(cloudCount(cloud_collection::kCategory, QStringLiteral("someone-else")), 2);
  EXPECT_TRUE(cloudDoc(cloud_collection::kUser, uid).isEmpty());
  EXPECT_FALSE(authBackend->account(uid));
  EXPECT_FALSE(storage->file(photoPath));
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(recording.limits.isEmpty());
  for (int limit : recording.limits) EXPECT_EQ(limit, 1234);
  for (int size : recording.batchSizes) EXPECT_LE(size, CloudAccountDeleter::kBatchSize);
  EXPECT_TRUE(recording.batchSizes.contains(400));
}

TEST_F(DeletionTest, NoCollectionKeepsADocumentOfTheAccount) {
  signInOwner();
  // A stock change leaves its applied-operation marker beside the product.
  ProductModel product;
  // Id 7 stays clear of the ids 1 and 2 that putOwned writes into the product collection below.
  product.id = 7;
  product.createdById = uid;
  product.name = QStringLiteral("Bread");
  ProductRemoteDataSource products(*device.store);
  ASSERT_TRUE(products.set(product).isSuccess());
  ASSERT_TRUE(products.updateProduct(product, 3, QStringLiteral("op1")).isSuccess());
  // The marker must exist before the deletion, or the final loop could not show that it is
  // removed.
  ASSERT_FALSE(server->documents(cloud_collection::kAppliedOperation).isEmpty());
  for (const QString& collection : CloudAccountDeleter::storeCollections()) putOwned(collection, 2, uid);

  ASSERT_TRUE(deleteAccount().isSuccess());
  // The loop takes its names from the server and not from the deleter's own list, so a collection
  // missing from that list is noticed if it holds a document of this account.
  for (const QString& collection : server->collectionNames())
    EXPECT_EQ(cloudCount(collection, uid), 0) << collection.toStdString();
}

TEST_F(DeletionTest, FailuresMapToKindsAndChangeNothingLocally) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    QString password;
    CloudDeleteError kind;
  };
  // The faults hit different stages: the password check, the first query, and the commit that
  // removes the data. Timeouts and an unavailable cloud both read as a network problem.
  const QList<Case> cases = {
      {"wrong password", [] {}, QStringLiteral("nope"), CloudDeleteError::wrongPassword},
      {"no network at check", [this] { authBackend->setReachable(false); }, kPassword, CloudDeleteError::network},
      {"too many", [this] { authBackend->failNext(auth_code::kTooManyRequests); }, kPassword,
       CloudDeleteError::tooManyRequests},
      {"query times out", [this] { server->timeOutNext(CloudOp::query); }, kPassword, CloudDeleteError::network},
      {"cloud unreachable", [this] { server->failNext(CloudOp::query, cloud_code::kUnavailable); }, kPassword,
       CloudDeleteError::network},
      // A refusal of the database reads as the general sentence; its text goes to the log.
      {"refused", [this] { server->failNext(CloudOp::commit, cloud_code::kPermissionDenied); }, kPassword,
       CloudDeleteError::other},
  };
  // One sign-in serves all cases, because a failed deletion must leave the session as it was. Each
  // case therefore also relies on the one before having changed nothing locally.
  signInOwner();
  // The refused case needs documents to delete, since its fault sits on the commit.
  putOwned(cloud_collection::kProduct, 3, uid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakIt();
    auto r = deleteAccount(nullptr, c.password);
    // Faults are cleared before the checks so that one left unused cannot leak into the next case.
    authBackend->setReachable(true);
    server->clearFaults();
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(r.error().is(c.kind)) << r.error().toString().toStdString();
    EXPECT_EQ(device.session->state().mode, AppMode::cloud);
    EXPECT_TRUE(device.auth->currentUser());
    // No store was reported as deleted, so the local clean-up did not begin.
    EXPECT_TRUE(device.deletedStores.isEmpty());
  }
}

TEST_F(DeletionTest, ACashierIsRefusedAsOwnerOnly) {
  signInOwner();
  ASSERT_TRUE(awaitResult(device.session->enableCloudSellers("Boss", "Secret123", "boss")).isSuccess());
  device.makeUser(uid, "cashier", "pass1234", LocalUserRole::cashier);
  // The cloud account stays the owner's and the password passed below is the right one, so the
  // refusal rests on the role of the local user alone.
  ASSERT_TRUE(awaitResult(device.session->signInWithPassword("cashier", "pass1234")).isSuccess());
  auto r = deleteAccount();
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(CloudTransferError::ownerOnly));
  EXPECT_TRUE(authBackend->account(uid));
}

TEST_F(DeletionTest, AFailingImageFolderStillDeletesProfileAndAccount) {
  signInOwner();
  // The images are treated as best effort: a storage error does not stop the steps after it, so
  // the profile and the account still go and the session ends.
  storage->failNext(cloud_code::kUnavailable);
  ASSERT_TRUE(deleteAccount().isSuccess());
  EXPECT_TRUE(cloudDoc(cloud_collection::kUser, uid).isEmpty());
  EXPECT_FALSE(authBackend->account(uid));
  EXPECT_EQ(device.session->state().mode, AppMode::none);
}

TEST_F(DeletionTest, LocalCleanUpNeedsTheSessionStoreAndSparesStandaloneStores) {
  const QString standalone = device.openStandaloneStore(QStringLiteral("Corner shop"));
  device.addProduct(standalone, 7, QStringLiteral("Bread"));
  (void)device.prefs->setString(QStringLiteral("lan.sync.") + standalone + ".pushed", QStringLiteral("3"));
  // Leaving the standalone store keeps its rows and preferences on this device, next to those of
  // the cloud account that signs in now.
  ASSERT_TRUE(awaitResult(device.session->changeMode(std::nullopt)).isSuccess());
  signInOwner();
  device.addProduct(uid, 8, QStringLiteral("Milk"));
  (void)device.prefs->setString(QStringLiteral("cloud.") + uid + ".cursor", QStringLiteral("x"));

  ASSERT_TRUE(deleteAccount().isSuccess());
  // Just the cloud store is cleaned up. The checks below compare both stores in the same tables:
  // the product of the account is gone, while the standalone store keeps its product and its user.
  EXPECT_EQ(device.deletedStores, QStringList{uid});
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"Product\" WHERE createdById = ?", {uid}), 0);
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"Product\" WHERE createdById = ?", {standalone}), 1);
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM \"LocalUser\" WHERE storeId = ?", {standalone}), 1);
  // Preferences that contain the store id in their name go with the store, while those of the
  // standalone store stay.
  EXPECT_FALSE(device.prefs->getString(QStringLiteral("cloud.") + uid + ".cursor"));
  EXPECT_TRUE(device.prefs->getString(QStringLiteral("lan.sync.") + standalone + ".pushed"));
  EXPECT_FALSE(device.sessionStore->storeId());

  // Without a session store id the account still goes; only the local part is skipped.
  Device other(server, authBackend, storage, QStringLiteral("other"));
  const QString uid2 = makeAccount(QStringLiteral("second@x.io"));
  ASSERT_TRUE(awaitResult(other.account->signInCloud(QStringLiteral("second@x.io"), kPassword)).isSuccess());
  device.addProduct(uid2, 9, QStringLiteral("Tea"));
  // Removing the stored id after the sign-in leaves the account signed in but gives the local
  // clean-up no store to work on.
  other.prefs->remove(QStringLiteral("session.storeId"));
  ASSERT_TRUE(awaitResult(other.account->deleteCloudAccount({}, kPassword)).isSuccess());
  EXPECT_FALSE(authBackend->account(uid2));
  EXPECT_TRUE(other.deletedStores.isEmpty());
}

}  // namespace
}  // namespace pos::test
