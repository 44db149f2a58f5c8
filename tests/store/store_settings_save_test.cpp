// The account and store settings behind "/account/profile": the load, the
// unsaved-changes test, the logo, and the save's checks in order, its photo
// upload and its write through the cloud write path in every mode.

#include "store_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryFile>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_write_path.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/in_process_file_storage.h"
#include "cloud/offline_queue.h"
#include "data/entities/queued_action.h"
#include "store/store_settings_controller.h"
#include "users/store_profile_repository.h"

namespace pos::test {
namespace {

// Drives the settings controller over a real User row, with dependencies from deps() that log
// their step and then run real parts: the profile repository, the upload rule over in-process
// storage, and the cloud write path with its queue. A test loads, edits the form, saves, then
// compares the row, the logged steps, the queue and the cloud document. load() comes before the
// edits, because it fills the form and sets the copy that unsaved changes are measured against.
// The session's mode is apart from the clock's cloud flag and online: a test of real cloud uploads
// must set all three.
QByteArray imageBytes(int w, int h, const char* format = "PNG") {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, format);
  return bytes;
}

// Decodes strictly as PNG, so a logo stored in another format gives an empty image and fails the
// size comparison.
QSize logoSize(const QString& base64) {
  return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "PNG").size();
}

class StoreSettingsSave : public StoreFixture {
 protected:
  // The row holds values that later tests lean on: a footer with blanks around it, a VAT rate of
  // 7, and a cash count switch that no test edits and that must survive a save.
  void SetUp() override {
    StoreFixture::SetUp();
    syncedClock->setCloudModeActive(false);
    put(QStringLiteral("User"), {{"id", kStoreA},
                                 {"name", "Owner"},
                                 {"storeName", "Shop A"},
                                 {"receiptFooter", " Merci "},
                                 {"invoiceVatRate", 7LL},
                                 {"cashCountOnLogout", 1LL},
                                 {"createdAt", "2025-01-01T08:00:00.000"},
                                 {"updatedAt", "2025-01-01T08:00:00.000"}});
  }

  // The session of a store in a mode; owner: a local owner signed in (local
  // modes) or the account itself (cloud without sellers).
  SessionState session(AppMode mode, bool owner = true) const {
    SessionState s;
    s.mode = mode;
    User account;
    account.id = kStoreA;
    account.storeName = QStringLiteral("Shop A");
    s.user = account;
    // In cloud mode with owner true no local user is set, and the account itself is the owner. All
    // other pairs get a local user, and in cloud mode that user comes with sellers enabled.
    if (mode != AppMode::cloud || !owner) {
      LocalUser u;
      u.id = QStringLiteral("u1");
      u.username = QStringLiteral("someone");
      u.role = owner ? LocalUserRole::owner : LocalUserRole::cashier;
      s.localUser = u;
      s.cloudSellersEnabled = mode == AppMode::cloud;
    }
    s.ownerEditAllowed = true;
    return s;
  }

  // The lambdas for the name check, the upload and the write add their name to steps before doing
  // anything, so a test can compare the order and also see which were never reached.
  StoreSettingsDeps deps(AppMode mode, bool owner = true) {
    StoreSettingsDeps d;
    d.session = [this, mode, owner] { return session(mode, owner); };
    d.getProfile = [this](const QString& id) { return profiles->getProfile(id); };
    d.isStoreNameTaken = [this](const QString& name, const QString& except) {
      steps << QStringLiteral("nameCheck");
      // Names match after blanks are collapsed and case is dropped, so "shop   A" meets "shop a".
      // The name counts as taken only if the store's own id was passed as the exception, so a
      // wrong id makes the cases with a taken name fail.
      return takenNames.contains(name.simplified().toLower()) && except == kStoreA;
    };
    d.uploadPhoto = [this](const QString& file) {
      steps << QStringLiteral("upload");
      UploadProfileImageDeps u;
      // Asks the clock, not the session's mode: a cloud session alone does not let an upload
      // through.
      u.cloudModeActive = [this] { return syncedClock->cloudModeActive(); };
      u.isConnected = [this] { return online; };
      u.accountId = [] { return std::optional<QString>(kStoreA); };
      u.putFile = [this](const QString& path, const QString& local) {
        return files.putFile(path, local, kJpegContentType);
      };
      // A fixed time makes the path of the uploaded photo predictable.
      u.nowMillis = [] { return qint64(1700000000000); };
      return uploadProfileImage(u, file);
    };
    d.updateProfile = [this](const User& p) {
      steps << QStringLiteral("write");
      return update.call(p);
    };
    d.applyStoreProfile = [this](const User& p) { sessionProfile = p; };
    d.setSyncStoreProfile = [this](const User& p) { syncProfile = p; };
    d.now = [] { return QStringLiteral("2026-12-17T10:00:00.000"); };
    return d;
  }

