#include "lan/lan_error.h"

#include <array>

namespace pos {
namespace {
constexpr std::array<const char*, 16> kNames{"unauthorized",   "badResponse",     "untrustedHost",  "schemaMismatch",
                                             "differentStore", "notHosting",      "unreachable",    "busy",
                                             "storeDeleted",   "tooManyAttempts", "rejected",       "pairingClosed",
                                             "invalidCode",    "invalidPassword", "updateComputer", "updateThisDevice"};
}  // namespace

QString lanErrorName(LanError kind) { return QString::fromLatin1(kNames[static_cast<std::size_t>(kind)]); }

std::optional<LanError> lanErrorFromName(const QString& name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (name == QLatin1String(kNames[i])) return static_cast<LanError>(i);
  return std::nullopt;
}

LanException::LanException(LanError kind, QString detail)
    : AppException(QStringLiteral("LanException"), lanErrorName(kind), std::move(detail)), kind_(kind) {}

QString LanException::text() const {
  QString out = QStringLiteral("LanException(") + lanErrorName(kind_);
  if (!detail().isEmpty()) out += QStringLiteral(": ") + detail();
  return out + QLatin1Char(')');
}

Error lanError(LanError kind, const QString& detail) { return Error::fromException(LanException(kind, detail)); }

std::optional<LanError> lanErrorOf(const Error& error) {
  if (error.className != QLatin1String("LanException")) return std::nullopt;
  return lanErrorFromName(error.kind);
}

}  // namespace pos
