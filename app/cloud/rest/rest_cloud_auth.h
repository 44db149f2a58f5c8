#pragma once
// The cloud platform's authentication over its identity REST interface. The
// signed-in user and the refresh token live in the secrets store (never in
// the preferences); the ID token stays in memory and is refreshed from the
// refresh token (the secure token service's v1/token, form-encoded, answered
// in snake_case) when missing, when less than kRefreshBeforeExpirySecs (or
// half) of the lifetime the service gave it is left by this program's clock,
// or when the service refused it (once per call; one refresh for every call
// that met the same token). The service's error texts become the codes
// callers test ("INVALID_PASSWORD" -> "wrong-password",
// "TOO_MANY_ATTEMPTS_TRY_LATER" -> "too-many-requests", no answer ->
// "network-request-failed"). Account creation is the sign-up call exactly:
// 200 creates without signing in; any other status fails with the body's
// error.message, or "Account creation failed.". Phone verification needs a
// browser challenge this program cannot show: it reports a failure.
// Logs never hold the key, a token or a password.
// Threads: the account calls belong to the UI thread's runCloudCall workers
// or a worker of their own; idToken and refreshIdToken (what the document
// store and file storage use) may be called from any thread at once: the
// session is locked and one refresh runs at a time.

#include <QObject>
#include <QRecursiveMutex>

#include "cloud/cloud_auth.h"
#include "cloud/rest/cloud_options.h"
#include "cloud/rest/id_token_source.h"
#include "data/platform/clock.h"
#include "data/platform/secrets_store.h"

namespace pos {

class RestCloudAuth : public QObject, public CloudAuth, public IdTokenSource {
 public:
  static inline const QString kUserSecret = QStringLiteral("cloud.auth.user");
  static inline const QString kRefreshTokenSecret = QStringLiteral("cloud.auth.refreshToken");

  static constexpr qint64 kRefreshBeforeExpirySecs = 60;

  // The clock may be null (the computer's).
  RestCloudAuth(CloudOptions options, std::shared_ptr<SecretsStore> secrets,
                std::shared_ptr<const Clock> clock = nullptr, QObject* parent = nullptr);

  std::optional<CloudUser> currentUser() const override { return user_; }
  Result<CloudUser> reload() override;
  Result<CloudUser> signInWithEmailAndPassword(const QString& email, const QString& password) override;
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

  std::optional<QString> idToken() override;
  bool refreshIdToken(const QString& refused) override;

  // "INVALID_PASSWORD" (or "WEAK_PASSWORD : ...") -> the code callers test.
  static QString codeForMessage(const QString& message);

 private:
  struct Reply {
    int status = 0;  // 0: no answer
    QJsonObject json;
  };
  Reply post(const QString& base, const QString& path, const QByteArray& body, const QByteArray& contentType);
  Result<QJsonObject> identity(const QString& method, QJsonObject body, bool withToken);
  Result<CloudUser> signedIn(const QJsonObject& reply);
  Result<CloudUser> lookup();
  void saveSession();
  // With the session locked.
  bool refresh();
  bool idTokenFresh() const;
  void keepIdToken(const QString& token, const QJsonValue& expiresIn, qint64 sinceMicros);

  CloudOptions options_;
  std::shared_ptr<SecretsStore> secrets_;
  std::optional<CloudUser> user_;
  QString refreshToken_;
  QString idToken_;
  qint64 idTokenRefreshAtMicros_ = 0;  // 0: no lifetime given
  std::shared_ptr<const Clock> clock_;
  // The last token refresh got no answer: the service was out of reach.
  bool refreshUnreachable_ = false;
  QRecursiveMutex sessionMutex_;
};

}  // namespace pos
