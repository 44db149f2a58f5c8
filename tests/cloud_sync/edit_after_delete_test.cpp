// A customer deleted on another device and edited here before this device
// heard of the deletion: the edit brings the document back in the cloud, and
// this device's mirror keeps the row, whatever it reads of the old deletion.

#include "cloud_sync/sync_fixture.h"

#include "cloud/customer_remote_data_source.h"
#include "customers/customer_repository.h"
#include "sync/cloud/cloud_realtime_mirror.h"

namespace pos::test {
namespace {

class EditAfterDeleteTest : public SyncFixture {
 protected:
  void TearDown() override {
    mirror.stop();
    SyncFixture::TearDown();
  }
  std::string localName(qint64 id) {
    const auto row = db.selectOne(QStringLiteral("SELECT name FROM \"Customer\" WHERE id = ?"), {id});
    return row ? row->value(QStringLiteral("name")).toString().toStdString() : "(no row)";
  }

  CloudGate gate{[this] { return online; }, [] { return true; }, &queue, syncedClock};
  CloudApplyRules rules{db, queueTable, gate, store};
  ManualSyncScheduler scheduler;
  CloudRealtimeMirror mirror{store, prefs, rules, scheduler};
  CustomerRepositoryImpl customers{db, gate};
  // The other device's client of the same cloud.
  InProcessCloudStore elsewhere{server};
};

TEST_F(EditAfterDeleteTest, TheEditedRowStaysWhenTheOlderDeletionIsReadAgain) {
  struct Case {
    const char* name;
    bool editOffline;  // else online, before the deletion was delivered here
  };
  for (const Case& c : {Case{"edited offline, sent after the deletion", true},
                        Case{"edited online before the deletion came", false}}) {
    SCOPED_TRACE(c.name);
    mirror.stop();
    online = true;
    mirror.start(kOwner);
    pumpEvents();
    Customer customer;
    customer.createdById = kOwner;
    customer.name = QStringLiteral("Ana");
    const auto made = customers.createCustomer(customer);
    ASSERT_TRUE(made.isSuccess());
    const qint64 id = made.data();
    ASSERT_TRUE(waitUntil([&] { return cloud(cloud_collection::kCustomer, QString::number(id)).has_value(); }));
    pumpEvents();

    customer = *customers.getCustomerById(id).data();
    customer.name = QStringLiteral("Ana Edited");
    customer.updatedAt = syncedNowText();
    if (c.editOffline) {
      online = false;
      ASSERT_TRUE(customers.updateCustomer(customer).isSuccess());
      ASSERT_TRUE(CustomerRemoteDataSource(elsewhere).remove(id).isSuccess());
      // The deletion comes while the edit waits: passed over.
      pumpEvents(10);
      ASSERT_EQ(localName(id), customer.name.toStdString());
      online = true;
      ASSERT_EQ(replayQueue(queue).sent, 1);
    } else {
      ASSERT_TRUE(CustomerRemoteDataSource(elsewhere).remove(id).isSuccess());
      ASSERT_TRUE(customers.updateCustomer(customer).isSuccess());
      ASSERT_EQ(queueTable.count().data(), 0);
    }
    ASSERT_EQ(cloud(cloud_collection::kCustomer, QString::number(id))->value(QStringLiteral("name")).toString(),
              customer.name);

    pumpEvents(10);
    EXPECT_EQ(localName(id), customer.name.toStdString()) << "after the listeners";
    mirror.catchUp();  // reads again from the cursors, the deletion's among them
    EXPECT_EQ(localName(id), customer.name.toStdString()) << "after a catch-up";
  }
}

}  // namespace
}  // namespace pos::test
