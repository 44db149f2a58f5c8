#pragma once
// What the interop and request-schema tests share: the official client's
// installation and runs, one device of the program against the stand-in,
// and the description checker's verdict over recorded requests.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "cloud/rest/rest_cloud_auth.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/sync/cloud_pulls.h"
#include "cloud/sync/cloud_realtime_mirror.h"
#include "cloud_rest/interop/request_schema.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "cloud_sync/sync_fixture.h"
#include "customers/customer_repository.h"
#include "data/platform/secrets_store.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos::test {

// One account for both sides: the device and the official client sign in with it and so act as the
// same owner.
inline const QString kEmail = QStringLiteral("owner@shop.dz");
inline const QString kPassword = QStringLiteral("secret-pass");

// Empty when the variable is not set; install() takes that as a reason to skip.
inline QString sourceDir() { return qEnvironmentVariable("VYK_SOURCE_DIR"); }
inline QString interopSourceDir() { return sourceDir() + QStringLiteral("/tests/cloud_rest/interop"); }

inline RequestSchema publishedDescription() {
  return RequestSchema::fromFolder(interopSourceDir() + QStringLiteral("/discovery"));
}

// The official client, installed by the project's script into the build.
struct OfficialClient {
  QString node;
  QString dir;
  QString skipReason;  // set when it cannot run here

  // Checks the cheap conditions first and runs the install script last. What cannot work on this
  // machine only sets skipReason; a script that breaks also records a test failure.
  static OfficialClient install() {
    OfficialClient c;
    c.dir = qEnvironmentVariable("VYK_INTEROP_DIR");
    c.node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (c.node.isEmpty() || c.dir.isEmpty() || sourceDir().isEmpty()) {
      c.skipReason = QStringLiteral(
          "node is not installed (scripts/deps.sh installs nodejs), or the test runs "
          "outside ctest (VYK_INTEROP_DIR, VYK_SOURCE_DIR)");
      return c;
    }
    QProcess version;
    version.start(c.node, {QStringLiteral("--version")});
    version.waitForFinished(30000);
    // Node prints a text like "v18.19.0": mid(1) drops the "v" and the first section is 18. If
    // node did not start or printed something else, toInt() gives 0 and the run is skipped as too
    // old.
    const int major =
        QString::fromLatin1(version.readAllStandardOutput()).mid(1).section(QLatin1Char('.'), 0, 0).toInt();
    if (major < 18) {
      c.skipReason = QStringLiteral("node %1 is older than the client's 18").arg(major);
      return c;
    }
    QProcess script;
    // Both output streams in one, so the message below shows errors in their place among the rest.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/scripts/interop_deps.sh"), c.dir});
    if (!script.waitForFinished(600000)) script.kill();
    const QString said = QString::fromUtf8(script.readAll()).trimmed();
    // Exit code 77 is how the script says that it cannot install here; its output becomes the
    // reason and no failure is recorded.
    if (script.exitStatus() == QProcess::NormalExit && script.exitCode() == 77) {
      c.skipReason = said;
    } else if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
      ADD_FAILURE() << "scripts/interop_deps.sh failed: " << said.toStdString();
      c.skipReason = QStringLiteral("the install failed");
    }
    return c;
  }

  // One phase of official_client.mjs; the JSON line it printed.
  QJsonObject run(const QJsonObject& job) const {
    // Removed with its content when run() returns, so it must live until the process has ended.
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("job.json"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(job).toJson());
    // Closing writes out the buffered text; node must not start before the job file is complete.
    file.close();
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(node, {QDir(dir).filePath(QStringLiteral("official_client.mjs")), path});
    if (!p.waitForFinished(120000)) {
      p.kill();
      ADD_FAILURE() << "the official client did not finish";
      return {};
    }
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // Just the last line counts, so earlier output of the script does no harm. split() gives at
    // least one element even for empty output, and text that is no JSON object becomes an empty
    // object, which the next check reports with the exit code and both streams.
    const QJsonObject result = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    EXPECT_FALSE(result.isEmpty()) << "exit " << p.exitCode() << ": " << out.toStdString() << err.toStdString();
    return result;
  }
};

