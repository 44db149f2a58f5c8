// The shared cloud layout code runs unchanged on the REST adapter.

#include "cloud_rest/rest_fixture.h"

#include "cloud/cloud_layout.h"

namespace pos::test {
namespace {

using LayoutOnAdapter = RestFixture;

// The store is the client under test, while standIn.server() looks at what really reached the
// server. The second delete of 17 must return false because the first already removed the
// document.
TEST_F(LayoutOnAdapter, DeletionsLeaveTombstonesInOneTransaction) {
  ASSERT_TRUE(
      store.set(documentRef(cloud_collection::kProduct, 17), {{"createdById", "owner"}, {"name", "Tea"}}).isSuccess());
  EXPECT_TRUE(deleteCloudDocument(store, cloud_collection::kProduct, "17"));
  EXPECT_FALSE(standIn.server().document(documentRef(cloud_collection::kProduct, 17)));
  // The tombstone's id joins collection and document id with an underscore, so product 17 becomes
  // "Product_17" and ids from different collections do not collide.
  const auto tomb = standIn.server().document(DocumentRef{cloud_collection::kDeleted, "Product_17"});
  ASSERT_TRUE(tomb);
  // The owner id is carried over from the deleted document, so a query filtered by owner also
  // matches the tombstone.
  EXPECT_EQ(tomb->value(kCreatedByIdField).toString(), "owner");
  EXPECT_FALSE(deleteCloudDocument(store, cloud_collection::kProduct, "17"));  // nothing left to delete

  // Rules that refuse tombstones: a plain delete instead.
  ASSERT_TRUE(store.set(documentRef(cloud_collection::kProduct, 18), {{"createdById", "owner"}}).isSuccess());
  // Only writes to the tombstone collection are refused. Document 18 was stored before the rule
  // was set, and its delete must still succeed without leaving a tombstone.
  standIn.server().setAccessRule(
      [](const AccessRequest& r) { return !(r.write && r.ref.collection == cloud_collection::kDeleted); });
  EXPECT_TRUE(deleteCloudDocument(store, cloud_collection::kProduct, "18"));
  EXPECT_FALSE(standIn.server().document(documentRef(cloud_collection::kProduct, 18)));
}

TEST_F(LayoutOnAdapter, DeviceLettersAndImageKeyAreClaimedOnce) {
  const QString a = "device-0123456789abcdef0123456789abcdef", b = "device-fedcba9876543210fedcba9876543210";
  // The order of the calls matters: device a claims A, b gets the next letter, and a asking again
  // gets A back instead of C. A failed call turns into nullopt and so fails the comparison.
  EXPECT_EQ(fetchDeviceCode(store, "owner", a).valueOr(std::nullopt), std::optional<QString>("A"));
  EXPECT_EQ(fetchDeviceCode(store, "owner", b).valueOr(std::nullopt), std::optional<QString>("B"));
  EXPECT_EQ(fetchDeviceCode(store, "owner", a).valueOr(std::nullopt), std::optional<QString>("A"));
  // The letters live in the owner's user document, keyed by device id. Exactly two entries show
  // that the third call claimed nothing.
  const QVariantMap codes =
      standIn.server().document(documentRef(cloud_collection::kUser, "owner"))->value(kDeviceCodesField).toMap();
  EXPECT_EQ(codes, (QVariantMap{{a, "A"}, {b, "B"}}));

  const auto key = ensureLanImageKey(store, "owner");
  ASSERT_TRUE(key.isSuccess());
  EXPECT_GE(key.data().size(), 32);
  // A second call must return the stored key and not make a new one. A failed call would yield an
  // empty value, which cannot equal a key of 32 or more.
  EXPECT_EQ(ensureLanImageKey(store, "owner").valueOr({}), key.data());
}

TEST_F(LayoutOnAdapter, OwnerPagesFollowTheEngine) {
  // createdAt rises with the id and customer 4 belongs to someone else, so the owner's customers,
  // newest first, are 7, 6, 5, 3, 2, 1.
  for (int i = 1; i <= 7; ++i)
    ASSERT_TRUE(store
                    .set(documentRef(cloud_collection::kCustomer, i),
                         {{"createdById", i == 4 ? "other" : "owner"},
                          {"createdAt", QStringLiteral("2024-06-0%1T10:00:00.000").arg(i)}})
                    .isSuccess());
  auto idsOf = [](const QList<DocumentSnapshot>& docs) {
    QStringList out;
    for (const auto& d : docs) out << d.id();
    return out;
  };
  CloudPage page{"owner", "createdAt", true, 2, 0};
  EXPECT_EQ(idsOf(fetchOwnerPage(store, cloud_collection::kCustomer, page)), (QStringList{"7", "6"}));
  page.offset = 2;
  // The offset counts only the owner's documents: skipping 7 and 6 leaves 5, then 3, because 4 is
  // filtered out before paging.
  EXPECT_EQ(idsOf(fetchOwnerPage(store, cloud_collection::kCustomer, page)), (QStringList{"5", "3"}));
  EXPECT_EQ(fetchOwnerDocuments(store, cloud_collection::kCustomer, "owner").size(), 6);
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

TEST_F(LayoutOnAdapter, DeadlinesEndCallsThatGetNoAnswer) {
  const DocumentRef p = documentRef(cloud_collection::kProduct, 1);
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Each fault hits one commit request only, so it is used up by its own case and the last call of
  // the test is answered normally.
  const Case cases[] = {
      {"stalled", [&] { standIn.stallNext(1, ":commit"); }},
      {"late", [&] { standIn.delayNext(1500, 1, ":commit"); }},
  };
  for (const auto& c : cases) {
    c.arrange();
    QElapsedTimer t;
    t.start();
    const auto r = store.set(p, {{"stock", 1}}, SetMode::replace, CallOptions{300});
    ASSERT_TRUE(r.isFailure()) << c.what;
    EXPECT_TRUE(isCloudError(r.error(), cloud_code::kDeadlineExceeded)) << c.what;
    // The bound lies between the 300 ms deadline and the 1500 ms delay: a call that waited for the
    // late answer would fail here, while a slow machine still has 900 ms to spare.
    EXPECT_LT(t.elapsed(), 1200) << c.what;
  }
  // Without a switch the same call is answered.
  EXPECT_TRUE(store.set(p, {{"stock", 1}}, SetMode::replace, CallOptions{300}).isSuccess());
}

}  // namespace
}  // namespace pos::test
