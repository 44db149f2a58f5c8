// In-process authentication and file storage.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "cloud/cloud_error.h"
#include "cloud/in_process_cloud_auth.h"
#include "cloud/in_process_file_storage.h"

using namespace pos;

// Both clients are built on one shared backend, which holds the accounts and the session. That is
// why a client made after the first is destroyed can still find the user signed in.
TEST(InProcessAuth, SignUpSignInAndSessionSurvivesRestart) {
  auto backend = std::make_shared<InProcessAuthBackend>();
  {
    InProcessCloudAuth auth(backend);
    // Three characters fall short of the minimum of six. The message is compared whole, so the
    // text after the code matters as well.
    EXPECT_EQ(auth.createAccount("a@b.com", "123").error().message,
              "WEAK_PASSWORD : Password should be at least 6 characters");
    ASSERT_TRUE(auth.createAccount("Owner@Shop.dz", "secret1").isSuccess());
    // The address differs from the created one only in letter case and still counts as a
    // duplicate. The session later reports it in lower case.
    EXPECT_EQ(auth.createAccount("owner@shop.dz", "secret1").error().message, "EMAIL_EXISTS");
    EXPECT_FALSE(auth.currentUser());  // creating does not sign in

    // A wrong password and an unknown address give two different codes, so callers can tell them
    // apart.
    EXPECT_TRUE(
        isCloudAuthError(auth.signInWithEmailAndPassword("owner@shop.dz", "nope").error(), auth_code::kWrongPassword));
    EXPECT_TRUE(
        isCloudAuthError(auth.signInWithEmailAndPassword("x@shop.dz", "secret1").error(), auth_code::kUserNotFound));
    auto user = auth.signInWithEmailAndPassword("owner@shop.dz", "secret1");
    ASSERT_TRUE(user.isSuccess());
    EXPECT_EQ(user.data().providerIds, QStringList{"password"});
  }
  // A new client (the app after a restart) starts signed in.
  InProcessCloudAuth restarted(backend);
  ASSERT_TRUE(restarted.currentUser());
  EXPECT_EQ(restarted.currentUser()->email, "owner@shop.dz");
  // Signing out clears the session in the backend too: a third client finds no user, and the
  // signed-out one is refused a verification mail.
  restarted.signOut();
  EXPECT_FALSE(InProcessCloudAuth(backend).currentUser());
  EXPECT_TRUE(isCloudAuthError(restarted.sendEmailVerification().error(), auth_code::kNoCurrentUser));
}

TEST(InProcessAuth, TooManyWrongPasswordsAndNetworkFailures) {
  auto backend = std::make_shared<InProcessAuthBackend>();
  InProcessCloudAuth auth(backend);
  ASSERT_TRUE(auth.createAccount("o@s.dz", "secret1").isSuccess());
  // Five failures use up the allowance. The sixth call has the right password and is still
  // refused, so the block takes precedence over a correct password.
  for (int i = 0; i < 5; ++i) auth.signInWithEmailAndPassword("o@s.dz", "bad");
  EXPECT_TRUE(
      isCloudAuthError(auth.signInWithEmailAndPassword("o@s.dz", "secret1").error(), auth_code::kTooManyRequests));
  backend->setReachable(false);
  EXPECT_TRUE(isCloudAuthError(auth.sendPasswordResetEmail("o@s.dz").error(), auth_code::kNetworkRequestFailed));
}

