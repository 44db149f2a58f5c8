#pragma once
// Password and recovery-code hashing: PBKDF2 with HMAC-SHA-256 over the UTF-8
// text, a 16-byte random salt, 60 000 iterations and a 32-byte key, kept as
// standard Base64 texts with the iteration count. The derivation runs on the
// thread pool; the futures finish there and callers continue on the UI thread.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <optional>

#include "users/local_user_error.h"

namespace pos {

inline constexpr int kPasswordIterations = 60000;
inline constexpr int kPasswordSaltBytes = 16;
inline constexpr int kPasswordKeyBytes = 32;
// Stored counts outside these bounds are refused: too few make a hash cheap to
// attack, too many let a tampered row stall the device.
inline constexpr qint64 kMinStoredIterations = 1000;
inline constexpr qint64 kMaxStoredIterations = 10000000;

struct PasswordHash {
  QString hash;  // Base64 of the derived key
  QString salt;  // Base64 of the salt
  qint64 iterations = 0;
  bool operator==(const PasswordHash&) const = default;
};

// Raw PBKDF2-HMAC-SHA-256; throws std::runtime_error when OpenSSL fails.
QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength);

// Blocking forms (worker threads, benchmarks). The salt is drawn from the
// app's random source unless given.
PasswordHash hashPasswordNow(const QString& password, std::optional<QByteArray> salt = std::nullopt);
// False for a hash or salt that is empty or not Base64, a key that is not 32
// bytes, or an iteration count outside the stored bounds; compares in
// constant time.
bool verifyPasswordHashNow(const QString& password, const PasswordHash& stored);

QFuture<PasswordHash> hashPassword(const QString& password);
QFuture<bool> verifyPasswordHash(const QString& password, const PasswordHash& stored);

// The password rule: fewer than 4 UTF-16 units -> passwordTooShort; an owner
// also needs 8 units with an ASCII digit and an ASCII capital A-Z.
std::optional<LocalUserError> validatePassword(const QString& password, bool owner);

}  // namespace pos