  // Dereferences the result without a test, so the store's User row must exist. SetUp puts it
  // there.
  RowMap userRow() { return *db.selectOne(QStringLiteral("SELECT * FROM \"User\" WHERE id = ?"), {kStoreA}); }
  qint64 queued() { return count(QStringLiteral("QueuedAction"), QStringLiteral("method = 'updateUser'")); }

  // Read by the queue and the upload at each call, so a test can go online halfway through.
  bool online = false;
  // Kept apart from the store object so that a test can read the documents that reached the cloud
  // directly.
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  std::shared_ptr<InProcessCloudStore> cloud = std::make_shared<InProcessCloudStore>(server);
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  OfflineQueue queue{db, cloud, [this] { return online; }, syncedClock};
  std::shared_ptr<UserRepository> profiles = std::make_shared<UserRepository>(db);
  // Each save hands its local write and its queued action to one write path together. The queue's
  // gate is what lets the same code serve local and cloud modes.
  UpdateUserProfile update{profiles, [this](const std::function<void()>& local, const QueuedAction& a) {
                             return CloudWritePath(db, queue.gate()).write([&] { local(); }, a);
                           }};
  InProcessFileStorage files;
  QStringList takenNames;
  QStringList steps;
  std::optional<User> sessionProfile, syncProfile;
};

TEST_F(StoreSettingsSave, LoadFillsTheFormAndAnEditMakesItUnsaved) {
  StoreSettingsController c(deps(AppMode::standalone));
  c.load();
  // A reference, so it follows the controller's state through later calls.
  const StoreSettingsState& s = c.state();
  ASSERT_TRUE(s.loaded);
  EXPECT_FALSE(s.error);
  EXPECT_TRUE(s.canOwnerEdit);
  EXPECT_FALSE(s.showsAccount);  // no account part in a local mode
  EXPECT_EQ(s.field(StoreField::storeName), "Shop A");
  EXPECT_EQ(s.field(StoreField::storeRib), "");
  EXPECT_EQ(s.invoiceVatRate, 7);
  EXPECT_FALSE(hasUnsavedChanges(s));

  struct Edit {
    const char* what;
    std::function<void(StoreSettingsController&)> edit;
    bool unsaved;
  };
  // The first edit counts as no change: the stored " Merci " and the typed "Merci  " are the same
  // text once trimmed. The account name counts even though a local mode does not show it.
  const Edit edits[] = {
      {"blanks around a text", [](auto& c) { c.setField(StoreField::receiptFooter, "Merci  "); }, false},
      {"a new text", [](auto& c) { c.setField(StoreField::storeRc, "RC 16/00"); }, true},
      {"the account name, even hidden", [](auto& c) { c.setName("Karim"); }, true},
      {"a switch", [](auto& c) { c.setInvoiceShowSaleDate(false); }, true},
      {"a picked photo", [](auto& c) { c.setPickedPhoto("/tmp/x.jpg"); }, true},
  };
  for (const Edit& e : edits) {
    // Loading again drops the edit of the case before, so each one is judged on its own.
    c.load();
    e.edit(c);
    EXPECT_EQ(hasUnsavedChanges(c.state()), e.unsaved) << e.what;
  }

  // Without a store profile in the session.
  StoreSettingsDeps none = deps(AppMode::standalone);
  // With no user in the session, load still finishes, but with an error and no profile. A save
  // after it must be refused, as there is nothing to write onto.
  none.session = [] { return SessionState{}; };
  StoreSettingsController empty(none);
  empty.load();
  EXPECT_TRUE(empty.state().loaded);
  EXPECT_EQ(empty.state().error, "youMustBeSignedIn");  // a key the screen translates
  EXPECT_EQ(empty.save().error().toString(), "failedToLoadData");
}

