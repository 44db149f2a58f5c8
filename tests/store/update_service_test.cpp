// The update service against a loopback HTTPS server: the manifest check and
// the flag it drives, the download into the private folder with its checks,
// the backup, and the installer start, end to end.

#include "store_fixture.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "data/platform/clock.h"
#include "shell/app_flags.h"
#include "store/update_backup.h"
#include "store/update_checker.h"
#include "store/update_installer.h"
#include "update_https_server.h"

namespace pos::test {
namespace {

// Upper bound for each wait, not a pause: qWaitFor returns as soon as its condition holds, so only
// a failing test spends the whole 8 s. It must stay above the short time-outs the tests set, such
// as the 400 ms request time-out, and below the 10000 ms stall default of the failed-download
// cases, so that those cannot pass by stalling.
constexpr int kWaitMs = 8000;

// Wraps the entry under "windows", as the server publishes it. parseUpdateManifest takes the inner
// object instead, so manifestOf is handed an entry without this wrapper.
QByteArray manifestBody(const QJsonObject& windows) {
  return QJsonDocument(QJsonObject{{"windows", windows}}).toJson(QJsonDocument::Compact);
}

// 32 digest bytes become 64 lower-case hex characters, the form the manifest carries.
QString hexSha(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The installer the tests "publish": a script that writes its arguments, one
// a line, into args.txt beside itself.
const QByteArray kFakeInstaller = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n";

// Both the checker and the installer get their surroundings through a deps struct, and this
// fixture fills it with recorders and fixed values. The lambdas hold a pointer to the fixture, so
// the objects made here must not outlive it; the tests keep them as locals, which end first.
class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Each test starts with a download that verifies against entry(). A later answer() for the
    // same path replaces this one, which is how the failure cases swap in their own.
    server.answer("/setup.exe", {kFakeInstaller});
  }

  BoolFlag updateRequired{false};  // the scope's flag the checker raises

  // An installed 3.1.4 against the minimum decides the level: "3.2.0" makes the update required,
  // while "3.1.4" or the default "3.0.0" leaves it merely available, since latest is 3.2.0. Digest
  // and size come from the script itself, so an untouched entry passes the checks. It is returned
  // by value so that a test can spoil one field of its own copy.
  QJsonObject entry(const QString& min = QStringLiteral("3.0.0")) const {
    return QJsonObject{{"latest", "3.2.0"},
                       {"min_supported", min},
                       {"url", server.url("/setup.exe")},
                       {"sha256", hexSha(kFakeInstaller)},
                       {"size", kFakeInstaller.size()},
                       {"notes", QJsonObject{{"fr", "Corrections"}}}};
  }

  std::unique_ptr<UpdateChecker> makeChecker(UpdateTimings timings = {}) {
    UpdateCheckerDeps d;
    d.clock = clock;
    // Has to be true here: with false the checker answers every check with nothing and arms no
    // timers, as the harness test below shows.
    d.outsideTests = [] { return true; };
    d.installedVersion = [] { return QStringLiteral("3.1.4"); };
    d.manifestUrl = [this] { return QUrl(server.url("/version.json")); };
    d.tls = server.trustingClient();
    d.timings = timings;
    // A raw pointer to the fixture's flag, so the flag must live as long as the checker does.
    d.requiredFlag = &updateRequired;
    return std::make_unique<UpdateChecker>(std::move(d));
  }

  // The answer of one check (none when it gave no status).
  std::optional<UpdateStatus> checkOnce(UpdateChecker& checker) {
    // A flag apart from the result is needed because an empty status is a valid answer; waiting
    // for got to fill would turn each refused manifest into a full time-out.
    bool done = false;
    std::optional<UpdateStatus> got;
    checker.check([&](const std::optional<UpdateStatus>& s) {
      got = s;
      done = true;
    });
    // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions that
    // return void.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    return got;
  }

  // Dereferences without a check, so the entry must still parse. A wrong digest, a wrong size or a
  // missing size does; an entry without its digest or latest version does not.
  UpdateManifest manifestOf(const QJsonObject& windows) { return *parseUpdateManifest(windows); }

  struct Launch {
    QString program;
    QStringList arguments;
  };