// One device of the store: the program's cloud pieces over the REST adapter.
struct Device {
  explicit Device(CloudStandIn& standIn)
      : auth(std::make_shared<RestCloudAuth>(standIn.options(), std::make_shared<InMemorySecrets>())),
        store(standIn.options(), auth) {
    EXPECT_TRUE(dir.isValid());
    EXPECT_TRUE(db.openAt(dir.filePath(QStringLiteral("device.db"))).isSuccess());
    syncedClock->setCloudModeActive(true);
    // The queue is built before the mirror, so the mirror's flags can be handed to it only here,
    // once both exist.
    queue.transactions().setRealtimeFlags(mirror.flags());
  }
  // Stops the mirror while the store, rules and scheduler it was given still exist.
  ~Device() { mirror.stop(); }

  // Names cannot be bound as SQL values, so table and column go into the text, quoted because
  // "Transaction" is also a keyword; only the id is bound. Gives nothing when no row matches.
  std::optional<RowMap> row(const QString& table, const QString& key, const QVariant& id) {
    return db.selectOne(QStringLiteral("SELECT * FROM \"%1\" WHERE \"%2\" = ?").arg(table, key), {id});
  }

  // The order of these members matters: they are built from top to bottom out of the ones above,
  // and destroyed in reverse, so the folder goes after the database file in it.
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<RestCloudAuth> auth;
  RestDocumentStore store;
  // Read through lambdas at the time of each call, so a test can change it while the device runs.
  bool online = true;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [this] { return online; }, syncedClock};
  // The second lambda reads `mirror`, which is declared further down, so it may only be called
  // once the device is fully built.
  CloudGate gate{[this] { return online; }, [this] { return mirror.isLive(); }, &queue, syncedClock};
  CloudApplyRules rules{db, table, gate, store};
  ManualSyncScheduler scheduler;
  InMemoryPreferences prefs;
  CloudRealtimeMirror mirror{store, prefs, rules, scheduler};
  std::shared_ptr<ProductLocalDataSource> productLocal = std::make_shared<ProductLocalDataSource>(db);
  ProductRepositoryImpl products{gate, productLocal};
  std::shared_ptr<TransactionLocalDataSource> saleLocal = std::make_shared<TransactionLocalDataSource>(db);
  std::shared_ptr<TransactionRepositoryImpl> sales = std::make_shared<TransactionRepositoryImpl>(gate, saleLocal);
  CustomerRepositoryImpl customers{db, gate};
};

// Every recorded request from `from` on, against the description: the
// faults, one line each ("METHOD path: fault"), and the methods met.
struct SchemaReport {
  QStringList faults;
  QStringList methods;
  // Requests the description has no method for; they are kept apart from the faults, and the
  // caller decides what they mean.
  QStringList undescribed;
};
inline SchemaReport checkRecorded(const CloudStandIn& standIn, const RequestSchema& schema, int from = 0) {
  SchemaReport report;
  const QStringList lines = standIn.requests();
  const QList<QByteArray> bodies = standIn.bodies();
  for (qsizetype i = from; i < lines.size(); ++i) {
    // A line is "METHOD target". From "GET /a/b?x=1" the method is GET, the check gets "/a/b?x=1",
    // and the report shows "GET /a/b" without the query.
    const QByteArray method = lines[i].section(QLatin1Char(' '), 0, 0).toUtf8();
    const QString target = lines[i].section(QLatin1Char(' '), 1);
    // Bodies pair with request lines by index; value() gives an empty body where the list has
    // none.
    const auto verdict = schema.check(method, target, bodies.value(i));
    const QString request = QString::fromUtf8(method) + QLatin1Char(' ') + target.section(QLatin1Char('?'), 0, 0);
    if (!verdict.described) {
      report.undescribed << request;
      continue;
    }
    if (!report.methods.contains(verdict.methodId)) report.methods << verdict.methodId;
    for (const QString& f : verdict.faults) report.faults << request + QStringLiteral(": ") + f;
  }
  return report;
}

}  // namespace pos::test