// The steps show where each refusal stops. A blank account or store name is refused before the
// name check is asked, a taken name after the check but before the write, and the row stays as it
// was in both cases.
TEST_F(StoreSettingsSave, ChecksRunInOrderAndARefusalWritesNothing) {
  takenNames << QStringLiteral("shop a");
  struct Case {
    const char* what;
    AppMode mode;
    const char* name;  // null: the account name is left alone
    QString storeName;
    QString error;  // empty: saved
    QStringList steps;
  };
  // A cloud session skips the name check, so "shop  a" is saved there although the same name is
  // refused in standalone and linked modes.
  const Case cases[] = {
      {"cloud account without a name", AppMode::cloud, "  ", "", "nameRequired", {}},
      {"blank store name", AppMode::standalone, nullptr, "   ", "storeNameRequired", {}},
      {"taken in standalone", AppMode::standalone, nullptr, "shop   A", "localUserError_storeNameTaken", {"nameCheck"}},
      {"taken on a linked device",
       AppMode::linked,
       nullptr,
       " SHOP a ",
       "localUserError_storeNameTaken",
       {"nameCheck"}},
      {"never checked in cloud", AppMode::cloud, "Karim", "shop  a", "", {"write"}},
      {"a free name", AppMode::standalone, nullptr, "  Shop   B ", "", {"nameCheck", "write"}},
  };
  for (const Case& c : cases) {
    // Cleared before the load, so the comparison also shows that loading checks, uploads and
    // writes nothing.
    steps.clear();
    // Only the session's mode changes here. The clock's cloud flag stays off from SetUp.
    StoreSettingsController ctl(deps(c.mode));
    ctl.load();
    if (c.name) ctl.setName(QString::fromUtf8(c.name));
    ctl.setField(StoreField::storeName, c.storeName);
    const RowMap before = userRow();
    const Result<Unit> r = ctl.save();
    EXPECT_EQ(steps, c.steps) << c.what;
    if (c.error.isEmpty()) {
      EXPECT_TRUE(r.isSuccess()) << c.what;
      // Trimmed at the ends, inner blanks as typed.
      EXPECT_EQ(userRow().value("storeName").toString(), c.storeName.trimmed()) << c.what;
      // After a save the form is measured against the saved copy, so nothing may count as unsaved
      // even though the stored text was trimmed.
      EXPECT_FALSE(hasUnsavedChanges(ctl.state())) << c.what;
    } else {
      ASSERT_TRUE(r.isFailure()) << c.what;
      EXPECT_EQ(r.error().toString(), c.error) << c.what;
      EXPECT_EQ(userRow(), before) << c.what;
      EXPECT_FALSE(ctl.state().saving) << c.what;
    }
    put(QStringLiteral("User"), before);  // the next case starts from the same row
  }
}

// The stamp's rate field shows "1" as a hint only: a stamp switched on needs
// a rate it can charge before the settings save.
TEST_F(StoreSettingsSave, AStampSwitchedOnNeedsARate) {
  struct Case {
    bool on;
    QString rate;
    bool saved;
  };
  // An empty, blank, zero, negative or non-numeric rate is refused with the same key. A decimal
  // comma is read, so "0,5" is a valid rate. With the stamp off, the rate is not checked.
  const Case cases[] = {{true, "", false},   {true, "  ", false}, {true, "0", false}, {true, "abc", false},
                        {true, "-1", false}, {true, "1", true},   {true, "0,5", true}, {false, "", true}};
  for (const Case& c : cases) {
    const QString what = QStringLiteral("%1 '%2'").arg(c.on).arg(c.rate);
    StoreSettingsController ctl(deps(AppMode::standalone));
    ctl.load();
    ctl.setInvoiceStampEnabled(c.on);
    ctl.setField(StoreField::invoiceStampPercent, c.rate);
    const RowMap before = userRow();
    const Result<Unit> r = ctl.save();
    if (c.saved) {
      EXPECT_TRUE(r.isSuccess()) << qPrintable(what);
      EXPECT_EQ(userRow().value("invoiceStampEnabled").toLongLong(), c.on ? 1 : 0) << qPrintable(what);
    } else {
      ASSERT_TRUE(r.isFailure()) << qPrintable(what);
      EXPECT_EQ(r.error().toString(), "invoiceStampRateRequired") << qPrintable(what);
      EXPECT_EQ(userRow(), before) << qPrintable(what);
    }
    put(QStringLiteral("User"), before);
  }
}