  // Works without a checker: the status is evaluated once from the manifest and captured by value.
  // No backup sources are set, so the tests that use this helper cover download, checks and start
  // only; the backup is covered end to end further down.
  std::unique_ptr<UpdateInstaller> makeInstaller(const UpdateManifest& manifest, UpdateTimings timings = {}) {
    UpdateInstallerDeps d;
    UpdateStatus status = UpdateStatus::evaluate(AppVersion{3, 1, 4}, manifest);
    d.status = [status] { return status; };
    d.outsideTests = [] { return true; };
    d.updatesDir = dir.filePath("app/updates");
    d.tls = server.trustingClient();
    d.timings = timings;
    d.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); };
    // Records the start instead of running anything. The empty optional reports success, after
    // which installNow goes on to exitApp; a string in it would be the error.
    d.launch = [this](const QString& program, const QStringList& arguments) -> std::optional<QString> {
      launches.push_back({program, arguments});
      return std::nullopt;
    };
    d.exitApp = [this] { ++exits; };
    auto installer = std::make_unique<UpdateInstaller>(std::move(d));
    // The installer is also the context object, so the connection ends with it. The lambda keeps
    // the raw pointer because the unique_ptr is a local that is moved out on return, while the
    // object it owns stays where it is.
    QObject::connect(installer.get(), &UpdateInstaller::stateChanged, installer.get(),
                     [this, i = installer.get()] { states.push_back(i->state()); });
    return installer;
  }

  // Polls the current phase, so it suits phases that last, such as failed or waitingForClose. One
  // that comes and goes between two polls can be missed; for those read states, which is filled on
  // every signal.
  bool waitPhase(UpdateInstaller& installer, UpdateInstallPhase phase) {
    return QTest::qWaitFor([&] { return installer.state().phase == phase; }, kWaitMs);
  }

  QTemporaryDir dir;
  UpdateHttpsServer server;
  // In microseconds: the request test expects the same instant as 1'780'000'000'123 ms.
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(1'780'000'000'123'000LL);
  std::vector<Launch> launches;
  // Keeps growing for the whole test, also across several installers, so a test that compares its
  // contents should make just one.
  std::vector<UpdateInstallState> states;
  int exits = 0;
};

TEST_F(UpdateServiceTest, RequiredThenAvailableRaisesAndLowersTheFlagAndTheRequestCarriesTheMinute) {
  server.answer("/version.json", {manifestBody(entry("3.2.0"))});
  auto checker = makeChecker();
  const auto first = checkOnce(*checker);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->level, UpdateLevel::required);
  EXPECT_TRUE(updateRequired.value());
  ASSERT_EQ(server.requests().size(), 1);
  // The instant is cut to whole minutes: 1,780,000,000,123 / 60,000 gives t=29666666. The value
  // stays the same for a minute and then changes.
  EXPECT_EQ(server.requests().first(), QStringLiteral("/version.json?t=%1").arg(1'780'000'000'123LL / 60000));

  // The boundary case: a minimum equal to the installed 3.1.4 still counts as supported, so the
  // level drops to available and the flag must come down with it.
  server.answer("/version.json", {manifestBody(entry("3.1.4"))});
  const auto second = checkOnce(*checker);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->level, UpdateLevel::available);
  EXPECT_FALSE(updateRequired.value());
  EXPECT_EQ(checker->status().level, UpdateLevel::available);
}

TEST_F(UpdateServiceTest, BadManifestsGiveNoStatusAndKeepTheLastOne) {
  // The starting level is required on purpose. Most bad answers below are built from entry(),
  // whose minimum would give available, so a level that stays required shows that nothing of the
  // bad manifest was taken over.
  server.answer("/version.json", {manifestBody(entry("3.2.0"))});
  // Short, because the last case gets no answer at all and ends only through this time-out, which
  // has to fall well inside kWaitMs.
  auto checker = makeChecker({.requestTimeoutMs = 400});
  ASSERT_TRUE(checkOnce(*checker));
  ASSERT_TRUE(updateRequired.value());

  QJsonObject http = entry();
  http["url"] = "http://127.0.0.1/setup.exe";
  QJsonObject textSize = entry();
  textSize["size"] = "1234";
  QJsonObject noSha = entry();
  noSha.remove("sha256");
  QJsonObject noLatest = entry();
  noLatest.remove("latest");
  struct Case {
    const char* name;
    HttpsAnswer answer;
  };
  const Case cases[] = {
      {"http url", {manifestBody(http)}},
      {"size as text", {manifestBody(textSize)}},
      {"no sha256", {manifestBody(noSha)}},
      {"no latest", {manifestBody(noLatest)}},
      {"status 500", {manifestBody(entry()), 500}},
      {"not json", {"{windows:"}},
      {"not utf-8", {"{\"windows\":\"\xff\xfe\"}"}},
      {"no answer within the time-out", {{}, 200, true, false, true}},
  };
  // One checker serves all the cases, so each also shows that the failure before it left the
  // checker usable. If isChecking stayed true, the next check would be turned away as a second one
  // at the same time.
  for (const Case& c : cases) {
    server.answer("/version.json", c.answer);
    EXPECT_FALSE(checkOnce(*checker)) << c.name;
    EXPECT_EQ(checker->status().level, UpdateLevel::required) << c.name;
    EXPECT_TRUE(updateRequired.value()) << c.name;
    EXPECT_FALSE(checker->isChecking()) << c.name;
  }
}

