// Owner permits: the device's request through the session's routine, the
// host's password check and its five-try limit per device, and the test of a
// pushed permit after the owner changed.

#include "pairing_fixture.h"

#include "lan/lan_device_clients.h"
#include "users/local_user_error.h"
#include "users/owner_permit.h"
#include "users/service_errors.h"

namespace pos::test {
namespace {

const QString kPassword = QStringLiteral("Right-pass1");

// A running host with two owners, plus any linked devices. A linked device has two entries under
// one id: its Installation, whose permits store receives what is granted, and the client that
// talks to the host. Call linkDevice before request or permitOf; both follow the map entries
// without looking whether they are null.
class OwnerPermitTest : public PairingFixture {
 protected:
  void SetUp() override {
    PairingFixture::SetUp();
    startRealHost();
    owner = createOwner(QStringLiteral("boss"));
    // A second owner, so the first may be disabled or deleted.
    createOwner(QStringLiteral("partner"));
  }
  // Gives an empty id when creation fails: the EXPECT marks the test failed but lets it run on.
  // The error is read just for a failed result, since gtest evaluates the streamed text only then.
  QString createOwner(const QString& username) {
    auto made =
        await(hostUsers->createUser(QStringLiteral("The Boss"), kPassword, LocalUserRole::owner, kStore, username));
    EXPECT_TRUE(made.isSuccess()) << made.error().toString().toStdString() << " " << made.error().message.toStdString();
    return made.isSuccess() ? made.data().id : QString();
  }
  // A device of the store with its own installation side on the device.
  void linkDevice(const QString& id) {
    // One token goes both into the host's record of the device and into the device's saved link,
    // so the two sides describe the same pairing.
    const QString token = id + QStringLiteral("-token");
    addDevice(id, token, kStore);
    auto& side = devices[id];
    side = std::make_unique<Installation>();
    // A failed ASSERT leaves this helper alone, not the calling test; the device would then have
    // no client.
    ASSERT_TRUE(side->records
                    ->saveLink(HostLink{QStringLiteral("127.0.0.1"), port, token, kStore, std::nullopt, std::nullopt,
                                        suiteIdentity().fingerprint()})
                    .isSuccess());
    clients[id] = std::make_shared<LanOwnerPermitClient>();
    clients[id]->attach(side->records, api.get());
  }
  // An empty result is success, so EXPECT_FALSE(request(...)) means the permit was granted. An
  // empty user stands for the first owner, "boss".
  std::optional<Error> request(const QString& id, const QString& password, const QString& user = {}) {
    return await(
        requestOwnerPermit(clients[id].get(), devices[id]->permits, kStore, user.isEmpty() ? owner : user, password));
  }
  std::optional<QString> permitOf(const QString& id) { return devices[id]->permits->ownerPermit(kStore); }
  // Reads the host's records anew on each call, so the caller carries the permit hash and owner as
  // they are now. An unknown id gives an empty caller.
  LanCaller callerOf(const QString& id) {
    for (const PairedDevice& d : hostSide.records->loadPairedDevices())
      if (d.deviceId == id) return LanCaller{d, kStore};
    return {};
  }
  qint64 events(const QString& action) {
    return count(hostSide.db, QStringLiteral("DeviceLog"), QStringLiteral("action = '") + action + QLatin1Char('\''));
  }

  QString owner;
  std::map<QString, std::unique_ptr<Installation>> devices;
  // Declared after devices and so destroyed before it: a client goes before the Installation whose
  // records it was attached to.
  std::map<QString, std::shared_ptr<LanOwnerPermitClient>> clients;
};

TEST(OwnerPermitRefusal, EveryLanFailureReadsAsTheRefusalThePermitShows) {
  const std::pair<std::optional<LanError>, PermitRefusal> cases[] = {
      {LanError::invalidPassword, PermitRefusal::wrongPassword},
      {LanError::tooManyAttempts, PermitRefusal::locked},
      {LanError::unauthorized, PermitRefusal::unauthorized},
      {LanError::untrustedHost, PermitRefusal::untrustedHost},
      {LanError::storeDeleted, PermitRefusal::storeDeleted},
      {LanError::unreachable, PermitRefusal::other},
      {LanError::badResponse, PermitRefusal::other},
      {LanError::busy, PermitRefusal::other},
      {LanError::notHosting, PermitRefusal::other},
      {LanError::differentStore, PermitRefusal::other},
      {std::nullopt, PermitRefusal::none},  // not a LAN failure
  };
  for (const auto& [kind, refusal] : cases) {
    // An empty kind stands for an error from outside the LAN code, which must read as no refusal
    // at all.
    const Error error = kind ? lanError(*kind) : Error::fromMessage(QStringLiteral("disk full"));
    SCOPED_TRACE(error.toString().toStdString());
    EXPECT_EQ(permitRefusalOf(error), refusal);
  }
  // The stored and shown texts stay as they were.
  EXPECT_EQ(mapOwnerPermitError(lanError(LanError::tooManyAttempts), PermitRefusal::locked).toString(),
            QStringLiteral("TextKeyException(ownerPermitLocked)"));
  EXPECT_EQ(mapOwnerPermitError(lanError(LanError::busy), PermitRefusal::other).toString(),
            QStringLiteral("TextKeyException(ownerPermitNeedsComputer)"));
}

TEST_F(OwnerPermitTest, FiveWrongPasswordsLockThatDeviceOnly) {
  linkDevice(QStringLiteral("dev-1"));
  linkDevice(QStringLiteral("dev-2"));
  for (int i = 1; i <= 5; ++i) {
    const auto refused = request(QStringLiteral("dev-1"), QStringLiteral("wrong"));
    ASSERT_TRUE(refused) << i;
    EXPECT_TRUE(refused->is(LocalUserError::invalidCredentials)) << refused->toString().toStdString();
  }
  EXPECT_EQ(events(QStringLiteral("ownerPermitRefused")), 5);
  // The right password is sent on the sixth try, so nothing but the lock can explain the refusal.
  const auto locked = request(QStringLiteral("dev-1"), kPassword);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->is(ServiceError::ownerPermitLocked)) << locked->toString().toStdString();
  EXPECT_EQ(events(QStringLiteral("ownerPermitRefused")), 5);  // refused before any password test
  EXPECT_FALSE(permitOf(QStringLiteral("dev-1")));

