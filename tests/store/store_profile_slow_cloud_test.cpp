// The account and store page against a slow or failing cloud behind the REST
// adapter: the form shows the profile this device holds at once, the cloud's
// copy is read on a worker and taken later (the newer one wins), the form the
// owner is typing in is never overwritten, and no blocking call runs on the
// till's thread.

#include <QTimer>

#include "cloud/cloud_refresh.h"
#include "cloud/sync/cloud_user_profile_remote.h"
#include "cloud/user_remote_repository.h"
#include "cloud_sync/slow_cloud_fixture.h"
#include "store/store_profile_refresh.h"
#include "store/store_settings_controller.h"
#include "users/store_profile_repository.h"

namespace pos::test {
namespace {

const QString kLocalAt = QStringLiteral("2026-12-17T09:00:00.000");
const QString kEarlier = QStringLiteral("2026-12-16T09:00:00.000");
const QString kLater = QStringLiteral("2026-12-18T09:00:00.000");

struct ProfileCase {
  const char* what;
  std::optional<QString> cloudAt;  // none: the cloud has no profile
  bool cloudFails = false;
  bool ownerTypes = false;
  // Expected afterwards:
  QString form;        // the store name the form shows
  QString localRow;    // the store name of the local row
  QString cloudCopy;   // the store name of the cloud's copy (empty: none)
  bool reloaded = false;
};

class StoreProfileSlowCloud : public SlowCloudFixture {
 protected:
  void SetUp() override {
    SlowCloudFixture::SetUp();
    db.run(QStringLiteral("UPDATE \"User\" SET storeName = ?, updatedAt = ? WHERE id = ?"),
           {QStringLiteral("Here"), kLocalAt, kStore});
  }
  std::optional<UserModel> cloudProfile() {
    rest::UiThreadCallsAllowed direct;  // the test reads the cloud in place
    const auto got = CloudUserRemoteRepository(store).fetch(kStore);
    return got.isSuccess() ? got.data() : std::nullopt;
  }
  QString localStoreName() {
    const auto row = db.selectOne(QStringLiteral("SELECT storeName FROM \"User\" WHERE id = ?"), {kStore});
    return row ? row->value(QStringLiteral("storeName")).toString() : QString();
  }
  StoreSettingsDeps deps(const std::shared_ptr<CloudRefresh>& refresh) {
    StoreSettingsDeps d;
    d.session = [] {
      SessionState s;
      s.mode = AppMode::cloud;
      s.user = User{};
      s.user->id = kStore;
      return s;
    };
    d.getProfile = [this](const QString& id) { return profiles->getLocalProfile(id); };
    d.refreshProfile = makeStoreProfileRefresh([this] { return profiles; }, refresh);
    return d;
  }

  std::shared_ptr<UserRepository> profiles = std::make_shared<UserRepository>(
      db, std::make_shared<CloudUserProfileRemote>([this]() -> CloudDocumentStore* { return &store; }),
      [] { return true; });
};

TEST_F(StoreProfileSlowCloud, ThePageShowsTheLocalProfileAtOnceAndTheNewerOneLater) {
  const QList<ProfileCase> cases{
      {"the cloud's copy is newer", kLater, false, false, "Cloud", "Cloud", "Cloud", true},
      {"this device's row is newer: the cloud takes it on a worker", kEarlier, false, false, "Here", "Here", "Here",
       false},
      {"the cloud has none: it takes this device's", std::nullopt, false, false, "Here", "Here", "Here", false},
      {"the cloud fails: nothing changes", kLater, true, false, "Here", "Here", "Cloud", false},
      {"the owner types meanwhile: the form keeps the typing", kLater, false, true, "Typed", "Cloud", "Cloud", false},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.what);
    db.run(QStringLiteral("UPDATE \"User\" SET storeName = ?, updatedAt = ? WHERE id = ?"),
           {QStringLiteral("Here"), kLocalAt, kStore});
    {
      rest::UiThreadCallsAllowed direct;  // the test fills the cloud in place
      CloudUserRemoteRepository cloud(store);
      ASSERT_TRUE(cloud.remove(kStore).isSuccess());
      if (c.cloudAt) {
        UserModel m;
        m.id = kStore;
        m.name = QStringLiteral("Owner");
        m.storeName = QStringLiteral("Cloud");
        m.createdAt = kEarlier;
        m.updatedAt = *c.cloudAt;
        ASSERT_TRUE(cloud.set(m).isSuccess());
      }
    }
    auto refresh = std::make_shared<CloudRefresh>();
    StoreSettingsController controller(deps(refresh));
    int reloads = 0;
    QObject::connect(&controller, &StoreSettingsController::reloaded, [&] { ++reloads; });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);

    if (c.cloudFails)
      standIn.failNext(500, 5, QStringLiteral("/documents/User"));
    else
      standIn.delayNext(300, 1, QStringLiteral("/documents/User"));
    QElapsedTimer answered;
    answered.start();
    controller.load();
    EXPECT_LT(answered.elapsed(), 250) << "the page did not wait for the cloud";
    EXPECT_EQ(controller.state().field(StoreField::storeName), QStringLiteral("Here"));
    if (c.ownerTypes) controller.setField(StoreField::storeName, QStringLiteral("Typed"));

    ASSERT_TRUE(waitFor([&] { return refresh->finished() > 0; }, 8000));
    standIn.clearSwitches();
    // Only a late cloud keeps the read out long enough for a tick; a refusal may come back within one.
    if (!c.cloudFails) {
      EXPECT_GT(ticks, 0) << "the till's loop turned while the cloud answered";
    }
    EXPECT_EQ(reloads, c.reloaded ? 1 : 0);
    EXPECT_EQ(controller.state().field(StoreField::storeName), c.form);
    EXPECT_EQ(localStoreName(), c.localRow);
    const auto cloud = cloudProfile();
    EXPECT_EQ(cloud ? cloud->storeName.value_or(QString()) : QString(), c.cloudCopy);
  }
}

}  // namespace
}  // namespace pos::test
