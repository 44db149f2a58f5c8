#pragma once
// The input rules of the cloud account forms, as translation keys (none:
// valid). Pure functions, shared by the sign-in page, the login and security
// page and the move dialogs.

#include <QString>
#include <optional>

#include "data/result.h"

namespace pos {

inline constexpr int kCloudPasswordMinLength = 6;

// The trimmed e-mail: enterEmail when empty, invalidEmail without a
// "name@host.tld" shape.
std::optional<QString> cloudEmailError(const QString& email);
// As typed: enterPassword when empty; at sign-up passwordMinLength under 6.
std::optional<QString> cloudPasswordError(const QString& password, bool signUp);
// enterPasswordAgain when empty, passwordsDoNotMatch when it differs (exact).
std::optional<QString> cloudConfirmationError(const QString& password, const QString& confirmation);

// Login and security: pleaseFillAllFields, passwordMinLength, passwordsDoNotMatch.
std::optional<QString> linkEmailPasswordError(const QString& email, const QString& password,
                                              const QString& confirmation);
// pleaseFillAllFields when empty, enterDifferentEmail when equal (exact).
std::optional<QString> changeEmailError(const QString& newEmail, const QString& currentEmail);

// The verification code field: digits only, at most 8.
inline constexpr int kVerificationCodeMaxLength = 8;

// Move to the cloud: moveToCloudFillFields without an "@" or with a password
// (blanks count) under 6 characters.
std::optional<QString> moveToCloudInputError(const QString& email, const QString& password);

// The deletion's typed e-mail matches the account's (trimmed, any case,
// never for an empty account e-mail).
bool deletionEmailMatches(const QString& accountEmail, const QString& typed);

// Where a sign-in or sign-up failure's sentence goes: under the e-mail or the
// password field, or (network, too many tries, ...) in the message bar.
enum class CloudAuthErrorPlace { email, password, messageBar };
CloudAuthErrorPlace cloudAuthErrorPlace(const Error& error);

}  // namespace pos