// Notes are optional, so a wrong type there only empties them. A wrong type in size, by contrast,
// rejects the whole manifest, as the test above shows.
TEST_F(UpdateServiceTest, NotesAsTextGiveAValidManifestWithoutNotes) {
  QJsonObject e = entry();
  e["notes"] = "Corrections";
  server.answer("/version.json", {manifestBody(e)});
  auto checker = makeChecker();
  const auto status = checkOnce(*checker);
  ASSERT_TRUE(status && status->manifest);
  EXPECT_TRUE(status->manifest->notes.isEmpty());
  EXPECT_EQ(status->level, UpdateLevel::available);
}

TEST_F(UpdateServiceTest, UnderTheHarnessNothingRunsAndOneCheckAtATime) {
  server.answer("/version.json", {manifestBody(entry())});
  // Nothing but outsideTests is filled in, so the check has to answer before it needs a clock, an
  // address or TLS settings.
  UpdateCheckerDeps d;
  d.outsideTests = [] { return false; };
  UpdateChecker harness(std::move(d));
  harness.start();
  EXPECT_FALSE(harness.timersActive());
  bool answered = false;
  harness.check([&](const std::optional<UpdateStatus>& s) {
    answered = true;
    EXPECT_FALSE(s);
  });
  EXPECT_TRUE(answered);  // at once, without a request

  auto checker = makeChecker();
  // Leaves a request running, since its answer can only come once the event loop turns. The second
  // check is neither queued nor joined to it: its callback gets an empty status before check()
  // returns, hence no wait before the expectation on second.
  checker->check();
  bool second = false;
  checker->check([&](const std::optional<UpdateStatus>& s) {
    second = true;
    EXPECT_FALSE(s);
  });
  EXPECT_TRUE(second);
  // Waiting for the first check to end makes the count below final; exactly one request shows that
  // the refused check sent none.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !checker->isChecking(); }, kWaitMs));
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateServiceTest, TimersCheckFirstAfterTheDelayThenEveryPeriod) {
  server.answer("/version.json", {manifestBody(entry())});
  auto checker = makeChecker({.firstCheckMs = 50, .periodMs = 300});
  checker->start();
  EXPECT_TRUE(checker->timersActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return checker->status().level == UpdateLevel::available; }, kWaitMs));
  // At least three and not exactly three, because the timer goes on firing and a slow machine may
  // see the count only after it has moved on. With these timings the third request is due within a
  // second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() >= 3; }, kWaitMs));
  EXPECT_EQ(checker->status().level, UpdateLevel::available);
}

