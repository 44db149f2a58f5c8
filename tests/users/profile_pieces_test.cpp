// The profile pieces of the account area: the profile update through the
// cloud write path, the cash-count switch handler and its error bar, the
// sellers list that follows the data revision, and the account card with
// its photo picker.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "data/app_exception.h"
#include "shell/i18n/translate.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_text_field.h"
#include "support/screen_support.h"
#include "users/cash_count_settings.h"
#include "users/local_user_repository.h"
#include "users/screens/account_widgets.h"
#include "users/seller_list_controller.h"
#include "users/session_controller.h"
#include "users/store_profile_repository.h"
#include "users/wiring/users_wiring.h"
#include "users_test_support.h"

namespace pos::test {
namespace {

const QString kStore = QStringLiteral("store-1");

// Adds one stored profile to the user fixture, and a write path that records actions in memory and
// can be made to fail.
class ProfilePieces : public UsersFixture {
 protected:
  void SetUp() override {
    UsersFixture::SetUp();
    UserModel p;
    p.id = kStore;
    p.storeName = QStringLiteral("Shop");
    // The sign-out flag starts on, so the first switch case can show that changing the sign-in
    // flag leaves it alone.
    p.cashCountOnLogout = true;
    ASSERT_TRUE(profiles->upsert(p).isSuccess());
  }
  // A write path like the cloud's: the local write and the action together,
  // or neither.
  ProfileWritePath recordingPath() {
    // The lambda captures the fixture and reads failQueue at each call, so a test can flip the
    // flag after handing the path over. It must not outlive the fixture.
    return [this](const std::function<void()>& local, const QueuedAction& a) -> Result<Unit> {
      return guarded([&] {
        // The throw comes after the local write but inside the transaction, so the row is rolled
        // back. guarded then turns the exception into a failed Result for the caller.
        db->transaction([&] {
          local();
          if (failQueue) throw MessageException(QStringLiteral("queue full"));
        });
        // Reached only once the transaction has gone through, so a failed write leaves no action
        // behind.
        actions << a;
        return Unit{};
      });
    };
  }
  QList<QueuedAction> actions;
  bool failQueue = false;
};

TEST_F(ProfilePieces, TheProfileSaveGoesThroughTheWritePathAsOneStep) {
  UpdateUserProfile update(profiles, recordingPath());
  // The update takes a whole UserModel, so the test starts from the stored one and changes a
  // single field.
  User changed = *profiles->getProfile(kStore).data();
  changed.storeNif = QStringLiteral("0016");
  ASSERT_TRUE(update.call(changed).isSuccess());
  EXPECT_EQ(profiles->getLocal(kStore).data()->storeNif, "0016");
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0].repository, "UserRepositoryImpl");
  EXPECT_EQ(actions[0].method, "updateUser");
  EXPECT_FALSE(actions[0].isCritical);
  // The action carries the changed profile as JSON text.
  EXPECT_TRUE(actions[0].param.contains("\"storeNif\":\"0016\""));

  // The action could not be stored: the row is as it was.
  failQueue = true;
  changed.storeNif = QStringLiteral("9999");
  EXPECT_TRUE(update.call(changed).isFailure());
  // The local write of "9999" did run before the failure, so seeing "0016" again proves the
  // rollback.
  EXPECT_EQ(profiles->getLocal(kStore).data()->storeNif, "0016");
  EXPECT_EQ(actions.size(), 1);
}

