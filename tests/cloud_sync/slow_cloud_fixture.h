#pragma once
// A till in cloud mode whose cloud is the loopback stand-in behind the REST
// adapter (slow, stalled or refusing at the test's wish), with its queue. At
// the end it checks that no blocking cloud call ran on the till's thread.

#include "cloud/cloud_call.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "cloud_rest/rest_fixture.h"
#include "sales/sales_fixture.h"

namespace pos::test {

class SlowCloudFixture : public SalesFixture {
 protected:
  void SetUp() override {
    gate.isConnected = [] { return true; };
    gate.queue = &queue;
    gate.clock = syncedClock;
    SalesFixture::SetUp();
    syncedClock->setCloudModeActive(true);
  }
  void TearDown() override {
    // As the program's scope does before its stores go: no cloud work (a
    // mirror's lines read, a late retry) outlives the store it reads.
    stopCloudWork();
    EXPECT_EQ(rest::uiThreadCallCount(), uiThreadCallsBefore) << "a blocking cloud call ran on the till's thread";
    syncedClock->setCloudModeActive(false);
    SalesFixture::TearDown();
  }
  static CloudOptions quick(CloudOptions o) {
    o.requestTimeoutMs = 800;
    return o;
  }

  CloudStandIn standIn;
  RestDocumentStore store{quick(standIn.options()), nullptr};
  QueuedActionLocalDataSource queueTable{db};
  QueuedActionRepositoryImpl queue{queueTable, store, [] { return true; }, syncedClock};
  const int uiThreadCallsBefore = rest::uiThreadCallCount();
};

}  // namespace pos::test
