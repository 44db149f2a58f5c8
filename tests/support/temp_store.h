#pragma once
// A fresh store file with the whole schema in a temporary folder of its own,
// gone with it. Suites derive their fixture from TempStoreTest (opened before
// the test's own set-up, or where the set-up calls openStore()); a test that
// needs several installations holds TempStore members.
//
//   class CashFixture : public TempStoreTest {
//     void SetUp() override { ASSERT_TRUE(openStore()); ... }
//   };

#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>

#include "data/db/app_database.h"

namespace pos::test {

struct TempStore {
  QTemporaryDir dir;
  AppDatabase db;

  // Opens <dir>/<file> (the schema made); the failure's text when it does not.
  ::testing::AssertionResult openStore(const QString& file = QStringLiteral("app_database.db"));
  // The same for a constructor: throws std::runtime_error.
  void openStoreOrThrow(const QString& file = QStringLiteral("app_database.db"));
};

class TempStoreTest : public ::testing::Test, public TempStore {
 protected:
  void SetUp() override { ASSERT_TRUE(openStore()); }
};

}  // namespace pos::test