TEST(InProcessAuth, PhoneLinkEmailChangeAndDeletion) {
  auto backend = std::make_shared<InProcessAuthBackend>();
  InProcessCloudAuth auth(backend);
  ASSERT_TRUE(auth.createAccount("o@s.dz", "secret1").isSuccess());
  ASSERT_TRUE(auth.signInWithEmailAndPassword("o@s.dz", "secret1").isSuccess());

  // Stays empty until the callback fills it, which lets the test tell "not yet reported" from
  // "reported".
  std::optional<PhoneVerificationEvent> event;
  auth.verifyPhoneNumber("+213555000111", [&](const PhoneVerificationEvent& e) { event = e; });
  EXPECT_FALSE(event);  // reported later, through the event loop
  // The passes are bounded, so an event that never comes fails the assertion below instead of
  // hanging the test.
  for (int i = 0; i < 5 && !event; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(event);
  ASSERT_EQ(event->kind, PhoneVerificationEvent::Kind::codeSent);
  const QString code = backend->sentMessages().last().code;
  // The wrong code is chosen to differ from the real one: if 000000 was sent, 111111 is tried. The
  // failure does not use up the verification id, as the next call links with it.
  EXPECT_TRUE(
      isCloudAuthError(auth.linkWithPhone(event->verificationId, "000000" == code ? "111111" : "000000").error(),
                       auth_code::kInvalidVerificationCode));
  auto linked = auth.linkWithPhone(event->verificationId, code);
  ASSERT_TRUE(linked.isSuccess());
  EXPECT_EQ(linked.data().phoneNumber, "+213555000111");

  ASSERT_TRUE(auth.verifyBeforeUpdateEmail("new@s.dz").isSuccess());
  EXPECT_EQ(auth.reload().data().email, "o@s.dz");  // unchanged until confirmed
  // Stands for the user confirming from the new mailbox. The client sees the new address after a
  // reload, and the password stays the same.
  ASSERT_TRUE(backend->confirmEmailChange(auth.currentUser()->uid));
  EXPECT_EQ(auth.reload().data().email, "new@s.dz");

  EXPECT_TRUE(isCloudAuthError(auth.reauthenticate("new@s.dz", "bad").error(), auth_code::kWrongPassword));
  ASSERT_TRUE(auth.reauthenticate("new@s.dz", "secret1").isSuccess());
  ASSERT_TRUE(auth.deleteCurrentUser().isSuccess());
  EXPECT_FALSE(auth.currentUser());
  EXPECT_EQ(backend->accountCount(), 0);
}

TEST(InProcessStorage, PutListDeleteUserPhotos) {
  QTemporaryDir dir;
  const QString local = dir.filePath("photo.jpg");
  QFile f(local);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The second hex escape ends at the j, which is no hex digit, so six bytes are written: FF, D8
  // and four letters.
  f.write("\xFF\xD8jpeg");
  // Closing flushes the buffered bytes to disk before the upload reads the file by its path.
  f.close();

  InProcessFileStorage storage;
  const QString path = userPhotoPath("uid1", 1700000000123);
  EXPECT_EQ(path, "stores/uid1/user_photos/UserImage_1700000000123.jpg");
  auto url = storage.putFile(path, local, kJpegContentType);
  ASSERT_TRUE(url.isSuccess());
  EXPECT_EQ(storage.download(url.data()), QByteArray("\xFF\xD8jpeg"));
  EXPECT_EQ(storage.file(path)->contentType, "image/jpeg");

  // A listing covers one level: the photo lies a folder deeper, so only that folder is named, by
  // its full path.
  auto listing = storage.listAll("stores/uid1");
  ASSERT_TRUE(listing.isSuccess());
  EXPECT_TRUE(listing.data().files.isEmpty());
  EXPECT_EQ(listing.data().folders, QStringList{"stores/uid1/user_photos"});
  EXPECT_EQ(storage.listAll(userPhotosFolder("uid1")).data().files, QStringList{path});

  EXPECT_TRUE(
      isCloudError(storage.putFile("stores/../x.jpg", local, kJpegContentType).error(), cloud_code::kInvalidArgument));
  ASSERT_TRUE(storage.deleteFile(path).isSuccess());
  // Deleting twice is an error here, so a caller that repeats a delete has to expect this code.
  EXPECT_TRUE(isCloudError(storage.deleteFile(path).error(), "object-not-found"));
  storage.setReachable(false);
  EXPECT_TRUE(isCloudError(storage.listAll("stores").error(), cloud_code::kUnavailable));
}
