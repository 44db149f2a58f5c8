// The account-side flows that talk to the cloud (sign-in and sign-up with the
// store profile, the moves, account deletion, the cloud halves of a store
// import and of a data deletion), against the loopback stand-in behind the
// REST adapter: each answers later, the till's loop turns while the cloud
// takes its time, no blocking cloud call runs on the UI thread, a stalled or
// refusing cloud leaves this device's store as it was, and a failure the
// person can cause has a sentence of its own.

#include "cloud_account/account_fixture.h"

#include <QTimer>

#include "sync/account/screens/login_security_screen.h"
#include "cloud/cloud_layout.h"
#include "cloud/rest/rest_cloud_auth.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "sync/cloud/cloud_seller_sync.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "data/platform/app_context.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "sync/store_data/cloud_store_data_sync.h"
#include "sync/store_data/store_transfer.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

const QString kOffUiEmail = QStringLiteral("owner@x.io");
const QString kOffUiPassword = QStringLiteral("secret1");

// Written by the flow's callback and read by the test while it waits. It is held by shared_ptr, so
// a callback that runs after the test has given up still writes to live memory.
struct FlowOutcome {
  bool finished = false;
  bool ok = false;
  std::string error;
  // Stays empty on success, and also when the failure has no sentence and just its raw text could
  // be shown.
  std::optional<QString> sentenceKey;  // of the failure
};

// Turns a future of any result type into one FlowOutcome, so that flows with different results fit
// the same table of cases. It returns at once; finished turns true when the callback runs.
template <typename T>
std::shared_ptr<FlowOutcome> trackFlow(QFuture<Result<T>> future) {
  auto out = std::make_shared<FlowOutcome>();
  // The callback hangs on the application object rather than on the fixture, and captures just the
  // shared outcome. Resetting the device therefore does not leave it with a dangling pointer.
  thenWhileAlive(future, QCoreApplication::instance(), [out](const Result<T>& r) {
    out->finished = true;
    out->ok = r.isSuccess();
    if (r.isFailure()) {
      out->error = describe(r.error());
      out->sentenceKey = failureSentenceKey(r.error());
    }
  });
  return out;
}

