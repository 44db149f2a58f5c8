#pragma once
// The cloud platform's authentication as the application uses it: an e-mail
// and password account per store owner. Calls block until the service
// answers; failures are CloudAuthException codes (CloudAuthCode) such as
// "wrong-password", "invalid-credential", "user-not-found",
// "network-request-failed", "too-many-requests", "no-current-user".
// UI thread only.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

// The sign-in service's failure codes; names as the platform writes them
// ("wrong-password"). A code this program does not know reads as other.
enum class CloudAuthCode {
  wrongPassword,
  invalidCredential,
  invalidLoginCredentials,
  networkRequestFailed,
  tooManyRequests,
  userNotFound,
  noCurrentUser,
  emailAlreadyInUse,
  invalidEmail,
  weakPassword,
  requiresRecentLogin,
  invalidVerificationCode,
  providerAlreadyLinked,
  userDisabled,
  userTokenExpired,
  internalError,
  verificationFailed,
  userMismatch,
  invalidPhoneNumber,
  other,
};
// Each code's sentence: "cloudAuthError_wrongPassword", ...; a code a person
// cannot cause gets "cloudAuthError_other". Never the code itself.
const ErrorKindTable& errorKindTable(CloudAuthCode);

// The codes' names as the service and the stand-ins write them.
namespace auth_code {
inline const QString kWrongPassword = QStringLiteral("wrong-password");
inline const QString kInvalidCredential = QStringLiteral("invalid-credential");
inline const QString kInvalidLoginCredentials = QStringLiteral("invalid-login-credentials");
inline const QString kNetworkRequestFailed = QStringLiteral("network-request-failed");
inline const QString kTooManyRequests = QStringLiteral("too-many-requests");
inline const QString kUserNotFound = QStringLiteral("user-not-found");
inline const QString kNoCurrentUser = QStringLiteral("no-current-user");
inline const QString kEmailAlreadyInUse = QStringLiteral("email-already-in-use");
inline const QString kInvalidEmail = QStringLiteral("invalid-email");
inline const QString kWeakPassword = QStringLiteral("weak-password");
inline const QString kRequiresRecentLogin = QStringLiteral("requires-recent-login");
inline const QString kInvalidVerificationCode = QStringLiteral("invalid-verification-code");
inline const QString kProviderAlreadyLinked = QStringLiteral("provider-already-linked");
}  // namespace auth_code

class CloudAuthException : public AppException {
 public:
  static inline const QString kClassName = QStringLiteral("CloudAuthException");
  explicit CloudAuthException(CloudAuthCode code, const QString& message = {}) : AppException(code, message) {}
  // A code as the service names it (see cloudAuthError).
  explicit CloudAuthException(const QString& wireCode, const QString& message = {});
};

inline bool isCloudAuthError(const Error& e, CloudAuthCode code) { return e.is(code); }
// The same for a code given by its wire name (auth_code::k...).
bool isCloudAuthError(const Error& e, const QString& wireCode);
inline Error cloudAuthError(CloudAuthCode code, const QString& message = {}) { return Error::of(code, message); }
// A code as the service names it; a name not in the table keeps its text for
// the log and reads as other.
CloudAuthCode cloudAuthCodeFromName(const QString& wireCode);
Error cloudAuthError(const QString& wireCode, const QString& message = {});

struct CloudUser {
  QString uid;
  QString email;
  QString displayName;
  QString photoUrl;
  QString phoneNumber;
  bool emailVerified = false;
  QStringList providerIds;  // "password" for e-mail and password, "phone"
  bool operator==(const CloudUser&) const = default;
};

// Reports of a phone verification; other reports of the platform are dropped.
struct PhoneVerificationEvent {
  enum class Kind { codeSent, failed };
  Kind kind = Kind::codeSent;
  QString verificationId;  // codeSent
  Error error;             // failed
};

class CloudAuth {
 public:
  virtual ~CloudAuth() = default;

  // Kept by the client across restarts until sign-out; none when signed out.
  virtual std::optional<CloudUser> currentUser() const = 0;
  virtual Result<CloudUser> reload() = 0;
  virtual Result<CloudUser> signInWithEmailAndPassword(const QString& email, const QString& password) = 0;
  // Creates the account without signing in (the identity service's sign-up call).
  virtual Result<Unit> createAccount(const QString& email, const QString& password) = 0;
  virtual Result<Unit> sendPasswordResetEmail(const QString& email) = 0;
  virtual Result<Unit> sendEmailVerification() = 0;
  // The new address replaces the old one once the mail sent to it is confirmed.
  virtual Result<Unit> verifyBeforeUpdateEmail(const QString& newEmail) = 0;
  virtual Result<CloudUser> linkWithEmailAndPassword(const QString& email, const QString& password) = 0;
  virtual Result<CloudUser> linkWithPhone(const QString& verificationId, const QString& smsCode) = 0;
  virtual void verifyPhoneNumber(const QString& phoneNumber,
                                 std::function<void(const PhoneVerificationEvent&)> onEvent) = 0;
  virtual Result<Unit> reauthenticate(const QString& email, const QString& password) = 0;
  virtual Result<Unit> deleteCurrentUser() = 0;
  virtual void signOut() = 0;
};

}  // namespace pos