// The store and user ids must be saved before restore is called, because that is where the session
// gets its signed-in user.
TEST_F(ProfilePieces, ASwitchChangeSavesItsFlagAloneAndAFailureGoesToTheErrorBar) {
  ASSERT_TRUE(store->saveStore(AppMode::standalone, kStore).isSuccess());
  const LocalUser boss = makeUser(kStore, QStringLiteral("boss"), QStringLiteral("Owner123"), LocalUserRole::owner);
  ASSERT_TRUE(store->saveLocalUser(boss.id).isSuccess());
  SessionController session(*db, syncedClock, store, users, profiles, permits);
  session.restore();
  ASSERT_TRUE(session.state().user);
  auto update = std::make_shared<UpdateUserProfile>(profiles, recordingPath());
  QStringList bar;
  CashCountSettings settings(session, profiles, update);
  settings.setErrorBar([&](const QString& t) { bar << t; });
  // Counts the changed signals, which the loop compares before and after each toggle.
  int changes = 0;
  QObject::connect(&settings, &CashCountSettings::changed, [&] { ++changes; });

  struct Case {
    const char* what;
    // nullopt means that this switch was not touched and its flag must stay as stored.
    std::optional<bool> login, logout;
    bool failQueue;
    CashCountFlags stored;
    QString bar;  // empty: nothing shown
  };
  // The cases build on each other, so their order matters. The stored flags, as sign-in and
  // sign-out, go from {true, true} to {true, false}, and the failed third case has to leave them
  // at {true, false}.
  const Case cases[] = {
      {"sign-in on keeps sign-out", true, std::nullopt, false, {true, true}, {}},
      {"sign-out off keeps sign-in", std::nullopt, false, false, {true, false}, {}},
      // The sentence alone: the queue's own text goes to the log.
      {"a failed write", std::nullopt, true, true, {true, false}, translate("failed")},
  };
  for (const Case& c : cases) {
    bar.clear();
    failQueue = c.failQueue;
    const int before = changes;
    settings.toggle(c.login, c.logout);
    const auto row = profiles->getLocal(kStore).data();
    EXPECT_EQ((CashCountFlags{row->cashCountOnLogin, row->cashCountOnLogout}), c.stored) << c.what;
    EXPECT_EQ(bar, c.bar.isEmpty() ? QStringList() : QStringList{c.bar}) << c.what;
    // After a failed write the controller must fall back to the stored flags, or the switch would
    // show a value that was never saved.
    EXPECT_EQ(settings.flags(), c.stored) << c.what;
    EXPECT_GT(changes, before) << c.what;  // the switches redraw either way
  }

  // Nobody signed in: the sentence of that refusal.
  SessionController signedOut(*db, syncedClock, std::make_shared<SessionStore>(std::make_shared<InMemoryPreferences>()),
                              users, profiles, permits);
  // Shares the profiles and the update with the first controller; only its session differs, built
  // on empty preferences and never restored.
  CashCountSettings nobody(signedOut, profiles, update);
  bar.clear();
  nobody.setErrorBar([&](const QString& t) { bar << t; });
  // failQueue is still true from the last case, so reaching the write would show the "failed"
  // sentence. Getting the sign-in sentence instead shows that the session is checked first.
  nobody.toggle(true, std::nullopt);
  EXPECT_EQ(bar, QStringList{translate("youMustBeSignedIn")});
}

// Runs the whole app, because the reload depends on the data revision held by the app scope.
TEST(SellerList, ReloadsWhenTheDataRevisionRises) {
  RunningApp app;
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor(QStringLiteral("/local/setup")));
  auto made = app.session().createStore(QStringLiteral("Seller List Shop"), QStringLiteral("Owner"),
                                        QStringLiteral("owner"), QStringLiteral("Owner123"));
  // The store is created asynchronously, and qWaitFor keeps the event loop running so that the
  // future can finish.
  ASSERT_TRUE(QTest::qWaitFor([&] { return made.isFinished(); }, 60000));
  ASSERT_TRUE(made.result().isSuccess());
  app.session().clearPendingRecoveryCode();

  // Declared after app and so destroyed before it, while the scope is still there.
  QObject parent;
  SellerListController* list = makeSellerListController(app.scope(), &parent);
  EXPECT_FALSE(list->state().loading);
  EXPECT_TRUE(list->state().users.isEmpty());  // the owner is never listed

  // Another device's seller arrives in the database; the list follows the revision.
  auto seller = usersServices(app.scope())
                    .users->createUser(QStringLiteral("Sara"), QStringLiteral("Pass1234"), LocalUserRole::cashier,
                                       app.session().state().user->id, QStringLiteral("sara"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return seller.isFinished(); }, 60000));
  ASSERT_TRUE(seller.result().isSuccess());
  // Writing through the repository does not reach the list by itself; it takes the refresh below
  // to raise the revision.
  EXPECT_TRUE(list->state().users.isEmpty());
  const int revision = app.scope().dataRevision();
  app.scope().refreshDataProviders();
  // The reload may land a little later than the refresh, so the test waits for it instead of
  // checking at once.
  ASSERT_TRUE(waitUntil([&] { return !list->state().users.isEmpty(); }));
  EXPECT_GT(app.scope().dataRevision(), revision);
  EXPECT_EQ(list->state().users.first().username, "sara");
}

