// Products pulled from the cloud are written on the pull worker's own
// connection, which the product search index's triggers never see. They must
// still be found by the search at once, through the index: a product added
// or renamed on another device is sold here by its name a moment later.

#include "cloud_sync/sync_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/wiring/search_index_wiring.h"
#include "cloud/cloud_services.h"
#include "cloud/in_process_cloud_store.h"
#include "sync/cloud/cloud_sync_coordinator.h"
#include "sync/cloud/wiring/cloud_sync_wiring.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/entities/product.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "support/indexed_search.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

class PullSearchTest : public ::testing::Test {
 protected:
  static inline const QString kStore = QStringLiteral("store-A");

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    auto database = std::make_shared<AppDatabase>();
    ASSERT_TRUE(database->openAt(dir.filePath(QStringLiteral("app_database.db"))).isSuccess());
    UsersWiringOptions options;
    options.secrets = [] { return std::make_shared<InMemorySecrets>(); };
    options.profileRemote = cloudProfileRemote;
    auto composition = std::make_shared<AppComposition>();
    installUsersWiring(*composition, std::move(options));
    installProductSearchIndex(*composition);
    setCloudClients(*composition, [store = store](AppScope&) { return CloudServices{store, nullptr, nullptr}; });
    scope = std::make_unique<AppScope>(std::make_shared<InMemoryPreferences>(), composition, database);
    scope->clock().setCloudModeActive(true);
    scope->networkMonitor().setReachability(true);
    SessionState session = scope->session().state();
    session.mode = AppMode::cloud;
    User owner;
    owner.id = kStore;
    session.user = owner;
    scope->session().setState(session);
    // The program makes its index as an app-wide holder at start-up.
    for (const auto& [name, make] : composition->appWideHolders())
      if (name == QStringLiteral("productSearchIndex")) index.reset(make(*scope));
    ASSERT_TRUE(index);
    ASSERT_TRUE(indexReady());
  }
  void TearDown() override {
    index.reset();
    scope.reset();
  }

  ProductLocalDataSource& products() { return catalogServices(*scope).products->local(); }
  bool indexReady() {
    return QTest::qWaitFor([&] { return products().searchIndex() && products().searchIndex()->isReady(); }, 20000);
  }
  // The names the product search answers, sorted; asked with the index ready.
  QStringList found(const QString& text) { return indexedSearchNames(products(), kStore, text); }
  static ProductModel product(qint64 id, const QString& name, const QString& barcode, const QString& at) {
    ProductModel m;
    m.id = id;
    m.createdById = kStore;
    m.name = name;
    m.barcode = barcode;
    m.stock = 5;
    m.price = 120;
    m.createdAt = QStringLiteral("2026-01-05T10:00:00.000");
    m.updatedAt = at;
    return m;
  }
  void putInCloud(const ProductModel& m) {
    server->putDocument(documentRef(cloud_collection::kProduct, QString::number(m.id)), withSyncedAt(m.toMap()));
  }
  // Runs the program's pull of every list and waits for its answer.
  void pullAll() {
    CloudSyncServices* sync = cloudSyncServices(*scope);
    ASSERT_TRUE(sync);
    CloudSyncCoordinator* coordinator = sync->coordinator.get();
    bool answered = false;
    // The answer ends by publishing the coordinator's state.
    QMetaObject::Connection c =
        QObject::connect(coordinator, &CloudSyncCoordinator::changed, [&answered] { answered = true; });
    coordinator->pullAll();
    const bool done = QTest::qWaitFor([&] { return answered; }, 20000);
    QObject::disconnect(c);
    ASSERT_TRUE(done);
  }
  qint64 count() {
    return scope->database()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\""))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  QTemporaryDir dir;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  std::shared_ptr<InProcessCloudStore> store = std::make_shared<InProcessCloudStore>(server);
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<QObject> index;
};

TEST_F(PullSearchTest, PulledProductsAreFoundThroughTheIndexAtOnce) {
  const qint64 kept = generateRowId();
  const qint64 renamed = kept + 1;  // consecutive ids, as one device makes them
  const qint64 added = (qint64{1} << 53) + 1;
  const QString t0 = QStringLiteral("2026-01-05T10:00:00.000");
  const QString t1 = QStringLiteral("2026-01-06T09:30:00.000");
  // Two products already here, written on the till's connection.
  products().insert(product(kept, QStringLiteral("Lait entier 1L"), QStringLiteral("6130000000017"), t0));
  products().insert(product(renamed, QStringLiteral("Café moulu 250g"), QStringLiteral("6130000000031"), t0));
  putInCloud(product(kept, QStringLiteral("Lait entier 1L"), QStringLiteral("6130000000017"), t0));
  ASSERT_EQ(found(QStringLiteral("Café moulu")), QStringList{QStringLiteral("Café moulu 250g")});
  // Another device renamed one and added one.
  putInCloud(product(renamed, QStringLiteral("Café grains 1kg"), QStringLiteral("6130000000031"), t1));
  putInCloud(product(added, QStringLiteral("حليب كامل الدسم"), QStringLiteral("6130000000024"), t1));

  pullAll();
  ASSERT_EQ(count(), 3) << "the pull brought the added product";
  ASSERT_TRUE(indexReady());

  struct Case {
    const char* text;
    QStringList names;
  };
  const Case cases[] = {
      {"Café grains", {QStringLiteral("Café grains 1kg")}}, {"Café moulu", {}},
      {"كامل الدسم", {QStringLiteral("حليب كامل الدسم")}},  {"0000000024", {QStringLiteral("حليب كامل الدسم")}},
      {"Lait entier", {QStringLiteral("Lait entier 1L")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(QString::fromUtf8(c.text)), c.names);
  }
  // The ids came through whole.
  EXPECT_TRUE(products().getById(added).has_value());
  EXPECT_EQ(products().getById(renamed)->name, QStringLiteral("Café grains 1kg"));
}

}  // namespace
}  // namespace pos::test