  // Same owner and same password from the other device: the count belongs to the device, not to
  // the account.
  EXPECT_FALSE(request(QStringLiteral("dev-2"), kPassword));
  ASSERT_TRUE(permitOf(QStringLiteral("dev-2")));
  EXPECT_EQ(permitOf(QStringLiteral("dev-2"))->size(), 64);
  const PairedDevice record = callerOf(QStringLiteral("dev-2")).device;
  // The host's record keeps a hash of the permit, while the device keeps the permit itself.
  EXPECT_EQ(record.ownerPermitHash, tokenHashOf(*permitOf(QStringLiteral("dev-2"))));
  EXPECT_EQ(record.ownerUserId, owner);
  EXPECT_EQ(events(QStringLiteral("ownerPermit")), 1);
}

TEST_F(OwnerPermitTest, ACorrectRequestAfterFourWrongOnesClearsTheCount) {
  linkDevice(QStringLiteral("dev-1"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(request(QStringLiteral("dev-1"), QStringLiteral("wrong")));
  EXPECT_FALSE(request(QStringLiteral("dev-1"), kPassword));
  // Had the first success not cleared the count, the first wrong try here would be the fifth and
  // the last request would be locked out.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(request(QStringLiteral("dev-1"), QStringLiteral("wrong")));
  EXPECT_FALSE(request(QStringLiteral("dev-1"), kPassword));
  // A seller is no owner, whatever the password.
  auto seller = await(hostUsers->createUser({}, kPassword, LocalUserRole::cashier, kStore, QStringLiteral("sam")));
  ASSERT_TRUE(seller.isSuccess());
  const auto refused = request(QStringLiteral("dev-1"), kPassword, seller.data().id);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is(LocalUserError::invalidCredentials));
}

TEST_F(OwnerPermitTest, APermitDiesWithTheOwnersPasswordRoleOrAccount) {
  struct Case {
    const char* name;
    std::function<void(const QString& user)> change;
  };
  const QList<Case> cases{
      {"password changed",
       [this](const QString& user) {
         EXPECT_TRUE(await(hostUsers->setPassword(QStringLiteral("New-pass22"), user)).isSuccess());
       }},
      {"disabled", [this](const QString& user) { EXPECT_TRUE(hostUsers->setActive(false, user).isSuccess()); }},
      {"demoted",
       [this](const QString& user) {
         // Written straight to the table, past the user service, so the check has to notice the
         // role the row holds now.
         hostSide.db.run(QStringLiteral("UPDATE \"LocalUser\" SET role = 'cashier' WHERE id = ?"), {user});
       }},
      {"deleted", [this](const QString& user) { EXPECT_TRUE(hostUsers->deleteUser(user).isSuccess()); }},
  };
  linkDevice(QStringLiteral("dev-1"));
  linkDevice(QStringLiteral("dev-2"));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each change spoils its owner for good, so every case makes a fresh one, owner1 to owner4.
    const QString user = createOwner(QStringLiteral("owner%1").arg(++n));
    ASSERT_FALSE(request(QStringLiteral("dev-1"), kPassword, user));
    const QString permit = *permitOf(QStringLiteral("dev-1"));
    // Must hold before the change; otherwise the refusal after it would prove nothing.
    EXPECT_TRUE(permitService->verifyPermit(callerOf(QStringLiteral("dev-1")), permit));
    // Another device's record does not hold it.
    EXPECT_FALSE(permitService->verifyPermit(callerOf(QStringLiteral("dev-2")), permit));
    c.change(user);
    // The caller is read again, so the device's record is the current one when the old permit is
    // tested.
    EXPECT_FALSE(permitService->verifyPermit(callerOf(QStringLiteral("dev-1")), permit));
  }
}

}  // namespace
}  // namespace pos::test
