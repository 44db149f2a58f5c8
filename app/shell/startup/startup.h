#pragma once
// The start-up work: five tasks started together on the event loop (cloud
// platform, database then product-images folder, date data, preferences file
// migration then load, application version), all awaited; then the server
// clock offset. The result is the loaded preferences store, or the error of
// the task that failed first in time (reported only after all have ended).
// UI thread only.

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include "data/result.h"

namespace pos {

class AppDatabase;
class AppScope;
class PreferencesStore;
class SyncedClock;

using PreferencesPtr = std::shared_ptr<PreferencesStore>;
// An asynchronous task: calls done exactly once, on the UI thread.
using StartupTask = std::function<void(std::function<void(Result<Unit>)> done)>;
using PreferencesTask = std::function<void(std::function<void(Result<PreferencesPtr>)> done)>;

struct StartupPlan {
  StartupTask initializeCloud;
  // Opens `database`, the store connection the application's scope is given
  // (null: the scope has one of its own, not open).
  StartupTask openDatabase;
  std::shared_ptr<AppDatabase> database;
  StartupTask loadDateSymbols;
  PreferencesTask loadPreferences;
  StartupTask readAppVersion;
  // Starts the session once the scope exists (the users wiring's controller);
  // without one the session opens signed out.
  std::function<void(AppScope&)> startSession;
};

// The production tasks: cloud initialisation (set by the application entry
// from cloud mode: options, default app, REST clients), a new store
// connection opened on the data folder's file with its images folder, the preferences migrated from the earlier
// releases' folder and loaded from defaultPreferencesPath(), the version.
StartupPlan defaultStartupPlan();
// Wraps a synchronous step as a task that runs on the next event-loop turn.
StartupTask deferredTask(std::function<Result<Unit>()> step);

class StartupRun : public QObject {
  Q_OBJECT
 public:
  bool isFinished() const { return finished_; }
  // Valid once finished.
  const Result<PreferencesPtr>& result() const { return result_; }
  // The stored server clock offset, read with the preferences (0 when none);
  // the scope's clock starts with it.
  qint64 serverClockOffsetMs() const { return serverClockOffsetMs_; }
  // The plan's store connection, for the scope.
  std::shared_ptr<AppDatabase> database() const { return database_; }

 signals:
  void finished();

 private:
  friend StartupRun* runStartup(StartupPlan plan, QObject* parent);
  void taskDone(const Result<Unit>& result);
  void complete();

  int pending_ = 5;
  std::optional<Error> firstError_;
  PreferencesPtr preferences_;
  std::shared_ptr<AppDatabase> database_;
  bool finished_ = false;
  qint64 serverClockOffsetMs_ = 0;
  Result<PreferencesPtr> result_ = Result<PreferencesPtr>::failure(QStringLiteral("pending"));
};

// Starts the work without waiting; the run reports finished() once.
StartupRun* runStartup(StartupPlan plan, QObject* parent = nullptr);

// Copies the preferences file of the earlier releases into supportDir when
// the file is missing there. Never fails; returns whether it copied.
bool migratePreferencesFile(const QString& appDataEnv, const QString& supportDir, const QString& fileName);
// (company folder, product folder) pairs under APPDATA where earlier
// releases kept their preferences.
const QVector<QPair<QString, QString>>& oldPreferencesLocations();
// "sync.serverClockOffsetMs": absent -> 0, not an integer -> failure.
Result<qint64> readServerClockOffset(const PreferencesStore& preferences);
// The same into the clock's offset (left as it was on failure).
Result<Unit> loadServerClockOffset(const PreferencesStore& preferences, SyncedClock& clock);
// The application's version into appVersionText; never fails.
void readAppVersion();

}  // namespace pos