TEST_F(StoreSettingsSave, SavedTextsAreTrimmedAndTheSessionAndSyncStatusTakeTheCopy) {
  StoreSettingsController c(deps(AppMode::standalone));
  c.load();
  c.setField(StoreField::address, "  12 rue Didouche, Alger ");
  c.setField(StoreField::currencySymbol, " DA ");
  c.setInvoiceVatRate(19);
  ASSERT_TRUE(c.save().isSuccess());
  const RowMap row = userRow();
  EXPECT_EQ(row.value("address").toString(), "12 rue Didouche, Alger");
  EXPECT_EQ(row.value("currencySymbol").toString(), "DA");
  EXPECT_EQ(row.value("storeRib").toString(), "");  // blank is the empty text, never null
  EXPECT_FALSE(row.value("storeRib").isNull());
  EXPECT_EQ(row.value("invoiceVatRate").toLongLong(), 19);
  EXPECT_EQ(row.value("cashCountOnLogout").toLongLong(), 1);  // carried over
  EXPECT_EQ(row.value("updatedAt").toString(), "2026-12-17T10:00:00.000");
  // Both copies must be set before they are read. The session and the sync status each receive the
  // profile as it was written, with the texts already trimmed.
  ASSERT_TRUE(sessionProfile && syncProfile);
  EXPECT_EQ(sessionProfile->address, "12 rue Didouche, Alger");
  EXPECT_EQ(syncProfile->invoiceVatRate, 19);
  EXPECT_EQ(queued(), 0);  // nothing goes to the queue outside cloud mode
}

// A seller's save succeeds instead of failing, but the edits in the form are left out of the
// write. Only updatedAt moves.
TEST_F(StoreSettingsSave, ASellerSaveWritesOnlyTheTime) {
  StoreSettingsController c(deps(AppMode::standalone, false));
  c.load();
  EXPECT_FALSE(c.state().canOwnerEdit);
  EXPECT_FALSE(c.state().showsAccount);
  c.setField(StoreField::storeName, "Hijacked");
  c.setName("Someone");
  RowMap before = userRow();
  ASSERT_TRUE(c.save().isSuccess());
  RowMap after = userRow();
  EXPECT_EQ(after.value("updatedAt").toString(), "2026-12-17T10:00:00.000");
  // The time is taken out of both copies so that the rest of the row can be compared as a whole,
  // whatever columns it has.
  before.remove("updatedAt");
  after.remove("updatedAt");
  EXPECT_EQ(after, before);
}