class OffUiThread : public ::testing::Test {
  // Public: the table's cases reach it from their lambdas.
 public:
  // Shortens the request timeout so that a stalled request ends after 1500 ms, well inside the
  // 30000 ms the test waits for a flow.
  static CloudOptions quick(CloudOptions o) {
    o.requestTimeoutMs = 1500;
    return o;
  }
  // An account in the cloud, this device signed out.
  void makeAccount() {
    // createAccount blocks. The guard marks that as permitted on this thread until the end of the
    // function.
    rest::UiThreadCallsAllowed direct;  // set-up, not the flow under test
    // An ASSERT in a helper returns from the helper alone. The calling test goes on and fails
    // later at its own checks.
    ASSERT_TRUE(auth->createAccount(kOffUiEmail, kOffUiPassword).isSuccess());
    auth->signOut();
  }
  void signIn() {
    makeAccount();
    ASSERT_TRUE(awaitResult(device->account->signInCloud(kOffUiEmail, kOffUiPassword)).isSuccess());
  }
  // Asks the cloud, not the device, so it still answers after the device has signed out and turns
  // empty once the account is deleted. The id is also the store id the rows are filed under.
  QString accountId() {
    const auto user = standIn().auth().accountByEmail(kOffUiEmail);
    return user ? user->uid : QString();
  }
  qint64 inCloud(const QString& collection) {
    qint64 n = 0;
    // The server's data is read on the server's own thread. The lambda fills a local by reference,
    // so the call has to be complete before n is returned.
    standIn().onServerThread([&] { n = standIn().server().documents(collection).size(); });
    return n;
  }
  qint64 local(const QString& table, const QString& owner) {
    // A table name cannot be a bound parameter, so it is put into the text in quotes; the owner is
    // bound as usual.
    return device->count(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE createdById = ?").arg(table), {owner});
  }
  StoreTransferContext transfer() {
    StoreTransferContext c;
    c.db = device->db.get();
    // Read at the moment of the call, so a flow needs the store signed in first; otherwise the
    // context gets an empty store id.
    c.storeId = device->sessionStore->storeId().value_or(QString());
    c.cloudMode = true;
    // Points at the fixture's member, which has to outlive the flow started with this context.
    c.cloud = &cloudData;
    return c;
  }
  StoreImportPlan productsPlan(int n) {
    StoreImportPlan plan;
    QList<RowMap> rows;
    // Ids start at 2^53 + 1 = 9007199254740993, the first whole number a double cannot hold.
    // Passing through a double would turn it into 9007199254740992, so a lookup by the exact id
    // shows whether it stayed an integer on the way.
    for (int i = 0; i < n; ++i)
      rows.append({{"id", (1LL << 53) + 1 + i},
                   {"createdById", accountId()},
                   {"name", QStringLiteral("P%1").arg(i)},
                   {"createdAt", "2026-01-10T10:00:00.000"},
                   {"updatedAt", "2026-01-10T10:00:00.000"}});
    plan.rows.append({QStringLiteral("Product"), rows});
    // The plan carries the count beside the rows, so both must use the same n.
    plan.counts.insert(StoreDataPart::products, n);
    return plan;
  }

  // The till started again over this device's files: the session follows the
  // cloud account's reload; the flow ends with the first session it shows.
  std::shared_ptr<FlowOutcome> restart() {
    SessionPorts ports;
    ports.cloud = device->port;
    ports.lan = device->lan;
    // A second controller over the same database, stores and cloud port, as after closing and
    // opening the program. The device's own controller stays alive beside it.
    restarted = std::make_unique<SessionController>(*device->db, device->syncedClock, device->sessionStore,
                                                    device->users, device->profiles, device->permits, ports);
    auto out = std::make_shared<FlowOutcome>();
    // Connected before initAuth, or a session announced during that call would be missed.
    QObject::connect(restarted.get(), &SessionController::changed, [out](const SessionState& s) {
      // The session may change again after the first announcement. Later changes must not
      // overwrite the outcome the test has already taken.
      if (out->finished) return;
      out->finished = true;
      out->ok = s.mode == AppMode::cloud;
      if (!out->ok) out->error = "the start ended signed out";
    });
    restarted->initAuth();
    return out;
  }
  // The store's sellers read from the cloud at start, as the program wires it.
  void pullSellersFromCloud() {
    AppDatabase* db = device->db.get();
    CloudDocumentStore* cloud = store.get();
    // Captures the two raw pointers, not the fixture. They stay valid until reset() replaces the
    // device and the store, and the port holding this function belongs to that same device.
    device->port->setPullSellers([db, cloud](const QString& storeId, QObject* context) {
      return CloudSellerSync::pullLater(*db, *cloud, storeId, context);
    });
  }
  // The signed-in account's sellers on this device, its owner signed in.
  void signInWithSellers() {
    signIn();
    // Enabling the sellers creates the owner "boss" with the password Secret123. The password
    // reset cases count on that pair when they try the old or the new password.
    ASSERT_TRUE(awaitResult(device->session->enableCloudSellers(QStringLiteral("Boss"), QStringLiteral("Secret123"),
                                                                QStringLiteral("boss")))
                    .isSuccess());
  }
  QList<SentAuthMessage> mailsSent() {
    QList<SentAuthMessage> sent;
    standIn().onServerThread([&] { sent = standIn().auth().sentMessages(); });
    return sent;
  }
  // Writes the owner straight into the cloud, past the device. The device has no such row until it
  // reads the sellers, so finding one locally proves that the read took place.
  void putCloudOwner(const QString& storeId) {
    const RowMap owner{{"id", QStringLiteral("u-owner")},
                       {"storeId", storeId},
                       {"createdById", storeId},
                       {"username", QStringLiteral("boss")},
                       {"role", QStringLiteral("owner")},
                       {"isActive", 1},
                       {"passwordHash", QStringLiteral("h")},
                       {"salt", QStringLiteral("s")},
                       {"iterations", 1000}};
    standIn().onServerThread(
        [&] { standIn().server().putDocument(documentRef(kLocalUserCollection, QStringLiteral("u-owner")), owner); });
  }

  // A fresh cloud and device.
  void reset() {
    // Released from the user down to what it uses: the restarted controller holds a reference to
    // the device's database, and the device works through the store and the auth client. Changing
    // the order would leave a reference to something destroyed.
    restarted.reset();
    device.reset();
    store.reset();
    auth.reset();
    standInHolder = std::make_unique<CloudStandIn>();
    // Built in the opposite order: the store signs its requests with this auth client, and the
    // device takes both. New in-memory secrets mean no sign-in is carried over from the case
    // before.
    auth = std::make_shared<RestCloudAuth>(quick(standIn().options()), std::make_shared<InMemorySecrets>());
    store = std::make_shared<RestDocumentStore>(quick(standIn().options()), auth);
    device = std::make_shared<Device>(store, auth, nullptr);
  }
  CloudStandIn& standIn() { return *standInHolder; }

  // Declared first so that it is destroyed last, after the clients that talk to it.
  std::unique_ptr<CloudStandIn> standInHolder;
  std::shared_ptr<RestCloudAuth> auth;
  std::shared_ptr<RestDocumentStore> store;
  std::shared_ptr<Device> device;
  std::unique_ptr<SessionController> restarted;
  // Looks up the store on each use instead of keeping a reference, so the same object keeps
  // working after reset() has put a new store in place.
  CloudStoreDataSync cloudData{[this]() -> CloudDocumentStore& { return *store; }};
};

// One table drives all the flows. For each row the device is rebuilt, arrange prepares it, the
// cloud is slowed, run starts the flow, and check looks at the device and the cloud once the flow
// has ended.
TEST_F(OffUiThread, EveryAccountFlowAnswersLaterAndTheLoopTurnsWhileTheCloudTakesItsTime) {
  using Run = std::function<std::shared_ptr<FlowOutcome>(OffUiThread&)>;
  struct Case {
    const char* what;
    std::function<void(OffUiThread&)> arrange;
    Run run;
    bool succeeds;
    std::function<void(OffUiThread&)> check;
    // False for the refusals answered on the spot and the dropped connection. Those cases skip
    // both the "not finished yet" and the tick checks, but the blocking call count still applies.
    bool cloudTakesItsTime = true;  // an instant refusal may come back before the first tick
    // Left empty, no sentence is compared; the case then checks success or failure and its
    // effects.
    QString sentenceKey = {};       // a failure's own sentence
  };
  // Applied after arrange, so that preparing a case runs at full speed and the flow itself meets
  // the slow cloud.
  auto late = [](OffUiThread& t) { t.standIn().delayNext(300, 1000); };
  const Case cases[] = {
      {"start-up reloads the signed-in account", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) { return t.restart(); }, true,
       [](OffUiThread& t) {
         ASSERT_TRUE(t.restarted->state().user);
         EXPECT_EQ(t.restarted->state().user->id, t.accountId());
       }},
      {"start-up with the account disabled",
       [](OffUiThread& t) {
         t.signIn();
         // Set after signIn, so the refusal hits the account lookup made by the restart and not
         // the sign-in that prepares it.
         t.standIn().failNext(400, 1, QStringLiteral(":lookup"), R"({"error":{"code":400,"message":"USER_DISABLED"}})");
       },
       [](OffUiThread& t) { return t.restart(); }, false,
       [](OffUiThread& t) { EXPECT_FALSE(t.restarted->state().user); }, false},
      {"start-up reads the store's sellers",
       [](OffUiThread& t) {
         t.signIn();
         // Needs the account id, so it must follow signIn. The pull function goes on the port that
         // restart() passes to the new controller.
         t.putCloudOwner(t.accountId());
         t.pullSellersFromCloud();
       },
       [](OffUiThread& t) { return t.restart(); }, true,
       [](OffUiThread& t) {
         EXPECT_EQ(t.device->count("SELECT COUNT(*) FROM LocalUser WHERE storeId = ?", {t.accountId()}), 1);
         EXPECT_EQ(t.restarted->state().mode, AppMode::cloud);
         // Cloud mode with a seller on file must still wait for that seller's own sign-in. The
         // session shows the account but no local user.
         EXPECT_FALSE(t.restarted->state().localUser) << "the seller signs in first";
       }},
      {"sign-in makes the store profile", [](OffUiThread& t) { t.makeAccount(); },
       [](OffUiThread& t) { return trackFlow(t.device->account->signInCloud(kOffUiEmail, kOffUiPassword)); }, true,
       [](OffUiThread& t) {
         EXPECT_EQ(t.device->session->state().mode, AppMode::cloud);
         EXPECT_EQ(t.device->count("SELECT COUNT(*) FROM \"User\" WHERE id = ?", {t.accountId()}), 1);
         EXPECT_EQ(t.inCloud(cloud_collection::kUser), 1);
       }},
      {"sign-in with the profile's read stalled",
       [](OffUiThread& t) {
         t.makeAccount();
         // Stalls just the profile request, so the password is accepted first and the flow then
         // fails by timeout. This is the half-way point where a session or a row could be left
         // behind.
         t.standIn().stallNext(1, QStringLiteral("/User/"));
       },
       [](OffUiThread& t) { return trackFlow(t.device->account->signInCloud(kOffUiEmail, kOffUiPassword)); }, false,
       [](OffUiThread& t) {
         EXPECT_NE(t.device->session->state().mode, AppMode::cloud);
         EXPECT_EQ(t.device->count("SELECT COUNT(*) FROM \"User\""), 0);
         // A queued profile write would be sent later for a sign-in that failed, so the queue must
         // be empty as well as the User table.
         EXPECT_TRUE(t.device->queued().isEmpty());
       }},
      {"sign-up", [](OffUiThread&) {},
       [](OffUiThread& t) { return trackFlow(t.device->account->signUpCloud(kOffUiEmail, kOffUiPassword)); }, true,
       [](OffUiThread& t) {
         EXPECT_FALSE(t.accountId().isEmpty());
         EXPECT_EQ(t.inCloud(cloud_collection::kUser), 1);
         // Signing up creates the account and its profile but leaves nobody signed in on the
         // device.
         EXPECT_FALSE(t.auth->currentUser());
       }},
      {"move to the cloud",
       [](OffUiThread& t) {
         const QString id = t.device->openStandaloneStore(QStringLiteral("Shop"));
         for (int i = 1; i <= 5; ++i) t.device->addProduct(id, i, QStringLiteral("P%1").arg(i));
       },
       [](OffUiThread& t) {
         return trackFlow(t.device->moves->moveStandaloneToCloud(true, kOffUiEmail, {}, kOffUiPassword));
       },
       true,
       [](OffUiThread& t) {
         EXPECT_EQ(t.device->session->state().mode, AppMode::cloud);
         EXPECT_EQ(t.inCloud(cloud_collection::kProduct), 5);
         EXPECT_EQ(t.inCloud(cloud_collection::kLocalUser), 1);
         EXPECT_EQ(t.local(QStringLiteral("Product"), t.accountId()), 5);
       }},
      {"move to the cloud with a product refused",
       [](OffUiThread& t) {
         const QString id = t.device->openStandaloneStore(QStringLiteral("Shop"));
         for (int i = 1; i <= 5; ++i) t.device->addProduct(id, i, QStringLiteral("P%1").arg(i));
         // The quotes are part of the match, so it is the exact value "P3" that is refused, one
         // product among five. The move must then fail as a whole instead of leaving four behind
         // it.
         t.standIn().refuseBodiesWith("\"P3\"");
       },
       [](OffUiThread& t) {
         return trackFlow(t.device->moves->moveStandaloneToCloud(true, kOffUiEmail, {}, kOffUiPassword));
       },
       false,
       [](OffUiThread& t) {
         EXPECT_EQ(t.device->session->state().mode, AppMode::standalone);
         // The move signs in to a new account on its way. After the refusal that sign-in has to be
         // undone too, with the till back in its standalone store.
         EXPECT_FALSE(t.auth->currentUser());
         EXPECT_EQ(t.local(QStringLiteral("Product"), t.accountId()), 0) << "nothing written here";
         EXPECT_EQ(t.device->count("SELECT COUNT(*) FROM \"LocalUser\" WHERE storeId = ?", {t.accountId()}), 0);
       }},
      {"move to standalone", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) {
         return trackFlow(t.device->moves->moveCloudToStandalone(QStringLiteral("Boss"), QStringLiteral("Secret123"),
                                                                 QStringLiteral("Corner"), QStringLiteral("boss")));
       },
       true, [](OffUiThread& t) { EXPECT_EQ(t.device->session->state().mode, AppMode::standalone); }},
      {"account deletion", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) { return trackFlow(t.device->account->deleteCloudAccount({}, kOffUiPassword)); }, true,
       [](OffUiThread& t) {
         EXPECT_TRUE(t.accountId().isEmpty());
         EXPECT_EQ(t.inCloud(cloud_collection::kUser), 0);
         EXPECT_EQ(t.device->session->state().mode, AppMode::none);
       }},
      {"account deletion with a wrong password", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) { return trackFlow(t.device->account->deleteCloudAccount({}, QStringLiteral("wrong1"))); },
       false,
       [](OffUiThread& t) {
         EXPECT_FALSE(t.accountId().isEmpty());
         EXPECT_EQ(t.device->session->state().mode, AppMode::cloud);
       }},
      {"store import into the cloud", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) { return trackFlow(pushAndWritePlan(t.transfer(), t.productsPlan(3))); }, true,
       [](OffUiThread& t) {
         EXPECT_EQ(t.inCloud(cloud_collection::kProduct), 3);
         EXPECT_EQ(t.local(QStringLiteral("Product"), t.accountId()), 3);
         // Finds the row by 9007199254740993 exactly. Three rows alone would not show that the ids
         // were kept to the last digit.
         EXPECT_EQ(t.device->count("SELECT COUNT(*) FROM Product WHERE id = ?", {(1LL << 53) + 1}), 1);
       }},
      {"store import with the connection dropped",
       [](OffUiThread& t) {
         t.signIn();
         // The import sends its products with a commit request. Dropping that one before any local
         // write must leave the device without the products.
         t.standIn().dropNext(1, false, QStringLiteral(":commit"));
       },
       [](OffUiThread& t) { return trackFlow(pushAndWritePlan(t.transfer(), t.productsPlan(3))); }, false,
       [](OffUiThread& t) { EXPECT_EQ(t.local(QStringLiteral("Product"), t.accountId()), 0); }, false},
      {"data deletion",
       [](OffUiThread& t) {
         t.signIn();
         ASSERT_TRUE(awaitResult(pushAndWritePlan(t.transfer(), t.productsPlan(3))).isSuccess());
       },
       [](OffUiThread& t) { return trackFlow(deleteStoreParts(t.transfer(), {StoreDataPart::products})); }, true,
       [](OffUiThread& t) {
         EXPECT_EQ(t.inCloud(cloud_collection::kProduct), 0);
         EXPECT_EQ(t.local(QStringLiteral("Product"), t.accountId()), 0);
       }},
      {"data deletion refused by the cloud",
       [](OffUiThread& t) {
         t.signIn();
         ASSERT_TRUE(awaitResult(pushAndWritePlan(t.transfer(), t.productsPlan(3))).isSuccess());
         // Has to come after the import above, which commits as well and would be refused too. The
         // count of 100 keeps the refusal in place if the flow tries again.
         t.standIn().failNext(500, 100, QStringLiteral(":commit"));
       },
       [](OffUiThread& t) { return trackFlow(deleteStoreParts(t.transfer(), {StoreDataPart::products})); }, false,
       [](OffUiThread& t) { EXPECT_EQ(t.local(QStringLiteral("Product"), t.accountId()), 3) << "kept here"; }, false},
      {"verification mail", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) { return trackFlow(t.device->account->sendEmailVerification()); }, true,
       [](OffUiThread& t) {
         ASSERT_EQ(t.mailsSent().size(), 1);
         EXPECT_EQ(t.mailsSent().first().kind, SentAuthMessage::Kind::emailVerification);
       }},
      {"verification mail with too many tries",
       [](OffUiThread& t) {
         t.signIn();
         t.standIn().failNext(400, 1, QStringLiteral(":sendOobCode"),
                              R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})");
       },
       [](OffUiThread& t) { return trackFlow(t.device->account->sendEmailVerification()); }, false,
       [](OffUiThread& t) { EXPECT_TRUE(t.mailsSent().isEmpty()); }, false, QStringLiteral("cloudAuthError_tooMany")},
      {"change of e-mail", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) { return trackFlow(t.device->account->changeEmail(QStringLiteral(" new@x.io "))); }, true,
       [](OffUiThread& t) {
         ASSERT_EQ(t.mailsSent().size(), 1);
         EXPECT_EQ(t.mailsSent().first().kind, SentAuthMessage::Kind::emailChange);
         // The flow was given the address with a space on each side; the mail must go to the
         // trimmed one.
         EXPECT_EQ(t.mailsSent().first().to, QStringLiteral("new@x.io"));
         EXPECT_EQ(t.device->session->state().mode, AppMode::cloud);
       }},
      {"change of e-mail to an address in use",
       [](OffUiThread& t) {
         t.signIn();
         rest::UiThreadCallsAllowed direct;
         // A second client with secrets of its own takes the address, so the device stays signed
         // in to the first account.
         RestCloudAuth other(quick(t.standIn().options()), std::make_shared<InMemorySecrets>());
         ASSERT_TRUE(other.createAccount(QStringLiteral("taken@x.io"), kOffUiPassword).isSuccess());
       },
       [](OffUiThread& t) { return trackFlow(t.device->account->changeEmail(QStringLiteral("taken@x.io"))); }, false,
       [](OffUiThread& t) {
         EXPECT_TRUE(t.mailsSent().isEmpty());
         EXPECT_EQ(t.device->session->state().mode, AppMode::cloud);
       },
       true, QStringLiteral("cloudAuthError_emailInUse")},
      {"change of e-mail reads the store's sellers",
       [](OffUiThread& t) {
         t.signIn();
         t.putCloudOwner(t.accountId());
       },
       [](OffUiThread& t) { return trackFlow(t.device->account->changeEmail(QStringLiteral("new@x.io"))); }, true,
       [](OffUiThread& t) {
         EXPECT_EQ(t.device->count("SELECT COUNT(*) FROM LocalUser WHERE storeId = ?", {t.accountId()}), 1);
         EXPECT_EQ(t.device->session->state().mode, AppMode::cloud);
         // The change of e-mail reads the sellers again, and finding the owner in the cloud
         // switches cloud sellers on in the session.
         EXPECT_TRUE(t.device->session->state().cloudSellersEnabled);
       }},
      {"linking an e-mail the cloud does not allow", [](OffUiThread& t) { t.signIn(); },
       [](OffUiThread& t) {
         return trackFlow(
             t.device->account->linkEmailPassword(QStringLiteral("other@x.io"), QStringLiteral("secret2")));
       },
       false, [](OffUiThread& t) { EXPECT_EQ(t.device->session->state().mode, AppMode::cloud); }, true,
       QStringLiteral("cloudAuthError_other")},
      {"owner password reset with the cloud password", [](OffUiThread& t) { t.signInWithSellers(); },
       [](OffUiThread& t) {
         return trackFlow(t.device->session->resetOwnerPasswordWithCloud(kOffUiPassword, QStringLiteral("Fresh4567")));
       },
       true,
       [](OffUiThread& t) {
         ASSERT_TRUE(t.device->session->state().localUser);
         // Being signed in is not enough: the new password must be the one stored on this device,
         // so it is tried through the normal login.
         EXPECT_TRUE(awaitResult(t.device->users->verifyLogin(QStringLiteral("Fresh4567"), t.accountId(),
                                                              QStringLiteral("boss")))
                         .isSuccess());
       }},
      {"owner password reset with a wrong cloud password", [](OffUiThread& t) { t.signInWithSellers(); },
       [](OffUiThread& t) {
         return trackFlow(
             t.device->session->resetOwnerPasswordWithCloud(QStringLiteral("wrong1"), QStringLiteral("Fresh4567")));
       },
       false,
       [](OffUiThread& t) {
         // After a refused reset the old password must still open the owner's account, which shows
         // that nothing was written before the cloud answered.
         EXPECT_TRUE(awaitResult(t.device->users->verifyLogin(QStringLiteral("Secret123"), t.accountId(),
                                                              QStringLiteral("boss")))
                         .isSuccess());
       },
       true, QStringLiteral("localUserError_invalidCredentials")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OffUiThread& t = *this;
    reset();
    c.arrange(t);
    late(t);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // The timer fires when the event loop runs. More than 5 ticks at 5 ms apart means the loop was
    // free for roughly 30 ms or longer during the flow; a blocked thread would count none.
    tick.start(5);
    // Taken after arrange, whose set-up may make blocking calls of its own, so the comparison
    // below concerns the flow alone.
    const int blockingBefore = rest::uiThreadCallCount();
    const auto outcome = c.run(t);
    // A cloud that answers at once (a refusal on the spot) may be done before the
    // flow is chained; only a slow cloud must leave the flow waiting. The call
    // count below is what proves the UI thread never waited.
    if (c.cloudTakesItsTime) {
      EXPECT_FALSE(outcome->finished) << "answered in place";
    }
    // qWaitFor runs the event loop, which lets both the ticks and the flow's answer arrive. A flow
    // that does not end within 30 seconds stops the whole test, including the cases after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->finished; }, 30000));
    tick.stop();
    EXPECT_EQ(rest::uiThreadCallCount(), blockingBefore) << "a blocking cloud call ran on the UI thread";
    if (c.cloudTakesItsTime) {
      EXPECT_GT(ticks, 5) << "the loop turned while the cloud answered";
    }
    EXPECT_EQ(outcome->ok, c.succeeds) << outcome->error;
    if (!c.sentenceKey.isEmpty()) {
      EXPECT_EQ(outcome->sentenceKey.value_or(QStringLiteral("(none: the raw text)")), c.sentenceKey);
    }
    // Leftover delays and refusals would also hit requests made by check, so they go first.
    standIn().clearSwitches();
    c.check(t);
  }
}