TEST_F(UpdateServiceTest, EndToEndCheckDownloadVerifyBackupAndTheInstallerStartsWithItsArguments) {
  server.answer("/version.json", {manifestBody(entry())});
  auto checker = makeChecker({.exitDelayMs = 30});
  ASSERT_TRUE(checkOnce(*checker));
  const QString dataDir = dir.filePath("app/data");
  const QString settingsDir = dir.filePath("settings");
  QDir().mkpath(dataDir);
  QDir().mkpath(settingsDir);
  // Stays open through the whole install, so the backup has to copy a database that is in use. The
  // row with 7 is looked up in the copy at the end.
  AppDatabase db;
  ASSERT_TRUE(db.openAt(dataDir + "/app_database.db").isSuccess());
  db.exec("CREATE TABLE kept(x INTEGER)");
  db.run("INSERT INTO kept VALUES (7)");
  QFile prefs(settingsDir + "/shared_preferences.json");
  ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
  prefs.write("{\"selected_language\":\"fr\"}");
  prefs.close();

  UpdateInstallerDeps d;
  QPointer<UpdateChecker> ch(checker.get());
  // Asks the checker each time, unlike the fixed status of makeInstaller, so the installer works
  // from what the check above really fetched.
  d.status = [ch] { return ch->status(); };
  d.outsideTests = [] { return true; };
  d.updatesDir = dir.filePath("app/updates");
  d.tls = server.trustingClient();
  d.timings.exitDelayMs = 30;
  // Captures the locals by reference. That holds because the installer is declared after them and
  // is therefore destroyed first.
  d.backupSources = [&] {
    BackupSources s;
    s.root = dir.filePath("app/backups");
    s.dataDir = dataDir;
    s.settingsDir = settingsDir;
    s.database = {db.filePath(), db.db()};
    return s;
  };
  d.exitApp = [this] { ++exits; };  // the default launcher really starts the script
  UpdateInstaller installer(std::move(d));
  installer.installNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, kWaitMs)) << int(installer.state().phase);
  EXPECT_EQ(installer.state().phase, UpdateInstallPhase::installing);

  const QString installerFile = dir.filePath("app/updates/VYK_POS_Setup_3.2.0.exe");
  const QString argsFile = dir.filePath("app/updates/args.txt");
  // The exit says only that the script was started; it writes its file in a process of its own, so
  // the test has to wait for the content too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(argsFile).size() > 0; }, kWaitMs));
  QFile args(argsFile);
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  // The script ends each argument with a newline, and SkipEmptyParts drops the empty piece after
  // the last one.
  const QStringList got = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(got, installerArguments(installerFile));
  EXPECT_EQ(got.last(), "/LOG=" + dir.filePath("app/updates/vyk_update_install.log"));
  // Masks out all but the read and write bits of group and others and expects none left: the
  // folder that holds the program to be started is private to its user.
  EXPECT_EQ(QFileInfo(dir.filePath("app/updates")).permissions() &
                (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
            QFile::Permissions());

  const QStringList backups = QDir(dir.filePath("app/backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(backups.size(), 1);
  // Only the end of the name is compared, because this installer gets no fixed now and the time in
  // front of it varies.
  EXPECT_TRUE(backups.first().endsWith("_3.1.4-to-3.2.0")) << backups.first().toStdString();
  const QString copy = dir.filePath("app/backups/" + backups.first());
  EXPECT_TRUE(QFileInfo::exists(copy + "/settings/shared_preferences.json"));
  EXPECT_FALSE(QFileInfo::exists(copy + "/data/app_database.db-wal"));  // the copy is whole by itself
  AppDatabase restored;
  ASSERT_TRUE(restored.openWithoutSchema(copy + "/data/app_database.db").isSuccess());
  EXPECT_EQ(restored.selectOne("SELECT x FROM kept")->value("x").toLongLong(), 7);
}

TEST_F(UpdateServiceTest, AVerifiedFileAlreadyThereIsUsedWithoutARequest) {
  const UpdateManifest manifest = manifestOf(entry());
  QDir().mkpath(dir.filePath("app/updates"));
  // The name must be the one the installer derives from the latest version, 3.2.0; under another
  // name the file would not be found and a download would follow.
  QFile kept(dir.filePath("app/updates/VYK_POS_Setup_3.2.0.exe"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write(kFakeInstaller);
  kept.close();
  auto installer = makeInstaller(manifest, {.exitDelayMs = 10});
  installer->installNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, kWaitMs));
  EXPECT_EQ(server.requestsFor("/setup.exe"), 0);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].program, kept.fileName());
}

