/*
 * Runs the start-up tasks side by side and gathers their outcomes into one result.
 * defaultStartupPlan() supplies the tasks, and runStartup() starts them and returns a StartupRun
 * at once. Each task reports through taskDone(), and the last report leads to complete(), which
 * sets the result and emits finished(). The default tasks work on the calling thread from the
 * event loop, so that loop must be running.
 */
#include "shell/startup/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <cmath>

#include "data/db/app_database.h"
#include "data/db/data_folder.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "shell/app_flags.h"

namespace pos {

const QVector<QPair<QString, QString>>& oldPreferencesLocations() {
  // The earlier maker's folder (named after its web domain) and product folder.
  static const QVector<QPair<QString, QString>> pairs = {{QStringLiteral("com.dornel"), QStringLiteral("Dornel")}};
  return pairs;
}

// Returns true only when a file was copied. An existing target is never overwritten, so this takes
// effect at most until the new file exists, and any exception counts as nothing copied.
bool migratePreferencesFile(const QString& appDataEnv, const QString& supportDir, const QString& fileName) {
  try {
    if (appDataEnv.isEmpty() || supportDir.isEmpty()) return false;
    const QString target = QDir(supportDir).filePath(fileName);
    if (QFileInfo::exists(target)) return false;
    for (const auto& [company, product] : oldPreferencesLocations()) {
      const QString source =
          QDir(appDataEnv).filePath(company + QLatin1Char('/') + product + QLatin1Char('/') + fileName);
      if (!QFileInfo::exists(source)) continue;
      if (!QDir().mkpath(supportDir)) return false;
      return QFile::copy(source, target);
    }
  } catch (...) {
  }
  return false;
}

// A missing or null value means an offset of 0. Otherwise it must be a whole number: 1500 passes,
// while 1500.5 or a text fails. The bound of 9.0e15 stays below 2^53, up to which a double holds
// every integer exactly.
Result<qint64> readServerClockOffset(const PreferencesStore& preferences) {
  const std::optional<QJsonValue> value = preferences.value(QStringLiteral("sync.serverClockOffsetMs"));
  if (!value || value->isNull()) return Success<qint64>(0);
  const double d = value->toDouble(std::nan(""));
  if (!value->isDouble() || std::floor(d) != d || std::abs(d) > 9.0e15) {
    return Failure(QStringLiteral("The preference sync.serverClockOffsetMs is not an integer"));
  }
  return Success<qint64>(value->toInteger());
}

// On failure the clock keeps the offset it had.
Result<Unit> loadServerClockOffset(const PreferencesStore& preferences, SyncedClock& clock) {
  const Result<qint64> offset = readServerClockOffset(preferences);
  if (offset.isFailure()) return Failure(offset.error());
  clock.setServerClockOffsetMs(offset.data());
  return Success();
}

void readAppVersion() {
  const QString version = QCoreApplication::applicationVersion();
  if (!version.isEmpty()) setAppVersionText(version);
}

// The zero timer runs the step on a later turn of the event loop, so the caller can connect to
// finished() first. An exception becomes a failure; done() stands outside the try block so that
// its own exceptions do not cause a second report.
StartupTask deferredTask(std::function<Result<Unit>()> step) {
  return [step](std::function<void(Result<Unit>)> done) {
    QTimer::singleShot(0, [step, done] {
      Result<Unit> result = Success();
      try {
        result = step();
      } catch (...) {
        result = Failure(Error::fromCurrentException());
      }
      done(result);
    });
  };
}

StartupPlan defaultStartupPlan() {
  StartupPlan plan;
  // The cloud platform's clients live in cloud mode, which builds on the shell:
  // the application entry sets this task (withCloudStartup). Alone it succeeds at once.
  plan.initializeCloud = deferredTask([] { return Success(); });
  plan.database = std::make_shared<AppDatabase>();
  plan.openDatabase = deferredTask([database = plan.database] {
    Result<Unit> opened = database->open();
    if (opened.isSuccess()) productImagesDir();
    return opened;
  });
  // Qt carries the locale data of every language; nothing to load.
  plan.loadDateSymbols = deferredTask([] { return Success(); });
  plan.loadPreferences = [](std::function<void(Result<PreferencesPtr>)> done) {
    QTimer::singleShot(0, [done] {
      const QString path = defaultPreferencesPath();
      const QFileInfo info(path);
      // Must come before the load, which would otherwise miss the settings carried over from the
      // earlier location.
      migratePreferencesFile(qEnvironmentVariable("APPDATA"), info.absolutePath(), info.fileName());
      auto loaded = FilePreferences::load(path);
      if (loaded.isFailure()) {
        done(Result<PreferencesPtr>::failure(loaded.error()));
        return;
      }
      done(Success<PreferencesPtr>(loaded.data()));
    });
  };
  plan.readAppVersion = deferredTask([] {
    readAppVersion();
    return Success();
  });
  return plan;
}

// Keeps the first failure to arrive, yet waits for all tasks. Each one has to report exactly once,
// since every call counts down.
void StartupRun::taskDone(const Result<Unit>& result) {
  if (result.isFailure() && !firstError_) firstError_ = result.error();
  if (--pending_ == 0) complete();
}

void StartupRun::complete() {
  if (firstError_) {
    result_ = Result<PreferencesPtr>::failure(*firstError_);
  } else if (!preferences_) {
    result_ = Result<PreferencesPtr>::failure(QStringLiteral("The preferences store was not loaded"));
  } else if (Result<qint64> offset = readServerClockOffset(*preferences_); offset.isFailure()) {
    result_ = Result<PreferencesPtr>::failure(offset.error());
  } else {
    serverClockOffsetMs_ = offset.data();
    result_ = Success<PreferencesPtr>(preferences_);
  }
  finished_ = true;
  emit finished();
}

StartupRun* runStartup(StartupPlan plan, QObject* parent) {
  auto* run = new StartupRun();
  run->setParent(parent);
  run->database_ = plan.database;
  // If the run is destroyed early, the guard turns null and late reports are dropped.
  QPointer<StartupRun> guard(run);
  auto done = [guard](const Result<Unit>& r) {
    if (guard) guard->taskDone(r);
  };
  auto start = [done](const StartupTask& task) {
    // An empty task counts as done, except for the preferences below, which the result cannot do
    // without.
    if (!task) {
      done(Success());
      return;
    }
    try {
      task(done);
    } catch (...) {
      done(Failure(Error::fromCurrentException()));
    }
  };
  start(plan.initializeCloud);
  start(plan.openDatabase);
  start(plan.loadDateSymbols);
  start([task = plan.loadPreferences, guard](std::function<void(Result<Unit>)> finish) {
    if (!task) {
      finish(Failure(QStringLiteral("No preferences store")));
      return;
    }
    task([guard, finish](Result<PreferencesPtr> loaded) {
      if (loaded.isFailure()) {
        finish(Failure(loaded.error()));
        return;
      }
      // Stored before finish(), because that call may be the last report and complete() reads the
      // preferences.
      if (guard) guard->preferences_ = loaded.data();
      finish(Success());
    });
  });
  start(plan.readAppVersion);
  return run;
}

}  // namespace pos
