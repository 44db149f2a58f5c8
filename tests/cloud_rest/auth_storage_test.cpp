// Authentication and file storage of the REST adapter against the stand-in.

#include "cloud_rest/rest_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "cloud/rest/cloud_user_providers.h"

namespace pos::test {
namespace {

class RestAuth : public RestFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(auth->createAccount("owner@shop.dz", "secret-pass").isSuccess()); }
};

TEST_F(RestAuth, SignUpAnswersAsTheServiceSaysAndNeverSignsIn) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    QString email;
    std::optional<QString> failure;  // none: created
  };
  // The last two rows must both end in the general text: one answer has a body without a message,
  // the other does not arrive at all. Each is armed for one sign-up only, so it cannot spill into
  // the next row.
  const Case cases[] = {
      {"created", [] {}, "new@shop.dz", std::nullopt},
      {"taken", [] {}, "owner@shop.dz", QStringLiteral("EMAIL_EXISTS")},
      {"400 without a message", [&] { standIn.failNext(400, 1, ":signUp", "{}"); }, "x@shop.dz",
       QStringLiteral("Account creation failed.")},
      {"no answer", [&] { standIn.dropNext(1, false, ":signUp"); }, "y@shop.dz",
       QStringLiteral("Account creation failed.")},
  };
  for (const auto& c : cases) {
    c.arrange();
    const auto r = auth->createAccount(c.email, "secret-pass");
    // An empty failure means success is expected, so one comparison covers both outcomes.
    EXPECT_EQ(r.isSuccess(), !c.failure) << c.what;
    if (c.failure && r.isFailure()) {
      EXPECT_EQ(r.error().message, *c.failure) << c.what;
    }
    EXPECT_FALSE(auth->currentUser()) << c.what;
  }
  EXPECT_TRUE(standIn.auth().accountByEmail("new@shop.dz"));
  // The exact call: key in the query, JSON with returnSecureToken.
  const QString signUp = standIn.requests().first();
  // The first recorded request is the one SetUp made, not one from the table; that is why the body
  // below holds the owner's e-mail.
  EXPECT_TRUE(signUp.startsWith("POST /v1/accounts:signUp?key=" + CloudOptions::kDefaultApiKey))
      << signUp.toStdString();
  const QJsonObject body = QJsonDocument::fromJson(standIn.bodies().first()).object();
  EXPECT_EQ(body.value("returnSecureToken").toBool(), true);
  EXPECT_EQ(body.value("email").toString(), "owner@shop.dz");
}

TEST_F(RestAuth, SignInErrorsBecomeTheCodesCallersTest) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    QString password;
    QString code;
  };
  // The throttled answer carries explanatory text after its code, so matching the whole message
  // against a bare code would miss it.
  const Case cases[] = {
      {"wrong password", [] {}, "nope-nope", auth_code::kWrongPassword},
      {"throttled",
       [&] {
         standIn.failNext(400, 1, ":signInWithPassword",
                          R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : Access disabled"}})");
       },
       "secret-pass", auth_code::kTooManyRequests},
      {"new login error",
       [&] {
         standIn.failNext(400, 1, ":signInWithPassword",
                          R"({"error":{"code":400,"message":"INVALID_LOGIN_CREDENTIALS"}})");
       },
       "secret-pass", auth_code::kInvalidLoginCredentials},
      {"no network", [&] { standIn.setReachable(false); }, "secret-pass", auth_code::kNetworkRequestFailed},
  };
  for (const auto& c : cases) {
    c.arrange();
    const auto r = auth->signInWithEmailAndPassword("owner@shop.dz", c.password);
    ASSERT_TRUE(r.isFailure()) << c.what;
    EXPECT_TRUE(isCloudAuthError(r.error(), c.code)) << c.what << ": " << r.error().toString().toStdString();
    // Only the last row makes the service unreachable. Restoring it after each row keeps the rows
    // independent and rules out a network error in the reload below.
    standIn.setReachable(true);
  }
  EXPECT_FALSE(auth->currentUser());
  EXPECT_TRUE(isCloudAuthError(auth->reload().error(), auth_code::kNoCurrentUser));
}

