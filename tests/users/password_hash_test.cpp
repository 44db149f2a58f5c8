/*
 * Pins down the password, permission, recovery code and random id helpers as pure functions,
 * without a database. Stored hashes carry their own salt and iteration count, so the tests cover
 * both how new hashes are made and which stored ones are accepted. Table tests give each rule its
 * edge cases, and a change to an encoding or limit here affects values that are already saved.
 */
#include "users_test_support.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QRegularExpression>

#include "data/entities/local_permission.h"
#include "users/password_hash.h"
#include "users/recovery_code.h"
#include "users/session_store.h"

using namespace pos;
using pos::test::await;

// Asking for 64 bytes takes two SHA-256 blocks of 32 bytes each, so the block counter is tested
// along with the iteration loop.
TEST(Pbkdf2, MatchesPublishedVectors) {
  // RFC 7914, section 11: PBKDF2-HMAC-SHA256 test vectors.
  EXPECT_EQ(pbkdf2HmacSha256("passwd", "salt", 1, 64).toHex(),
            QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
  EXPECT_EQ(pbkdf2HmacSha256("Password", "NaCl", 80000, 64).toHex(),
            QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
}

namespace {
// Builds a stored hash directly, so a test can choose the iteration count and key length that
// hashPassword fixes. The constant salt makes the result repeatable.
PasswordHash hashWith(const QString& password, int iterations, int keyLength = kPasswordKeyBytes) {
  const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  const QByteArray key = pbkdf2HmacSha256(password.toUtf8(), salt, iterations, keyLength);
  return PasswordHash{QString::fromLatin1(key.toBase64()), QString::fromLatin1(salt.toBase64()), iterations};
}
}  // namespace

TEST(PasswordHashing, NewHashesUseTheFixedParametersAndFreshSalts) {
  const PasswordHash a = await(hashPassword(QStringLiteral("Secret123")));
  const PasswordHash b = await(hashPassword(QStringLiteral("Secret123")));
  // Changing this number affects new hashes only, since verification uses the count stored with
  // each hash.
  EXPECT_EQ(a.iterations, 60000);
  EXPECT_EQ(QByteArray::fromBase64(a.salt.toLatin1()).size(), 16);
  EXPECT_EQ(QByteArray::fromBase64(a.hash.toLatin1()).size(), 32);
  // The same password was hashed twice, so equal salts here would also make equal passwords
  // visible in the stored data.
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.hash, b.hash);
  EXPECT_TRUE(await(verifyPasswordHash(QStringLiteral("Secret123"), a)));
  EXPECT_FALSE(await(verifyPasswordHash(QStringLiteral("secret123"), a)));
}

TEST(PasswordHashing, StoredIterationCountIsHonouredWithinBounds) {
  EXPECT_TRUE(verifyPasswordHashNow(QStringLiteral("pw"), hashWith(QStringLiteral("pw"), 10000)));
  EXPECT_TRUE(verifyPasswordHashNow(QStringLiteral("pw"), hashWith(QStringLiteral("pw"), 1000)));
  // The key really was derived with 999 rounds and would match, so the refusal comes from the
  // lower bound of 1000 alone.
  EXPECT_FALSE(verifyPasswordHashNow(QStringLiteral("pw"), hashWith(QStringLiteral("pw"), 999)));
  // Derived with 1000 rounds and then relabelled, so that building the test value stays quick.
  PasswordHash tooMany = hashWith(QStringLiteral("pw"), 1000);
  tooMany.iterations = 10000001;  // would stall the device; refused before any work
  EXPECT_FALSE(verifyPasswordHashNow(QStringLiteral("pw"), tooMany));
}

TEST(PasswordHashing, DamagedStoredHashesNeverVerify) {
  // This one would verify, and the cases below each spoil one part of it, so a refusal can be put
  // down to that part.
  const PasswordHash good = hashWith(QStringLiteral("pw"), 1000);
  struct Case {
    const char* what;
    PasswordHash stored;
  };
  // A shorter PBKDF2 key is the beginning of the longer one for the same input. Comparing only the
  // bytes present would therefore accept it, which is why the length has to be checked.
  const PasswordHash shortKey = hashWith(QStringLiteral("pw"), 1000, 16);
  const Case cases[] = {
      {"empty hash", {QString(), good.salt, 1000}},
      {"empty salt", {good.hash, QString(), 1000}},
      {"hash not Base64", {QStringLiteral("%%not*base64%%"), good.salt, 1000}},
      {"salt not Base64", {good.hash, QStringLiteral("é!"), 1000}},
      {"key of 16 bytes", shortKey},
      {"no iterations", {good.hash, good.salt, 0}},
  };
  for (const Case& c : cases) EXPECT_FALSE(verifyPasswordHashNow(QStringLiteral("pw"), c.stored)) << c.what;
  // The empty password against an empty hash is the classic hole.
  EXPECT_FALSE(verifyPasswordHashNow(QString(), {QString(), QString(), 60000}));
}

// Each row gives a password, whether it is for an owner, and the expected error, with nullopt for
// accepted. Cashiers need four characters; owners need eight, with an ASCII capital and an ASCII
// digit.
TEST(PasswordRules, Table) {
  struct Case {
    const char* password;
    bool owner;
    std::optional<LocalUserError> expected;
  };
  const Case cases[] = {
      {"abc", false, LocalUserError::passwordTooShort},
      {"abc", true, LocalUserError::passwordTooShort},  // the length rule comes first
      {"abcd", false, std::nullopt},
      {"abcdefg1", false, std::nullopt},
      {"abcdefg1", true, LocalUserError::weakOwnerPassword},
      {"abcdefG1", true, std::nullopt},
      {"ABCDEFGH", true, LocalUserError::weakOwnerPassword},
      {"Abcdef1", true, LocalUserError::weakOwnerPassword},
      {"      A1", true, std::nullopt},                       // spaces count as characters
      {"abcdefÉ1", true, LocalUserError::weakOwnerPassword},  // accented capitals do not count
      {"abcdefЖ1", true, LocalUserError::weakOwnerPassword},
      {"abcdefG١", true, LocalUserError::weakOwnerPassword},  // Arabic-Indic digits do not count
  };
  // The table holds UTF-8 bytes, and fromUtf8 turns É, Ж and the Arabic digit into single
  // characters before the rules count them.
  for (const Case& c : cases)
    EXPECT_EQ(validatePassword(QString::fromUtf8(c.password), c.owner), c.expected) << c.password << " " << c.owner;
}

TEST(Permissions, EncodingTable) {
  using P = LocalPermission;
  // Missing and empty text both mean sell, so a row without a value still lets its user sell.
  EXPECT_EQ(decodePermissions(std::nullopt), LocalPermissions{P::sell});
  EXPECT_EQ(decodePermissions(QString()), LocalPermissions{P::sell});
  EXPECT_EQ(decodePermissions(QStringLiteral("noSell")), LocalPermissions{});
  EXPECT_EQ(decodePermissions(QStringLiteral(" viewReports , noSell ")), LocalPermissions{P::viewReports});
  // Names are matched with their case. "ViewReports" is unknown and dropped, and since noSell is
  // absent too, sell is what remains.
  EXPECT_EQ(decodePermissions(QStringLiteral("ViewReports")), LocalPermissions{P::sell});
  EXPECT_EQ(encodePermissions({}), QStringLiteral("noSell"));
  EXPECT_EQ(encodePermissions({P::sell}), QString());
  EXPECT_EQ(encodePermissions({P::returnSale, P::editPrices}), QStringLiteral("editPrices,returnSale,noSell"));
  // The full set contains sell, so its text has no noSell marker and must still decode to the same
  // set.
  LocalPermissions all(allLocalPermissions().begin(), allLocalPermissions().end());
  EXPECT_EQ(decodePermissions(encodePermissions(all)), all);
}

TEST(RecoveryCode, AlphabetLengthAndDisplayForm) {
  // The classes leave out I, L, O, 0 and 1, which are easy to confuse when a code is copied by
  // hand.
  const QRegularExpression shape(QStringLiteral("^[A-HJKMNP-Z2-9]{4}-[A-HJKMNP-Z2-9]{4}-[A-HJKMNP-Z2-9]{4}$"));
  // Codes are random, so a single one could miss a character that does not belong; 200 codes give
  // 2400 characters to look at.
  for (int i = 0; i < 200; ++i) {
    const QString code = generateRecoveryCode();
    // The raw code has no hyphens. They are added by formatRecoveryCode for display, and
    // normalizeRecoveryCode takes them out again.
    ASSERT_EQ(code.size(), 12);
    EXPECT_TRUE(shape.match(formatRecoveryCode(code)).hasMatch()) << code.toStdString();
  }
  EXPECT_EQ(normalizeRecoveryCode(QStringLiteral(" abcd efgh-jk2 3 ")), QStringLiteral("ABCDEFGHJK23"));
}

TEST(RandomIds, PrefixHyphenAnd32HexDigits) {
  const QString a = newRandomId(QStringLiteral("device"));
  const QString b = newRandomId(QStringLiteral("device"));
  EXPECT_EQ(a.size(), 39);  // 6 + 1 + 32
  EXPECT_NE(a, b);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^device-[0-9a-f]{32}$")).match(a).hasMatch());
}
