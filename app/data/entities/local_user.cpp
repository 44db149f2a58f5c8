/*
 * Reads and writes user rows directly, without a separate model struct. id, storeId and username
 * are required, while role, isActive and permissions fall back to fixed meanings when the row
 * holds none or another type. The permission text is handled by encodePermissions and
 * decodePermissions.
 */
#include "data/entities/local_user.h"

#include "data/entities/record_reader.h"

namespace pos {

QString localUserRoleName(LocalUserRole role) {
  return role == LocalUserRole::owner ? QStringLiteral("owner") : QStringLiteral("cashier");
}

// The match is exact, so a missing name, "Owner" or an unknown role gives cashier and never owner.
LocalUserRole localUserRoleFromName(const std::optional<QString>& name) {
  return name && *name == QLatin1String("owner") ? LocalUserRole::owner : LocalUserRole::cashier;
}

Result<LocalUser> LocalUser::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("LocalUser"));
    LocalUser u;
    u.id = r.requiredText(QStringLiteral("id"));
    u.storeId = r.requiredText(QStringLiteral("storeId"));
    u.username = r.requiredText(QStringLiteral("username"));
    u.displayName = r.optionalText(QStringLiteral("displayName"));
    const QVariant role = r.raw(QStringLiteral("role"));
    u.role = localUserRoleFromName(role.typeId() == QMetaType::QString ? std::optional<QString>(role.toString())
                                                                       : std::nullopt);
    const QVariant active = r.raw(QStringLiteral("isActive"));
    // A row without the flag counts as active. Once a value is present only the integer 1 does, so
    // 0 and 2 both read as inactive.
    u.isActive = isNone(active) || (isStrictInt(active) && active.toLongLong() == 1);
    const QVariant perms = r.raw(QStringLiteral("permissions"));
    // A value that is not text is treated like a missing one, which decodes to {sell}.
    u.permissions = decodePermissions(perms.typeId() == QMetaType::QString ? std::optional<QString>(perms.toString())
                                                                           : std::nullopt);
    return u;
  });
}

RowMap LocalUser::toMap() const {
  return RowMap{
      {QStringLiteral("id"), id},
      {QStringLiteral("storeId"), storeId},
      {QStringLiteral("username"), username},
      {QStringLiteral("displayName"), noneOr(displayName)},
      {QStringLiteral("role"), localUserRoleName(role)},
      {QStringLiteral("isActive"), flagValue(isActive)},
      {QStringLiteral("permissions"), encodePermissions(permissions)},
  };
}

QString LocalUser::displayLabel() const {
  // Trimming serves only the blank test; the name is returned with its own spaces. A displayName
  // of "   " gives the username, while " Till 1 " comes back unchanged.
  if (displayName && !displayName->trimmed().isEmpty()) return *displayName;
  return username;
}

}  // namespace pos