TEST_F(UpdateServiceTest, FailedDownloadsAndChecksLeaveNothingAndNeverStartTheInstaller) {
  QJsonObject wrongSha = entry();
  // Right length and alphabet, so the manifest parses and only the comparison with the downloaded
  // bytes can fail.
  wrongSha["sha256"] = QString(64, 'a');
  QJsonObject wrongSize = entry();
  // One byte more than is served, with the right digest: the size must be refused by itself, even
  // though the content matches.
  wrongSize["size"] = kFakeInstaller.size() + 1;
  struct Case {
    const char* name;
    HttpsAnswer answer;
    QJsonObject manifest;
    QString message;
    UpdateFailure failure;
    int stallMs = 10000;  // only the stall case waits for a short stall; a loaded machine pauses the others
  };
  const Case cases[] = {
      {"stall", {kFakeInstaller, 200, true, true}, entry(), "download", UpdateFailure::download, 300},
      {"status 404", {kFakeInstaller, 404}, entry(), "download", UpdateFailure::download},
      {"wrong digest", {kFakeInstaller}, wrongSha, "verify", UpdateFailure::verify},
      {"wrong size", {kFakeInstaller}, wrongSize, "verify", UpdateFailure::verify},
  };
  for (const Case& c : cases) {
    // Starting without the folder ties any file found afterwards to the case that just ran.
    QDir(dir.filePath("app/updates")).removeRecursively();
    server.answer("/setup.exe", c.answer);
    auto installer = makeInstaller(manifestOf(c.manifest), {.stallMs = c.stallMs});
    installer->installNow();
    ASSERT_TRUE(waitPhase(*installer, UpdateInstallPhase::failed)) << c.name;
    EXPECT_EQ(installer->state().message, c.message) << c.name;
    EXPECT_EQ(installer->state().failure, c.failure) << c.name;
    EXPECT_EQ(installer->state().progress, 0.0) << c.name;
    const QStringList left = QDir(dir.filePath("app/updates")).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << c.name << ": " << left.join(',').toStdString();
    EXPECT_TRUE(launches.empty()) << c.name;
    EXPECT_FALSE(installer->keptFile()) << c.name;
  }
}

TEST_F(UpdateServiceTest, WithoutLengthOrSizeTheProgressGoesFromZeroToOne) {
  QJsonObject noSize = entry();
  noSize.remove("size");
  server.answer("/setup.exe", {kFakeInstaller, 200, false});
  auto installer = makeInstaller(manifestOf(noSize));
  // Chosen over installNow because it comes to rest in waitingForClose once the file is checked,
  // with nothing started.
  installer->installOnClose();
  ASSERT_TRUE(waitPhase(*installer, UpdateInstallPhase::waitingForClose));
  std::vector<double> progress;
  for (const auto& s : states)
    if (s.phase == UpdateInstallPhase::downloading) progress.push_back(s.progress);
  // Without a total no share can be worked out, so the only reports while downloading are 0 at the
  // start and 1 at the end, with none in between.
  EXPECT_EQ(progress, (std::vector<double>{0.0, 1.0}));
  EXPECT_TRUE(installer->wantsInstallOnClose());
}

TEST_F(UpdateServiceTest, AFileChangedAfterItsCheckIsNotStartedAtClose) {
  auto installer = makeInstaller(manifestOf(entry()));
  installer->installOnClose();
  ASSERT_TRUE(waitPhase(*installer, UpdateInstallPhase::waitingForClose));
  ASSERT_TRUE(installer->keptFile());
  QFile file(*installer->keptFile());
  // ReadWrite keeps the content, where WriteOnly would truncate the file. Only the leading #
  // becomes X, so the size still agrees and the digest alone can give the change away.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.seek(0);
  file.write("X");
  file.close();
  bool closed = false;
  // The callback must come on failure as well, or a bad file would keep the program from closing.
  installer->installBeforeClose([&] { closed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kWaitMs));
  EXPECT_EQ(installer->state().phase, UpdateInstallPhase::failed);
  EXPECT_EQ(installer->state().failure, UpdateFailure::verify);
  EXPECT_FALSE(QFileInfo::exists(file.fileName()));
  EXPECT_TRUE(launches.empty());
  EXPECT_EQ(exits, 0);
}

TEST_F(UpdateServiceTest, InstallOnCloseStartsTheInstallerAndLetsTheProgramClose) {
  auto installer = makeInstaller(manifestOf(entry()));
  installer->installOnClose();
  ASSERT_TRUE(waitPhase(*installer, UpdateInstallPhase::waitingForClose));
  bool closed = false;
  installer->installBeforeClose([&] { closed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kWaitMs));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].arguments.first(), QStringLiteral("/VERYSILENT"));
  EXPECT_EQ(exits, 0);  // the close itself ends the program
}

