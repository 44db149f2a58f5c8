// The ID token's refresh (the secure token service's v1/token): a token
// past its lifetime is refreshed once before the call that meets it, which
// then goes out once; one refused by the service is refreshed once and the
// call sent again; calls that meet the same token at once share one refresh.

#include "cloud_rest/rest_fixture.h"

#include <QThread>
#include <QUrlQuery>
#include <atomic>
#include <vector>

#include "cloud/cloud_layout.h"
#include "data/platform/clock.h"

namespace pos::test {
namespace {

class TokenRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(auth->createAccount("owner@shop.dz", "secret-pass").isSuccess());
    ASSERT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "secret-pass").isSuccess());
  }
  // A product the signed-in user owns, as the project's rule asks.
  RowMap owned(RowMap fields) const {
    fields.insert(kCreatedByIdField, auth->currentUser()->uid);
    return fields;
  }
  // Time passes for the service and for the program alike.
  void pass(qint64 seconds) {
    standIn.passTime(seconds);
    clock->advanceMillis(seconds * 1000);
  }
  int refreshes() const { return standIn.requestCount("/v1/token"); }

  CloudStandIn standIn;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(1717236000000000);
  std::shared_ptr<RestCloudAuth> auth =
      std::make_shared<RestCloudAuth>(standIn.options(), std::make_shared<InMemorySecrets>(), clock);
  RestDocumentStore store{standIn.options(), auth};
};

TEST_F(TokenRefresh, ATokenPastItsLifetimeIsRefreshedOnceAndTheCallGoesOutOnce) {
  const DocumentRef p = documentRef("Product", 1);
  ASSERT_TRUE(store.set(p, owned({{"stock", 1}})).isSuccess());
  struct Case {
    const char* what;
    qint64 seconds;
    int refreshes;
  };
  const Case cases[] = {
      {"well inside its hour", 1800, 0},
      {"its hour gone", 1800, 1},
      {"a minute from its end", 3600 - 30, 1},
      {"long gone", 5 * 3600, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pass(c.seconds);
    const int refreshed = refreshes(), commits = standIn.requestCount(":commit"),
              applied = standIn.server().commitCount();
    const auto r = store.set(p, owned({{"stock", c.seconds}}));
    ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    EXPECT_EQ(refreshes() - refreshed, c.refreshes);
    EXPECT_EQ(standIn.requestCount(":commit") - commits, 1) << "sent once, never refused";
    EXPECT_EQ(standIn.server().commitCount() - applied, 1);
    EXPECT_EQ(standIn.server().document(p)->value("stock").toLongLong(), c.seconds);
  }
  // The refresh is the service's own form: grant type and refresh token, form-encoded.
  const QStringList requests = standIn.requests();
  const QList<QByteArray> bodies = standIn.bodies();
  for (qsizetype i = 0; i < requests.size(); ++i) {
    if (!requests[i].contains("/v1/token")) continue;
    const QUrlQuery form(QString::fromUtf8(bodies[i]));
    EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
    EXPECT_TRUE(form.queryItemValue("refresh_token").startsWith("refresh-"));
  }
}

// Refused before its time (the service revoked it, or this computer's clock
// is wrong): refreshed once, the refused write sent again and made once.
TEST_F(TokenRefresh, ATokenTheServiceRefusesIsRefreshedOnceAndTheWriteMadeOnce) {
  const DocumentRef p = documentRef("Product", 1);
  ASSERT_TRUE(store.set(p, owned({{"stock", 1}})).isSuccess());
  standIn.expireIdTokens();
  const int refreshed = refreshes(), applied = standIn.server().commitCount();
  ASSERT_TRUE(store.update(p, {{"stock", incrementValue(4)}}).isSuccess());
  EXPECT_EQ(refreshes() - refreshed, 1);
  EXPECT_EQ(standIn.server().commitCount() - applied, 1);
  EXPECT_EQ(standIn.server().document(p)->value("stock").toLongLong(), 5) << "the increment made once";
}

TEST_F(TokenRefresh, CallsMeetingTheSameOldTokenAtOnceShareOneRefresh) {
  const DocumentRef p = documentRef("Product", 1);
  ASSERT_TRUE(store.set(p, owned({{"stock", 0}})).isSuccess());
  struct Case {
    const char* what;
    std::function<void()> age;
  };
  const Case cases[] = {
      {"past its lifetime", [&] { pass(3600); }},
      {"refused by the service", [&] { standIn.expireIdTokens(); }},
  };
  qint64 made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.age();
    const int refreshed = refreshes();
    std::atomic<int> failed = 0;
    std::vector<std::unique_ptr<QThread>> callers;
    for (int i = 0; i < 4; ++i)
      callers.emplace_back(QThread::create([&] {
        if (store.update(p, {{"stock", incrementValue(1)}}).isFailure()) ++failed;
      }));
    for (auto& t : callers) t->start();
    for (auto& t : callers) t->wait();
    made += 4;
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(refreshes() - refreshed, 1);
    EXPECT_EQ(standIn.server().document(p)->value("stock").toLongLong(), made);
  }
}

}  // namespace
}  // namespace pos::test
