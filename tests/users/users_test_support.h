/*
 * Rebuilds the storage and repositories for each test and wires them together, so a test and the
 * code it exercises read and write the same data.
 */
#pragma once
// Fixtures of the users suite: a fresh store database, in-memory preferences
// and secrets, the repositories over them, and a wait for futures that keeps
// the event loop turning (continuations run on it).

#include <gtest/gtest.h>
#include <QFuture>
#include <QTest>
#include <memory>

#include "data/db/app_database.h"
#include "data/db_test_support.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "data/row_keys.h"
#include "data/synced_clock.h"
#include "users/local_user_repository.h"
#include "users/owner_permit.h"
#include "users/session_store.h"
#include "users/store_profile_repository.h"

namespace pos::test {

// Allows 60000 ms, one minute, before the wait is reported as a failure.
template <typename T>
T await(QFuture<T> future) {
  const bool done = QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
  EXPECT_TRUE(done) << "future did not finish";
  return future.result();
}

inline std::string text(const Error& e) { return (e.toString() + QLatin1Char(' ') + e.message).toStdString(); }

class UsersFixture : public ::testing::Test {
 protected:
  // The order follows the dependencies: the session store needs the preferences, and the user
  // repository needs both the database and that store.
  void SetUp() override {
    db = file.open();
    prefs = std::make_shared<InMemoryPreferences>();
    secrets = std::make_shared<InMemorySecrets>();
    store = std::make_shared<SessionStore>(prefs);
    users = std::make_shared<LocalUserRepository>(*db, store);
    profiles = std::make_shared<UserRepository>(*db);
    permits = std::make_shared<OwnerPermitStore>(secrets);
  }

  // Uses EXPECT because ASSERT cannot return a value; on failure the caller gets a default
  // LocalUser.
  LocalUser makeUser(const QString& storeId, const QString& username, const QString& password,
                     LocalUserRole role = LocalUserRole::cashier, const QString& display = {}) {
    auto r = await(users->createUser(display, password, role, storeId, username));
    EXPECT_TRUE(r.isSuccess()) << (r.isSuccess() ? "" : text(r.error()));
    return r.isSuccess() ? r.data() : LocalUser{};
  }

  // Reads a single column, so the query should select just one. No row gives -1, which stays
  // distinct from a count of 0.
  qint64 count(const QString& sql, const QVariantList& args = {}) {
    auto row = db->selectOne(sql, args);
    return row ? readInt(row->value(row->keys().first())) : -1;
  }

  // Members are destroyed in reverse order: the repositories go before the database they refer to,
  // and the database before its file.
  DbFile file;
  std::unique_ptr<AppDatabase> db;
  std::shared_ptr<InMemoryPreferences> prefs;
  std::shared_ptr<InMemorySecrets> secrets;
  std::shared_ptr<SessionStore> store;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();  // the scope's cloud mode
  std::shared_ptr<LocalUserRepository> users;
  std::shared_ptr<UserRepository> profiles;
  std::shared_ptr<OwnerPermitStore> permits;
};

}  // namespace pos::test
