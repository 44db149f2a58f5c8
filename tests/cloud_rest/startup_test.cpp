// Cloud options and the cloud part of start-up.

#include "cloud_rest/rest_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/wiring/cloud_startup.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/platform/preferences_store.h"
#include "shell/i18n/translate.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/shell_screens.h"
#include "shell/startup/startup_gate.h"

namespace pos::test {
namespace {

TEST(CloudOptionsTest, AddressesMustBeHttpsExceptOnThisMachine) {
  struct Case {
    QString url;
    bool accepted;
  } cases[] = {
      {"https://firestore.example.com", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:9000/base", true},
      {"http://[::1]:8080", true},
      {"http://firestore.example.com", false},
      {"http://192.168.1.20:8080", false},
      {"ftp://127.0.0.1", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    CloudOptions o;
    o.storageUrl = c.url;
    EXPECT_EQ(o.validate().isSuccess(), c.accepted) << c.url.toStdString();
    CloudOptions checker;
    checker.checkerEndpoints = {c.url};
    EXPECT_EQ(checker.validate().isSuccess(), c.accepted) << c.url.toStdString();
  }
  // The defaults carry a key, so emptying it is the only change that can fail validation here.
  CloudOptions noKey;
  noKey.apiKey.clear();
  EXPECT_TRUE(noKey.validate().isFailure());
}

TEST(CloudOptionsTest, FileValuesOverrideDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath("cloud_options.json");
  // The file does not exist yet: that counts as success and yields the defaults, unlike the
  // unreadable file at the end of this test.
  const auto missing = loadCloudOptions(path);
  ASSERT_TRUE(missing.isSuccess());
  EXPECT_EQ(missing.data(), CloudOptions());
  EXPECT_EQ(missing.data().apiKey, "Qm7tRw2pXc9LvB4nZe8KsD1hGy6JfU3aTo5WqEi");
  EXPECT_EQ(missing.data().pollIntervalMs, 5000);

  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      R"({"apiKey":"other-key-123","projectId":"shop-prod","storageBucket":"shop-prod.bucket","pingTarget":"9.9.9.9","checkerEndpoints":["https://a.example/"],"pollIntervalMs":2000})");
  f.close();
  const auto read = loadCloudOptions(path);
  ASSERT_TRUE(read.isSuccess());
  EXPECT_EQ(read.data().apiKey, "other-key-123");
  EXPECT_EQ(read.data().projectId, "shop-prod");
  EXPECT_EQ(read.data().pingTarget, "9.9.9.9");
  EXPECT_EQ(read.data().checkerEndpoints, QStringList{"https://a.example/"});
  EXPECT_EQ(read.data().pollIntervalMs, 2000);
  // The JSON above has no documentsUrl, so a partial file replaces only the values it names.
  EXPECT_EQ(read.data().documentsUrl, CloudOptions().documentsUrl);
  EXPECT_EQ(CloudOptions::fromJson(read.data().toJson()), read.data());

  // Truncate drops the earlier valid JSON. Text that does not parse must be a failure, not a
  // silent return to the defaults.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{ broken");
  f.close();
  EXPECT_TRUE(loadCloudOptions(path).isFailure());
}

class CloudStartup : public ::testing::Test {
 protected:
  // An app left registered by an earlier test could make initializeCloud fail as a duplicate.
  void SetUp() override { forgetCloudAppsForTests(); }
  void TearDown() override { forgetCloudAppsForTests(); }
  static auto secrets() {
    // Hands over a maker, not a store: every call of it returns a new, empty secrets store.
    return [] { return std::make_shared<InMemorySecrets>(); };
  }
  // Closing is left to the QFile destructor, which flushes the text before the caller gets the
  // path to read.
  QString writeOptions(const CloudOptions& o) {
    const QString path = dir.filePath("cloud_options.json");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o.toJson()).toJson());
    return path;
  }
  QTemporaryDir dir;
  CloudStandIn standIn;
  // Shared ownership lets the scopes and the deferred start-up task hold the same composition as
  // the test.
  std::shared_ptr<AppComposition> composition = std::make_shared<AppComposition>();
};

TEST_F(CloudStartup, InstallsTheRestClientsOfTheDefaultApp) {
  const QString path = writeOptions(standIn.options());
  ASSERT_TRUE(initializeCloud(*composition, path, secrets()).isSuccess());
  ASSERT_TRUE(registeredCloudApp());
  EXPECT_EQ(registeredCloudApp()->projectId, standIn.config().projectId);
  AppScope scope(std::make_shared<InMemoryPreferences>(), composition);
  ASSERT_TRUE(dynamic_cast<RestDocumentStore*>(cloudServices(scope).store.get()));
  ASSERT_TRUE(cloudServices(scope).auth && cloudServices(scope).files);
  // The scope's clients reach the stand-in.
  ASSERT_TRUE(readCloudDatabase(scope).set(documentRef("Product", 1), {{"name", "Tea"}}).isSuccess());
  EXPECT_TRUE(standIn.server().document(documentRef("Product", 1)));
  // A second scope has clients of its own: its signed-in user is its own.
  AppScope other(std::make_shared<InMemoryPreferences>(), composition);
  ASSERT_TRUE(cloudServices(other).auth);
  EXPECT_NE(cloudServices(other).auth, cloudServices(scope).auth);
  EXPECT_NE(cloudServices(other).store, cloudServices(scope).store);
  // Starting again with the same key and bucket keeps the app.
  EXPECT_TRUE(initializeCloud(*composition, path, secrets()).isSuccess());
}

TEST_F(CloudStartup, ADefaultAppWithAnotherKeyOrBucketEndsStartUp) {
  const QString path = writeOptions(standIn.options());
  for (const auto& change :
       {std::function<void(CloudOptions&)>([](CloudOptions& o) { o.apiKey = "another-key-456"; }),
        std::function<void(CloudOptions&)>([](CloudOptions& o) { o.storageBucket = "another-bucket"; })}) {
    // Without this the app from the first pass, with the other key, would still be registered when
    // the bucket case runs.
    forgetCloudAppsForTests();
    CloudOptions held = standIn.options();
    change(held);
    // The differing app is registered first; initializeCloud then reads the unchanged options from
    // the file, so the two disagree in exactly one value.
    registerCloudApp(kDefaultCloudAppName, held);
    const auto r = initializeCloud(*composition, path, secrets());
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(isCloudError(r.error(), kDuplicateAppCode));
  }

  // Through the start-up gate: the error screen, and no application scope.
  StartupPlan plan;
  // The app with the other bucket is still registered from the loop's last pass, so this step
  // fails. The remaining steps succeed, which leaves the cloud as the only cause of the error
  // screen.
  plan.initializeCloud = deferredTask([path, c = composition] { return initializeCloud(*c, path, secrets()); });
  plan.openDatabase = deferredTask([] { return Success(); });
  plan.loadDateSymbols = deferredTask([] { return Success(); });
  plan.readAppVersion = deferredTask([] { return Success(); });
  plan.loadPreferences = [](std::function<void(Result<PreferencesPtr>)> done) {
    QTimer::singleShot(0, [done] { done(Success<PreferencesPtr>(std::make_shared<InMemoryPreferences>())); });
  };
  QMainWindow window;
  LogCatcher logs;
  StartupGate* gate = startApplication(&window, nullptr, plan, 10);
  // The spy is attached after the start, and wait() needs a signal emitted while it waits, so the
  // failure has to arrive through the event loop.
  QSignalSpy failed(gate, &StartupGate::startupFailed);
  ASSERT_TRUE(failed.wait(3000));
  auto* screen = qobject_cast<StartupErrorScreen*>(gate->currentWidget());
  ASSERT_TRUE(screen);
  // The first line is the translated heading; the second the kind's sentence,
  // never the cloud's own code (that goes to the log).
  EXPECT_EQ(screen->text().section('\n', 1), translate(QStringLiteral("cloudError_other")))
      << screen->text().toStdString();
  // startsWith also requires this to be the first thing logged after the catcher was made.
  EXPECT_TRUE(logs.all().startsWith("Startup error: CloudException(duplicate-app)")) << logs.all().toStdString();
  EXPECT_FALSE(gate->scope());
}

TEST_F(CloudStartup, PlainHttpToAnotherMachineIsRefusedAtStart) {
  CloudOptions o = standIn.options();
  o.documentsUrl = "http://cloud.example.com";
  const auto r = initializeCloud(*composition, writeOptions(o), secrets());
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().message.contains("https"));
  // A refused start leaves the composition without cloud clients, so a scope built from it has no
  // store.
  AppScope scope(std::make_shared<InMemoryPreferences>(), composition);
  EXPECT_FALSE(cloudServices(scope).store);
}

}  // namespace
}  // namespace pos::test
