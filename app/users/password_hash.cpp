/*
 * Derives keys from passwords and checks passwords against stored hashes. The two future-returning
 * functions run the blocking ones on the work pool, and both of those go through pbkdf2HmacSha256.
 * A hash is kept with its salt and iteration count because verification must repeat the derivation
 * with exactly these values. validatePassword stands apart and looks only at the text.
 */
#include "users/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "data/platform/clock.h"
#include "data/platform/threads.h"

namespace pos {

QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations, int keyLength) {
  QByteArray out(keyLength, Qt::Uninitialized);
  if (iterations < 1 || keyLength < 1 ||
      PKCS5_PBKDF2_HMAC(password.constData(), password.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                        salt.size(), iterations, EVP_sha256(), keyLength,
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

PasswordHash hashPasswordNow(const QString& password, std::optional<QByteArray> salt) {
  const QByteArray s = salt ? *salt : appRandom().bytes(kPasswordSaltBytes);
  const QByteArray key = pbkdf2HmacSha256(password.toUtf8(), s, kPasswordIterations, kPasswordKeyBytes);
  return PasswordHash{QString::fromLatin1(key.toBase64()), QString::fromLatin1(s.toBase64()), kPasswordIterations};
}

namespace {
// Characters above 0x7f are refused before toLatin1, which could otherwise change them. Decoding
// stops at the first error instead of skipping bad characters, so a damaged text gives none rather
// than other bytes.
std::optional<QByteArray> strictBase64(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (QChar c : text)
    if (c.unicode() > 0x7f) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}
}  // namespace

bool verifyPasswordHashNow(const QString& password, const PasswordHash& stored) {
  // Checked first, so an extreme count costs no derivation; the upper bound also fits an int,
  // which the cast below relies on.
  if (stored.iterations < kMinStoredIterations || stored.iterations > kMaxStoredIterations) return false;
  const auto salt = strictBase64(stored.salt);
  const auto expected = strictBase64(stored.hash);
  // The comparison below reads kPasswordKeyBytes bytes from both buffers, so a key of another
  // length must be turned away here.
  if (!salt || !expected || expected->size() != kPasswordKeyBytes) return false;
  try {
    const QByteArray derived =
        pbkdf2HmacSha256(password.toUtf8(), *salt, static_cast<int>(stored.iterations), kPasswordKeyBytes);
    return CRYPTO_memcmp(derived.constData(), expected->constData(), kPasswordKeyBytes) == 0;
  } catch (...) {
    return false;
  }
}

QFuture<PasswordHash> hashPassword(const QString& password) {
  // The salt is drawn here so that the random source is only used on the
  // caller's thread.
  const QByteArray salt = appRandom().bytes(kPasswordSaltBytes);
  return runOnWorkPool([password, salt] { return hashPasswordNow(password, salt); });
}

QFuture<bool> verifyPasswordHash(const QString& password, const PasswordHash& stored) {
  return runOnWorkPool([password, stored] { return verifyPasswordHashNow(password, stored); });
}

std::optional<LocalUserError> validatePassword(const QString& password, bool owner) {
  // The length rule comes first for owners too: "Ab1" is too short, while "Abc1" is accepted for
  // another user and weak for an owner.
  if (password.size() < 4) return LocalUserError::passwordTooShort;
  if (owner) {
    bool digit = false, capital = false;
    for (QChar c : password) {
      const char16_t u = c.unicode();
      if (u >= u'0' && u <= u'9') digit = true;
      if (u >= u'A' && u <= u'Z') capital = true;
    }
    if (password.size() < 8 || !digit || !capital) return LocalUserError::weakOwnerPassword;
  }
  return std::nullopt;
}

}  // namespace pos
