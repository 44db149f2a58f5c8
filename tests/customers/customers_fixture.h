/*
 * Wires the customer repositories and notifiers over the store database, so that a test can drive
 * them and then check the rows with SQL. Writes pass through a gate that carries the offline
 * queue, the clock and the network answer. Tests steer a case by flipping `online`, `signedIn` and
 * `manager`, which the callbacks read through `this` at each call, so a flip takes effect after
 * construction too. Members are built in declaration order, and that order matters.
 */
#pragma once
// A fresh store database with the customer repositories and holders over it.
// The cloud is the in-process engine behind one offline queue; `online` is
// the network monitor's answer.

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>

#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "customers/customer_account_notifier.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/row_keys.h"
#include "support/temp_store.h"

namespace pos::test {

class CustomersFixture : public TempStoreTest {
 protected:
  static inline const QString kOwner = QStringLiteral("store-1");

  void SetUp() override {
    syncedClock->setCloudModeActive(false);
    setHostLogContext(db, std::nullopt);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store that
    // did not open.
    ASSERT_TRUE(openStore());
  }
  void TearDown() override {
    syncedClock->setCloudModeActive(false);
    setHostLogContext(db, std::nullopt);
  }

  CloudGate gate() {
    CloudGate g;
    g.isConnected = [this] { return online; };
    g.mirrorLive = [] { return false; };
    g.queue = &queue;
    g.clock = syncedClock;
    return g;
  }
  CustomerSession session() {
    CustomerSession s;
    s.storeAccountId = [this] { return signedIn ? std::optional<QString>(kOwner) : std::nullopt; };
    // With `manager` false only manageCustomers is refused; every other permission is still
    // granted.
    s.hasPermission = [this](LocalPermission p) { return p != LocalPermission::manageCustomers || manager; };
    return s;
  }

  qint64 addCustomer(const QString& name, std::optional<QString> phone = std::nullopt,
                     std::optional<QString> email = std::nullopt) {
    Customer c;
    c.createdById = kOwner;
    c.name = name;
    c.phone = phone;
    c.email = email;
    const auto r = customers.createCustomer(c);
    // Not fatal: after a failed create the test goes on with id 0.
    EXPECT_TRUE(r.isSuccess());
    return r.valueOr(0);
  }
  qint64 count(const QString& sql, const QVariantList& args = {}) {
    // Takes the first column whatever its name, and dereferences the row unchecked, so the SQL
    // must yield one, as COUNT(*) does.
    return db.selectOne(sql, args)->begin()->second.toLongLong();
  }

  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  bool online = false;
  bool signedIn = true;
  bool manager = true;
  // Must stay above `customers` and `accounts`: gate() copies this pointer while they are being
  // constructed.
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource queueTable{db};
  QueuedActionRepositoryImpl queue{queueTable, store, [this] { return online; }, syncedClock};
  CustomerRepositoryImpl customers{db, gate()};
  CustomerAccountRepositoryImpl accounts{db, gate(), [] {
                                           ActorStamp a;
                                           a.userName = QStringLiteral("Amine");
                                           a.deviceName = QStringLiteral("PC-1");
                                           return std::optional<ActorStamp>(a);
                                         }};
  UpdateCustomerBalanceAfterSale afterSale{accounts};
  CustomersNotifier list{customers, accounts, session()};
  CustomerAccountNotifier account{accounts, session()};
};

}  // namespace pos::test