// A picture is scaled until its longer side is 320 and is never enlarged: 1000 x 500 becomes 320 x
// 160, 300 x 200 stays, and 500 x 1001 becomes 160 x 320, the width of 159.8 being rounded. Bytes
// that cannot be read are refused and leave the logo as it was.
TEST_F(StoreSettingsSave, TheLogoIsAPngOfAtMost320AndAnUnreadableFileKeepsTheOldOne) {
  struct Case {
    QByteArray bytes;
    QSize stored;  // invalid: refused
  };
  const Case cases[] = {
      {imageBytes(1000, 500), {320, 160}},
      {imageBytes(300, 200), {300, 200}},
      {imageBytes(500, 1001, "JPG"), {160, 320}},
      {QByteArray("not a picture, a text file"), {}},
  };
  StoreSettingsController c(deps(AppMode::standalone));
  c.load();
  // The last logo that was accepted, so a refused file can be compared with the exact text it must
  // leave in place.
  QString previous;
  for (const Case& k : cases) {
    const bool taken = c.setLogoFromImage(k.bytes);
    EXPECT_EQ(taken, k.stored.isValid());
    if (taken) previous = c.state().storeLogo;
    EXPECT_EQ(c.state().storeLogo, previous);
    // The fallback size is that of the 500 x 1001 case, so the unreadable file has to stay right
    // after it in the list.
    EXPECT_EQ(logoSize(c.state().storeLogo), k.stored.isValid() ? k.stored : QSize(160, 320));
  }
  ASSERT_TRUE(c.save().isSuccess());
  EXPECT_EQ(userRow().value("storeLogo").toString(), previous);
  // A cleared logo is saved as the empty text.
  c.clearLogo();
  ASSERT_TRUE(c.save().isSuccess());
  EXPECT_EQ(userRow().value("storeLogo").toString(), "");
}

TEST_F(StoreSettingsSave, CloudModeUploadsThePhotoFirstAndQueuesTheProfileWhenOffline) {
  syncedClock->setCloudModeActive(true);
  QTemporaryFile photo;
  ASSERT_TRUE(photo.open());
  photo.write(imageBytes(64, 64, "JPG"));
  // Pushes the buffered bytes to disk, because the upload opens the file by its name.
  photo.flush();

  // Offline with a photo: nothing written, nothing queued, every edit kept.
  StoreSettingsController c(deps(AppMode::cloud));
  c.load();
  EXPECT_TRUE(c.state().showsAccount);
  c.setName("Karim");
  c.setPickedPhoto(photo.fileName());
  const RowMap before = userRow();
  const Result<Unit> refused = c.save();
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(refused.error().toString(), "imageUploadFailed");
  // The upload comes before the write, so a failed one leaves the row, the queue and the picked
  // photo as they were, and the user can try again.
  EXPECT_EQ(userRow(), before);
  EXPECT_EQ(queued(), 0);
  EXPECT_FALSE(c.state().saving);
  EXPECT_EQ(c.state().pickedPhoto, photo.fileName());

  // Offline without a photo: the row locally and one queued "updateUser".
  c.load();
  // The load has dropped the picked photo. With it still there, the save would need the upload
  // again and be refused offline.
  c.setName("Karim");
  ASSERT_TRUE(c.save().isSuccess());
  EXPECT_EQ(userRow().value("name").toString(), "Karim");
  EXPECT_EQ(queued(), 1);

  // Online with a photo: uploaded under the account's folder, the document
  // merged by the send after the commit; the earlier action waits for the
  // queue's replay.
  online = true;
  c.load();
  c.setPickedPhoto(photo.fileName());
  ASSERT_TRUE(c.save().isSuccess());
  const QString url = userRow().value("imageUrl").toString();
  EXPECT_FALSE(url.isEmpty());
  EXPECT_EQ(c.state().photoUrl, url);
  // Once uploaded, the local pick is forgotten and photoUrl takes its place, so another save does
  // not send the same file again.
  EXPECT_FALSE(c.state().pickedPhoto);
  const auto listed = files.listAll(userPhotosFolder(kStoreA));
  ASSERT_TRUE(listed.isSuccess());
  // The whole list is compared, so the refused attempt must have left no file behind.
  EXPECT_EQ(listed.data().files, QStringList({userPhotoPath(kStoreA, 1700000000000)}));
  EXPECT_EQ(queued(), 1);
  const auto doc = server->document({cloud_collection::kUser, kStoreA});
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->value("imageUrl").toString(), url);
}

