/*
 * Ties the LAN error kinds to their names and text keys, and carries a kind into the general Error
 * and back. Both tables are reached by enum value; lanError wraps a LanException in an Error, and
 * lanErrorOf reads the kind out again.
 */
#include "lan/lan_error.h"

namespace pos {
namespace {
// One identifier yields both texts, so busy gives "busy" and "lanError_busy" and the two cannot
// drift apart.
#define VYK_LAN_KIND(name) \
  { #name, "lanError_" #name }
// An entry's position is its code: nameOf receives the enum value as an int, and the result of
// codeOf is cast back to LanError. The order must follow the enum's, or kinds would take each
// other's names.
constexpr ErrorKindText kLanErrorTexts[] = {
    VYK_LAN_KIND(unauthorized),   VYK_LAN_KIND(badResponse),
    VYK_LAN_KIND(untrustedHost),  VYK_LAN_KIND(schemaMismatch),
    VYK_LAN_KIND(differentStore), VYK_LAN_KIND(notHosting),
    VYK_LAN_KIND(unreachable),    VYK_LAN_KIND(busy),
    VYK_LAN_KIND(storeDeleted),   VYK_LAN_KIND(tooManyAttempts),
    VYK_LAN_KIND(rejected),       VYK_LAN_KIND(pairingClosed),
    VYK_LAN_KIND(invalidCode),    VYK_LAN_KIND(invalidPassword),
    VYK_LAN_KIND(updateComputer), VYK_LAN_KIND(updateThisDevice),
};
#undef VYK_LAN_KIND
constexpr ErrorKindTable kLanErrors{"LanException", kLanErrorTexts};

constexpr ErrorKindText kLanHostErrorTexts[] = {
    {"noFreePort", "lanHostError_noFreePort"},
    {"identityUnreadable", "lanHostError_identityUnreadable"},
};
constexpr ErrorKindTable kLanHostErrors{"LanHostException", kLanHostErrorTexts};
}  // namespace

// The argument's value is unused; its type alone picks the table.
const ErrorKindTable& errorKindTable(LanError) { return kLanErrors; }
const ErrorKindTable& errorKindTable(LanHostError) { return kLanHostErrors; }

QString lanErrorName(LanError kind) { return kLanErrors.nameOf(static_cast<int>(kind)); }

std::optional<LanError> lanErrorFromName(const QString& name) {
  const int code = kLanErrors.codeOf(name);
  // A negative code means that the table has no such name.
  if (code < 0) return std::nullopt;
  return static_cast<LanError>(code);
}

LanException::LanException(LanError kind, QString detail) : AppException(kind, std::move(detail)), kind_(kind) {}

QString LanException::text() const {
  QString out = QStringLiteral("LanException(") + lanErrorName(kind_);
  // The kind unreachable with detail "timeout" gives "LanException(unreachable: timeout)"; busy
  // without detail gives "LanException(busy)".
  if (!detail().isEmpty()) out += QStringLiteral(": ") + detail();
  return out + QLatin1Char(')');
}

Error lanError(LanError kind, const QString& detail) { return Error::fromException(LanException(kind, detail)); }

std::optional<LanError> lanErrorOf(const Error& error) { return error.kindOf<LanError>(); }

}  // namespace pos
