// The owner deletes the whole store from the delete store dialog through the
// session: the store's rows, users and recovery code go, other stores stay,
// and the session ends with no store (the router then shows the start page).

#include <QLineEdit>
#include <QTest>

#include "data/db/row_sql.h"
#include "shell/feedback/user_feedback.h"
#include "shell/widgets/app_button.h"
#include "sync/store_data/screens/store_data_dialogs.h"
#include "sync/store_data/store_data_service.h"
#include "support/screen_support.h"
#include "users/session_controller.h"
#include "users/users_test_support.h"

namespace pos::test {
namespace {

// Signs the owner of store-1 in through a real session controller, then deletes that store from
// the dialog, with the controller behind env.deleteStore. The password goes from the dialog to the
// controller, and the rows are removed through the deleteStoreData port. A second store with the
// same user name and the same kinds of rows sits in the database throughout, so that a delete
// reaching too far shows up in the counts. The saved store, the users and the ports must be in
// place before restore() and the sign-in.
class StoreSessionTest : public UsersFixture {};

TEST_F(StoreSessionTest, OwnerDeletesTheStoreAndTheSessionEndsWithNoStore) {
  const QString id = QStringLiteral("store-1"), other = QStringLiteral("store-2");
  ASSERT_TRUE(store->saveStore(AppMode::standalone, id).isSuccess());
  makeUser(id, QStringLiteral("boss"), QStringLiteral("Owner123"), LocalUserRole::owner);
  makeUser(other, QStringLiteral("boss"), QStringLiteral("Other123"), LocalUserRole::owner);
  for (const QString& s : {id, other}) {
    insertRowMap(*db, QStringLiteral("User"), {{"id", s}, {"storeName", s}});
    insertRowMap(*db, QStringLiteral("Product"), {{"id", s == id ? 1LL : 2LL}, {"createdById", s}, {"name", "p"}});
    insertRowMap(*db, QStringLiteral("Transaction"), {{"id", s == id ? 3LL : 4LL}, {"createdById", s}});
    insertRowMap(*db, QStringLiteral("OrderedProduct"),
                 {{"id", s == id ? 5LL : 6LL}, {"transactionId", s == id ? 3LL : 4LL}});
  }
  SessionPorts ports;
  AppDatabase* database = db.get();
  ports.deleteStoreData = [database](const QString& storeId) { StoreDataService::deleteStore(*database, storeId); };
  SessionController controller(*db, syncedClock, store, users, profiles, permits, ports);
  controller.restore();
  // Both stores have a "boss". The password of store-1's user is accepted because the saved store
  // is store-1.
  ASSERT_TRUE(await(controller.signInWithPassword(QStringLiteral("boss"), QStringLiteral("Owner123"))).isSuccess());
  ASSERT_EQ(controller.state().mode, AppMode::standalone);

  QWidget root;
  root.resize(800, 700);
  root.show();
  setFeedbackRoot(&root);
  StoreDataEnv env;
  env.deleteStore = [&controller](const QString& password) { return controller.deleteStore(password); };
  std::optional<bool> closed;
  QPointer<DeleteStoreDialog> dialog =
      showDeleteStoreDialog(env, QStringLiteral("Store-1"), [&](bool v) { closed = v; });
  QTest::keyClicks(dialog->nameEdit(), QStringLiteral("store-1"));
  dialog->passwordEdit()->setText(QStringLiteral("Owner123"));
  dialog->deleteButton()->click();
  // The dialog answers later through its callback, so the database is read only after closed has
  // been set.
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
  EXPECT_TRUE(*closed);
  EXPECT_EQ(controller.state(), SessionState::signedOut());
  EXPECT_FALSE(store->storeId().has_value());
  for (const char* table : {"Product", "Transaction"})
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE createdById = ?").arg(QLatin1String(table)), {id}), 0)
        << table;
  // Counted without a filter: two lines went in, one for each store, so 1 means that the deleted
  // sale took its line along.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OrderedProduct")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM LocalUser WHERE storeId = ?"), {id}), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"User\" WHERE id = ?"), {id}), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM LocalUser WHERE storeId = ?"), {other}), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Product WHERE createdById = ?"), {other}), 1);
  // root is a local widget, so the feedback code must let go of it before it is destroyed.
  setFeedbackRoot(nullptr);
}

}  // namespace
}  // namespace pos::test
