/*
 * Gives each test an in-process cloud and a new database file in a temporary folder, joined by a
 * queue that takes its connection state from a plain flag. Cloud documents are planted and read
 * straight on the server, past the queue, while the local side is checked by counting rows. The
 * helpers turn Qt's event loop by hand, because a test body does not run inside one.
 */
#pragma once
// A store in the in-process cloud and a fresh local database, for the sync.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"

namespace pos::test {

inline void pumpEvents(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The predicate is asked once more after the loop, so a condition met in the last round still
// counts, and it must bear being run again.
template <typename Pred>
bool waitUntil(Pred done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Everything logged while it lives.
class LogLines {
 public:
  LogLines() {
    setLogSink([this](LogLevel, const QString& line) { lines_ << line; });
  }
  // The sink holds this object's address, so it is taken out before lines_ goes.
  ~LogLines() { setLogSink({}); }
  bool contains(const QString& part) const {
    for (const QString& l : lines_)
      if (l.contains(part)) return true;
    return false;
  }
  QStringList lines_;
};

class SyncFixture : public ::testing::Test {
 protected:
  static inline const QString kOwner = QStringLiteral("store-A");

  void SetUp() override {
    syncedClock->setCloudModeActive(true);
    ASSERT_TRUE(dir.isValid());
    const auto opened = db.openAt(dir.filePath(QStringLiteral("app_database.db")));
    ASSERT_TRUE(opened.isSuccess()) << opened.error().toString().toStdString();
  }

  void put(const QString& collection, const QString& id, RowMap data, bool stamp = true) {
    if (stamp) data = withSyncedAt(data);
    server->putDocument(documentRef(collection, id), data);
  }
  std::optional<RowMap> cloud(const QString& collection, const QString& id) {
    return server->document(documentRef(collection, id));
  }
  qint64 count(const QString& table) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(table))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  InMemoryPreferences prefs;
  bool online = true;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource queueTable{db};
  // The lambda reads online at each call, so a test can flip the flag midway.
  QueuedActionRepositoryImpl queue{queueTable, store, [this] { return online; }, syncedClock};
};

}  // namespace pos::test
