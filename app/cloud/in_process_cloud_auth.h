#pragma once
// In-process authentication for tests and development. Accounts and the
// remembered session live in an InProcessAuthBackend that outlives clients,
// so a new client plays the app after a restart: it starts signed in when the
// previous one did not sign out. Mails and text messages are recorded, not
// sent. Passwords are kept as salted SHA-256 digests.

#include <QHash>
#include <QList>
#include <QObject>
#include <memory>

#include "cloud/cloud_auth.h"

namespace pos {

struct SentAuthMessage {
  enum class Kind { passwordReset, emailVerification, emailChange, smsCode };
  Kind kind;
  QString to;    // address or phone number
  QString code;  // the code a person would type or follow
};

class InProcessAuthBackend {
 public:
  struct Account {
    CloudUser user;
    QByteArray salt;
    QByteArray passwordDigest;  // empty: no password provider
    QString pendingEmail;
    int failedSignIns = 0;
  };

  // Stops answering: every call fails with "network-request-failed".
  void setReachable(bool reachable) { reachable_ = reachable; }
  bool isReachable() const { return reachable_; }
  // The next call fails with this code (a CloudAuthException).
  void failNext(const QString& code) { nextFailure_ = code; }
  // Confirms the mail of a pending e-mail change, as clicking its link would.
  bool confirmEmailChange(const QString& uid);
  // Marks the address verified, as the verification link would.
  bool confirmEmailVerification(const QString& uid);

  const QList<SentAuthMessage>& sentMessages() const { return sent_; }
  std::optional<CloudUser> account(const QString& uid) const;
  std::optional<CloudUser> accountByEmail(const QString& email) const;
  int accountCount() const { return static_cast<int>(accounts_.size()); }

 private:
  friend class InProcessCloudAuth;
  static constexpr int kMaxFailedSignIns = 5;
  std::optional<Error> takeFailure();
  QString findUid(const QString& email) const;
  QHash<QString, Account> accounts_;                            // by uid
  QString sessionUid_;                                          // the remembered signed-in user
  QHash<QString, QPair<QString, QString>> phoneVerifications_;  // id -> (phone, code)
  QList<SentAuthMessage> sent_;
  bool reachable_ = true;
  QString nextFailure_;
};

class InProcessCloudAuth : public QObject, public CloudAuth {
 public:
  explicit InProcessCloudAuth(std::shared_ptr<InProcessAuthBackend> backend, QObject* parent = nullptr);

  std::optional<CloudUser> currentUser() const override;
  Result<CloudUser> reload() override;
  Result<CloudUser> signInWithEmailAndPassword(const QString& email, const QString& password) override;
  // Fails as the sign-up call does: a plain message ("EMAIL_EXISTS",
  // "INVALID_EMAIL", "WEAK_PASSWORD : ...").
  Result<Unit> createAccount(const QString& email, const QString& password) override;
  Result<Unit> sendPasswordResetEmail(const QString& email) override;
  Result<Unit> sendEmailVerification() override;
  Result<Unit> verifyBeforeUpdateEmail(const QString& newEmail) override;
  Result<CloudUser> linkWithEmailAndPassword(const QString& email, const QString& password) override;
  Result<CloudUser> linkWithPhone(const QString& verificationId, const QString& smsCode) override;
  void verifyPhoneNumber(const QString& phoneNumber,
                         std::function<void(const PhoneVerificationEvent&)> onEvent) override;
  Result<Unit> reauthenticate(const QString& email, const QString& password) override;
  Result<Unit> deleteCurrentUser() override;
  void signOut() override;

  InProcessAuthBackend& backend() { return *backend_; }

 private:
  std::optional<Error> precheck() const;
  InProcessAuthBackend::Account* current() const;
  std::shared_ptr<InProcessAuthBackend> backend_;
  std::optional<CloudUser> user_;
};

}  // namespace pos