// The adapters share only the path of the secrets file, so whatever the second one knows about the
// user must have been written there by the first.
TEST_F(RestAuth, SessionLivesInTheSecretsFileAndSurvivesARestart) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets.json");
  auto file = std::make_shared<FileSecrets>(path);
  RestCloudAuth first(standIn.options(), file);
  const auto in = first.signInWithEmailAndPassword("owner@shop.dz", "secret-pass");
  ASSERT_TRUE(in.isSuccess()) << in.error().toString().toStdString();
  EXPECT_EQ(in.data().email, "owner@shop.dz");
  EXPECT_EQ(in.data().providerIds, QStringList{"password"});
  // Only the read and write bits of group and others are masked in, so the owner's own permissions
  // do not affect the check.
  EXPECT_EQ(
      QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
  EXPECT_TRUE(file->read(RestCloudAuth::kRefreshTokenSecret));

  // The next start is signed in; its first call gets an ID token from the refresh token.
  RestCloudAuth second(standIn.options(), std::make_shared<FileSecrets>(path));
  ASSERT_TRUE(second.currentUser());
  EXPECT_EQ(second.currentUser()->uid, in.data().uid);
  // Sign-in traffic may already be counted, so this is the baseline: the first reload brings the
  // difference to 1, the refused ID token to 2.
  const int refreshesBefore = standIn.requestCount("/v1/token");
  ASSERT_TRUE(second.reload().isSuccess());
  EXPECT_EQ(standIn.requestCount("/v1/token") - refreshesBefore, 1);

  // A refused ID token is refreshed once and the call goes through.
  standIn.expireIdTokens();
  ASSERT_TRUE(second.reload().isSuccess());
  EXPECT_EQ(standIn.requestCount("/v1/token") - refreshesBefore, 2);

  const auto user = getCurrentCloudUser(second);
  // The result wraps an optional: success alone does not mean there is a user, so both layers are
  // asserted before the value is dereferenced.
  ASSERT_TRUE(user.isSuccess());
  ASSERT_TRUE(user.data());
  EXPECT_EQ(user.data()->id, in.data().uid);
  EXPECT_EQ(user.data()->email, std::optional<QString>("owner@shop.dz"));

  second.signOut();
  // A third adapter built from the same path finds no user, so signing out must clear the stored
  // session and not just the one in memory.
  EXPECT_FALSE(RestCloudAuth(standIn.options(), std::make_shared<FileSecrets>(path)).currentUser());
  EXPECT_FALSE(getCurrentCloudUser(second).data());
}

TEST_F(RestAuth, LogsHoldNoKeyTokenOrPassword) {
  // Must exist before the first call, or the lines of the earlier steps would be missed. Each
  // failing step uses its own password, so a leak names the step it came from.
  LogCatcher logs;
  standIn.failNext(400, 1, ":signUp", R"({"error":{"code":400,"message":"EMAIL_EXISTS"}})");
  EXPECT_TRUE(auth->createAccount("owner@shop.dz", "pw-in-signup-1").isFailure());
  EXPECT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "pw-wrong-22").isFailure());
  standIn.setReachable(false);  // the failure line names the address, key included
  EXPECT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "pw-offline-3").isFailure());
  standIn.setReachable(true);
  ASSERT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "secret-pass").isSuccess());
  // With the ID token expired, reload has to refresh, and the next line makes exactly that request
  // fail.
  standIn.expireIdTokens();
  standIn.failNext(500, 1, "/v1/token");
  EXPECT_TRUE(auth->reload().isFailure());  // refresh refused: logged
  standIn.failNext(403, 1, ":runQuery");
  EXPECT_TRUE(store.query(CloudQuery("Product")).isFailure());
  const QString text = logs.all();
  // Proves that an address was logged with its key masked; without this, an empty log would pass
  // all the checks below.
  EXPECT_TRUE(text.contains("key=***")) << text.toStdString();
  // The last two entries are fragments, so a token is caught whatever follows them. Harmless log
  // text containing either fragment would fail the test as well.
  for (const QString& secret : {CloudOptions::kDefaultApiKey, QString("pw-in-signup-1"), QString("pw-wrong-22"),
                                QString("pw-offline-3"), QString("secret-pass"), QString("refresh-"), QString("id-")})
    EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in:\n" << text.toStdString();
}

TEST_F(RestAuth, AccountOperationsReachTheService) {
  ASSERT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "secret-pass").isSuccess());
  EXPECT_TRUE(auth->sendEmailVerification().isSuccess());
  EXPECT_TRUE(auth->sendPasswordResetEmail("owner@shop.dz").isSuccess());
  EXPECT_TRUE(isCloudAuthError(auth->sendPasswordResetEmail("nobody@shop.dz").error(), auth_code::kUserNotFound));
  // One verification and one reset message. The reset for the unknown e-mail must add none.
  EXPECT_EQ(standIn.auth().sentMessages().size(), 2);
  EXPECT_TRUE(isCloudAuthError(auth->reauthenticate("owner@shop.dz", "bad-pass").error(), auth_code::kWrongPassword));
  EXPECT_TRUE(auth->reauthenticate("owner@shop.dz", "secret-pass").isSuccess());

  std::optional<PhoneVerificationEvent> phone;
  auth->verifyPhoneNumber("+213555000000", [&](const PhoneVerificationEvent& e) { phone = e; });
  EXPECT_FALSE(phone);  // reported later, never inside the call
  ASSERT_TRUE(waitFor([&] { return phone.has_value(); }));
  EXPECT_EQ(phone->kind, PhoneVerificationEvent::Kind::failed);
  // Phone verification ends in a failed event here; only one word of its message is pinned, so the
  // rest may be reworded.
  EXPECT_TRUE(phone->error.message.contains("browser"));

  // Taken before the deletion, because currentUser is empty afterwards and the uid is still needed
  // to look the account up.
  const QString uid = auth->currentUser()->uid;
  ASSERT_TRUE(auth->deleteCurrentUser().isSuccess());
  EXPECT_FALSE(auth->currentUser());
  EXPECT_FALSE(standIn.auth().account(uid));
}