// The login and security page as the owner uses it with a slow cloud: the
// pressed button says "Please wait" while the loop turns, a refusal's
// sentence shows under its field, one that belongs to no field under its
// button.
TEST_F(OffUiThread, TheLoginAndSecurityPageWaitsOnItsButtonAndShowsSentencesWhereTheyBelong) {
  reset();
  signIn();
  {
    rest::UiThreadCallsAllowed direct;
    RestCloudAuth other(quick(standIn().options()), std::make_shared<InMemorySecrets>());
    ASSERT_TRUE(other.createAccount(QStringLiteral("taken@x.io"), kOffUiPassword).isSuccess());
  }
  LoginSecurityScreen page(*device->account);
  page.resize(480, 640);
  page.show();
  ASSERT_TRUE(page.hasPasswordSignIn());
  ASSERT_TRUE(page.resendButton());
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(5);
  // Taken once for all the presses below; the comparison at the end covers the page's whole use.
  const int blockingBefore = rest::uiThreadCallCount();
  // Clicks the button and waits for its answer, checking what shows meanwhile.
  // A refusal comes at once (a request meets one switch), a success late.
  auto press = [&](AppButton* button, const std::function<bool()>& answered, bool refused = false) {
    // A caller expecting a refusal has set its switch already, and clearing here would remove it.
    // Otherwise the switches left from the press before are dropped and a fresh delay is set.
    if (!refused) {
      standIn().clearSwitches();
      standIn().delayNext(300, 20);
    }
    // Starts again for each press, so ticks from an earlier wait cannot satisfy this one's check.
    ticks = 0;
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked right after the click, before the answer can arrive from the delayed cloud: the
    // button must already be disabled, which also keeps a second press from sending the request
    // twice.
    if (!refused) {
      // A refusal may be back before the click returns (the click lets events run).
      EXPECT_FALSE(button->isEnabled());
      EXPECT_EQ(button->label(), translate(QStringLiteral("pleaseWait")));
    }
    EXPECT_TRUE(waitUntil(answered, 15000));
    if (!refused) {
      EXPECT_GT(ticks, 5) << "the loop turned while the cloud answered";
    }
  };

  // The answer is recognised by the button being enabled again. The page is asked for its button
  // on each check instead of keeping the pointer given to press.
  press(page.resendButton(), [&] { return page.resendButton()->isEnabled(); });
  EXPECT_EQ(mailsSent().size(), 1);
  EXPECT_TRUE(page.errorMessage().isEmpty());

  standIn().clearSwitches();
  standIn().failNext(400, 1, QStringLiteral(":sendOobCode"),
                     R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})");
  press(
      page.resendButton(), [&] { return page.resendButton()->isEnabled(); }, true);
  // Too many tries belongs to no field, so it goes to the page's own message. The button must also
  // have its usual label back, ready for another try.
  EXPECT_EQ(page.errorMessage(), translate(QStringLiteral("cloudAuthError_tooMany")));
  EXPECT_EQ(page.resendButton()->label(), translate(QStringLiteral("resendVerificationEmail")));

  auto* open = page.findChild<AppButton*>(QStringLiteral("openChangeEmail"));
  ASSERT_TRUE(open);
  QTest::mouseClick(open, Qt::LeftButton);
  ASSERT_TRUE(page.newEmailField());
  page.newEmailField()->setText(QStringLiteral("taken@x.io"));
  // This ends in a failure too, but it is not passed as refused: the address really is taken in
  // the cloud, so the answer comes through the usual delay and the waiting state can be checked.
  press(page.changeEmailButton(), [&] { return page.changeEmailButton()->isEnabled(); });
  EXPECT_EQ(page.newEmailField()->errorText(), translate(QStringLiteral("cloudAuthError_emailInUse")));
  EXPECT_TRUE(page.errorMessage().isEmpty()) << "the earlier failure went with the new attempt";
  settle();
  EXPECT_TRUE(grab(&page, QStringLiteral("login_security_email_in_use")));

  page.newEmailField()->setText(QStringLiteral("new@x.io"));
  // Success closes the form, so the closed form is the sign to wait for here, not the button being
  // enabled again.
  press(page.changeEmailButton(), [&] { return !page.changeFormOpen(); });
  // Two mails in all: the verification and this change. The refused resend and the taken address
  // must have sent none.
  ASSERT_EQ(mailsSent().size(), 2);
  EXPECT_EQ(mailsSent().last().to, QStringLiteral("new@x.io"));
  EXPECT_EQ(device->session->state().mode, AppMode::cloud);
  tick.stop();
  EXPECT_EQ(rest::uiThreadCallCount(), blockingBefore) << "a blocking cloud call ran on the UI thread";
}

}  // namespace
}  // namespace pos::test