// The program's save: the photo goes up later (on a worker there); the page
// shows saving meanwhile and nothing is written until the address comes, and
// a failed upload writes nothing.
TEST_F(StoreSettingsSave, APhotoUploadedLaterIsWrittenWhenItsAddressComes) {
  syncedClock->setCloudModeActive(true);
  online = true;
  struct Case {
    const char* what;
    Result<QString> answer;
    bool saved;
  };
  const QList<Case> cases{
      {"the upload fails", Result<QString>::failure(QStringLiteral("storage down")), false},
      {"the upload answers", Result<QString>::success(QStringLiteral("https://files.test/p.jpg")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreSettingsDeps d = deps(AppMode::cloud);
    std::function<void(Result<QString>)> answerLater;
    // The immediate upload is removed, so the controller can only go through uploadPhotoLater.
    d.uploadPhoto = nullptr;
    d.uploadPhotoLater = [&](const QString&, QObject*, std::function<void(Result<QString>)> done) {
      steps << QStringLiteral("upload");
      // The callback is kept instead of called, and the test plays the part of the upload by
      // answering when it chooses.
      answerLater = std::move(done);
    };
    StoreSettingsController ctl(d);
    ctl.load();
    ctl.setName("Karim");
    ctl.setPickedPhoto(QStringLiteral("photo.jpg"));
    // Cleared after the load and the edits, so only what saveLater does is recorded.
    steps.clear();
    const RowMap before = userRow();
    std::optional<Result<Unit>> outcome;
    ctl.saveLater([&](const Result<Unit>& r) { outcome = r; });
    // An outcome at this point would mean that the save did not wait for the photo.
    EXPECT_FALSE(outcome.has_value()) << "the save waited for the upload";
    EXPECT_TRUE(ctl.state().saving);
    EXPECT_EQ(steps, QStringList{QStringLiteral("upload")});
    // The new name must not reach the row ahead of the photo: name and address are written
    // together or not at all.
    EXPECT_EQ(userRow(), before);
    // Calling an empty std::function throws, so the test stops here if the upload was never
    // started.
    ASSERT_TRUE(answerLater);
    answerLater(c.answer);
    // The rest of the save runs inside the answer, so the outcome is there as soon as that call
    // returns.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(ctl.state().saving);
    EXPECT_EQ(outcome->isSuccess(), c.saved);
    if (c.saved) {
      EXPECT_EQ(userRow().value("imageUrl").toString(), "https://files.test/p.jpg");
      EXPECT_FALSE(ctl.state().pickedPhoto);
    } else {
      EXPECT_EQ(outcome->error().toString(), "imageUploadFailed");
      EXPECT_EQ(userRow(), before);
      // The pick survives a failed upload, so the user can save again without choosing the photo
      // anew.
      EXPECT_EQ(ctl.state().pickedPhoto, QStringLiteral("photo.jpg"));
    }
  }
}

// Each case breaks one condition and keeps the others met: cloud mode, then the connection, then a
// signed-in account. The counter shows that a refusal comes before any file is sent.
TEST(UploadProfileImage, RefusesOutsideCloudModeAndOffline) {
  int puts = 0;
  UploadProfileImageDeps d;
  d.putFile = [&](const QString&, const QString&) -> Result<QString> {
    ++puts;
    return Success(QStringLiteral("https://files/x"));
  };
  d.nowMillis = [] { return qint64(5); };
  struct Case {
    bool cloud, connected;
    std::optional<QString> account;
    QString error;
  };
  const Case cases[] = {
      {false, true, "id", "Images are not available in standalone mode yet. Save without an image."},
      {true, false, "id", "Please check your internet connection and try again"},
      {true, true, std::nullopt, "notSignedIn"},
  };
  for (const Case& c : cases) {
    // These lambdas refer to the loop's own case and are replaced at each turn, so they must not
    // be called after the loop.
    d.cloudModeActive = [&] { return c.cloud; };
    d.isConnected = [&] { return c.connected; };
    d.accountId = [&] { return c.account; };
    const auto r = uploadProfileImage(d, "/tmp/p.jpg");
    ASSERT_TRUE(r.isFailure());
    // Only the end of the text is compared, so an error that puts its kind in front of the message
    // also passes.
    EXPECT_TRUE(r.error().toString().endsWith(c.error)) << r.error().toString().toStdString();
  }
  EXPECT_EQ(puts, 0);
}

}  // namespace
}  // namespace pos::test