TEST_F(RestAuth, UserPhotosUploadListAndDelete) {
  RestFileStorage files(standIn.options(), auth);
  QTemporaryDir dir;
  QFile photo(dir.filePath("me.jpg"));
  ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
  // The length is given explicitly: 4 bytes from the escapes and 11 of text make 15. The space
  // after the last escape also ends it, so the letters are not read as hex digits.
  photo.write(QByteArray("\xff\xd8\xff\xe0 jpeg bytes", 15));
  // Closing flushes the bytes to disk; the uploads below open the file by name.
  photo.close();

  // Not signed in: no folder, no upload.
  UserImageRemoteDataSource source(files, [&]() -> std::optional<QString> {
    // Asked again on later calls, so the same source has no folder before sign-in and one
    // afterwards.
    return auth->currentUser() ? std::optional<QString>(auth->currentUser()->uid) : std::nullopt;
  });
  UserImageRepositoryImpl images([] { return true; }, source);
  EXPECT_FALSE(source.userPhotosFolder());
  EXPECT_EQ(images.uploadProfileImage(photo.fileName()).error().message, kNotSignedIn);

  ASSERT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "secret-pass").isSuccess());
  const QString uid = auth->currentUser()->uid;
  // The number becomes part of the file name, so a fixed one makes the expected path below exact.
  const auto url = source.uploadUserPhoto(photo.fileName(), 1717236000123);
  ASSERT_TRUE(url.isSuccess()) << url.error().toString().toStdString();
  const QString path = "stores/" + uid + "/user_photos/UserImage_1717236000123.jpg";
  ASSERT_TRUE(standIn.files().file(path));
  EXPECT_EQ(standIn.files().file(path)->contentType, "image/jpeg");
  EXPECT_EQ(standIn.files().file(path)->bytes, QByteArray("\xff\xd8\xff\xe0 jpeg bytes", 15));
  // The address downloads the bytes.
  rest::HttpRequest get;
  get.url = QUrl(url.data());
  // The request is given nothing but the address, so the returned URL must be enough on its own to
  // fetch the photo.
  const auto got = rest::sendHttp(get, 2000);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.response.body, QByteArray("\xff\xd8\xff\xe0 jpeg bytes", 15));

  ASSERT_TRUE(
      files.putFile("stores/" + uid + "/user_photos/old/a.jpg", photo.fileName(), kJpegContentType).isSuccess());
  // The file just added lies one level deeper. The listing must name its folder and leave the file
  // itself out, as only direct children are listed.
  const auto listing = files.listAll(*source.userPhotosFolder());
  ASSERT_TRUE(listing.isSuccess());
  EXPECT_EQ(listing.data().files, QStringList{path});
  EXPECT_EQ(listing.data().folders, QStringList{"stores/" + uid + "/user_photos/old"});

  ASSERT_TRUE(files.deleteFile(path).isSuccess());
  EXPECT_FALSE(standIn.files().file(path));
  // A second delete of the same path is an error with its own kind, not a silent success.
  EXPECT_EQ(files.deleteFile(path).error().kind, "object-not-found");
  // The same call failed above for want of a user; signing in is what changed.
  EXPECT_TRUE(images.uploadProfileImage(photo.fileName()).isSuccess());
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

TEST_F(RestAuth, DocumentCallsCarryTheIdTokenAndRefreshItOnceWhenRefused) {
  ASSERT_TRUE(auth->signInWithEmailAndPassword("owner@shop.dz", "secret-pass").isSuccess());
  // The user's own document: the project's rules refuse any other.
  ASSERT_TRUE(
      store.set(documentRef("Product", 1), {{"name", "Tea"}, {"createdById", auth->currentUser()->uid}}).isSuccess());
  const int refreshes = standIn.requestCount("/v1/token");
  standIn.expireIdTokens();
  ASSERT_TRUE(store.get(documentRef("Product", 1), ReadSource::server).isSuccess());
  // The read succeeds although its ID token had expired, at the cost of a single refresh.
  EXPECT_EQ(standIn.requestCount("/v1/token") - refreshes, 1);
  // A refresh that is refused too ends in the service's code, after one try.
  standIn.expireIdTokens();
  standIn.failNext(400, 1, "/v1/token", R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN"}})");
  const auto refused = store.get(documentRef("Product", 1), ReadSource::server);
  ASSERT_TRUE(refused.isFailure());
  EXPECT_TRUE(isCloudError(refused.error(), cloud_code::kUnauthenticated));
  // One refresh from the read above plus the refused one make 2; a retry of the refused refresh
  // would make 3.
  EXPECT_EQ(standIn.requestCount("/v1/token") - refreshes, 2);
}

}  // namespace
}  // namespace pos::test