TEST(AccountProfileSection, ShowsThePhotoTheNameAndOnlyTheContactsThatExist) {
  QTemporaryDir dir;
  const QString picture = dir.filePath("me.jpg");
  // A real image is written to disk because the section loads the picture from its path or file
  // URL.
  QImage face(200, 120, QImage::Format_RGB32);
  face.fill(QColor(200, 120, 40));
  ASSERT_TRUE(face.save(picture));
  QStringList names;
  int photoTaps = 0, security = 0;
  AccountProfileSection section([&](const QString& n) { names << n; }, [&] { ++photoTaps; }, [&] { ++security; });
  section.resize(420, 460);
  // The section's own show with four arguments hides the inherited one, so the base class has to
  // be named to make the widget visible.
  section.QFrame::show();

  struct Case {
    std::optional<QString> picked, url, phone, email;
    bool picture;
    QString shownPhone, shownEmail;
  };
  // One section goes through all rows, so each call must also clear what the last one showed: the
  // phone of the second row is gone in the third, and the picture of the fourth is gone in the
  // fifth. Null and empty contacts both give empty text.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "", ""},
      {std::nullopt, QString(), QString("0550 12 34 56"), QString(), false, "0550 12 34 56", ""},
      {picture, std::nullopt, std::nullopt, QString("shop@example.dz"), true, "", "shop@example.dz"},
      {std::nullopt, QUrl::fromLocalFile(picture).toString(), std::nullopt, std::nullopt, true, "", ""},
      // A cloud address is not fetched here: the person icon stands in.
      {std::nullopt, QString("https://files.example/p.jpg"), std::nullopt, std::nullopt, false, "", ""},
  };
  for (const Case& c : cases) {
    section.show(c.picked, c.url, c.phone, c.email);
    EXPECT_EQ(section.photo()->showsPicture(), c.picture);
    EXPECT_EQ(section.phoneText(), c.shownPhone);
    EXPECT_EQ(section.emailText(), c.shownEmail);
  }
  // The camera button and the photo itself lead to the same callback, hence two taps in total.
  QTest::mouseClick(section.photo()->cameraButton(), Qt::LeftButton);
  QTest::mouseClick(section.photo(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(photoTaps, 2);
  QTest::keyClicks(section.nameField()->edit(), QStringLiteral("Ka"));
  // The callback runs on each key with the full text so far, not just the new letter.
  EXPECT_EQ(names, QStringList({"K", "Ka"}));
  // The button is looked up by object name, so renaming it in the widget would leave this click
  // without a target.
  QTest::mouseClick(section.findChild<QWidget*>(QStringLiteral("loginAndSecurityButton")), Qt::LeftButton);
  EXPECT_EQ(security, 1);
  section.show(picture, std::nullopt, QString("0550 12 34 56"), QString("shop@example.dz"));
  settle();
  EXPECT_TRUE(grab(&section, QStringLiteral("account_profile_section")));
}

}  // namespace
}  // namespace pos::test