// The ASSERT leaves only this helper, not the calling test. Missing parent folders are made first,
// and the file is flushed and closed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(UpdateBackup, KeepsTheThreeNewestAndSkipsBackupsTmpAndRawDatabaseFiles) {
  QTemporaryDir dir;
  const QString root = dir.filePath("backups");
  // Four old backups plus the new one make five, so the two oldest must go. The names begin with
  // the date, so sorting by name is sorting by age, which is also the order entryList returns.
  for (const char* old : {"2026-01-01T00-00-00_3.0.0-to-3.1.0", "2026-02-01T00-00-00_3.1.0-to-3.1.2",
                          "2026-02-15T00-00-00_3.1.2-to-3.1.3", "2026-03-01T00-00-00_3.1.3-to-3.1.4"})
    QDir().mkpath(root + "/" + old);
  const QString data = dir.filePath("data");
  writeFile(data + "/product_images/1.jpg");
  writeFile(data + "/backups/old.db");
  writeFile(data + "/export.tmp");
  writeFile(data + "/sub/draft.tmp");
  AppDatabase db;
  ASSERT_TRUE(db.openAt(data + "/app_database.db").isSuccess());
  writeFile(data + "/app_database.db-journal");  // a stray one: never copied raw
  writeFile(dir.filePath("settings/shared_preferences.json"), "{}");

  BackupSources s{root, data, dir.filePath("settings"), {db.filePath(), db.db()}, {}};
  const QString made = backupFolders(s, "3.1.4-to-3.2.0", QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 500)));
  // The time is written with dashes for colons and without the 500 ms.
  EXPECT_EQ(QFileInfo(made).fileName(), "2026-03-05T14-07-09_3.1.4-to-3.2.0");
  EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            (QStringList{"2026-02-15T00-00-00_3.1.2-to-3.1.3", "2026-03-01T00-00-00_3.1.3-to-3.1.4",
                         "2026-03-05T14-07-09_3.1.4-to-3.2.0"}));
  EXPECT_TRUE(QFileInfo::exists(made + "/data/product_images/1.jpg"));
  EXPECT_TRUE(QFileInfo::exists(made + "/data/app_database.db"));
  EXPECT_TRUE(QFileInfo::exists(made + "/settings/shared_preferences.json"));
  // Temporary files are left out at every depth tried here, also inside sub. The database arrives
  // through its open handle and not as a file copy, so none of its side files may turn up beside
  // it.
  for (const char* absent : {"/data/backups", "/data/export.tmp", "/data/sub/draft.tmp", "/data/app_database.db-wal",
                             "/data/app_database.db-shm", "/data/app_database.db-journal"})
    EXPECT_FALSE(QFileInfo::exists(made + absent)) << absent;
}

class UpdateBackupWhileSelling : public StoreFixture {};

TEST_F(UpdateBackupWhileSelling, ACopyTakenWhileSalesAreWrittenPassesTheIntegrityCheck) {
  // The ids start 100 apart, and the later loop begins at 100000, well past the last start here of
  // 20900, so the two sets of stores keep to separate ranges.
  for (int i = 0; i < 200; ++i) db.transaction([&] { fillStore(QStringLiteral("s%1").arg(i), 1000 + i * 100); });
  const QString target = dir.filePath("copy/app_database.db");
  sqlite3* live = db.db();
  auto future = QtConcurrent::run([live, target] { return backupDatabase(live, target); });
  int written = 0;
  // The cap ends the loop even if the copy is slow to finish while rows keep coming; result() then
  // waits for it.
  while (!future.isFinished() && written < 2000) {
    db.transaction([&] { fillStore(QStringLiteral("w%1").arg(written), 100000 + written * 100); });
    ++written;
  }
  ASSERT_TRUE(future.result());
  EXPECT_GT(written, 0);
  AppDatabase copy;
  ASSERT_TRUE(copy.openWithoutSchema(target).isSuccess());
  EXPECT_EQ(copy.selectOne("PRAGMA integrity_check")->value("integrity_check").toString(), "ok");
  // A lower bound, because the 200 stores were committed before the copy began, while those
  // written during it may or may not be included.
  EXPECT_GE(copy.selectOne("SELECT COUNT(*) AS c FROM \"User\"")->value("c").toLongLong(), 200);
}

}  // namespace
}  // namespace pos::test
