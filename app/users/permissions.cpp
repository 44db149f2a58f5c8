/*
 * Answers permission and owner checks with plain booleans; texts are given as translation keys,
 * for the caller to translate.
 */
#include "users/permissions.h"

namespace pos {

bool requirePermission(const SessionState& state, LocalPermission permission,
                       const std::function<void(const QString&)>& showMessage) {
  if (state.hasPermission(permission)) return true;
  if (showMessage) showMessage(QStringLiteral("noPermission"));
  return false;
}

bool isOwnerRow(const RowMap& row) {
  const QVariant role = row.value(QStringLiteral("role"));
  // The type is checked first, so a missing or non-text role is not an owner; the match is
  // case-sensitive.
  return role.typeId() == QMetaType::QString && role.toString() == QLatin1String("owner");
}

QString permissionLabelKey(LocalPermission permission) {
  return QStringLiteral("permission_") + localPermissionName(permission);
}

}  // namespace pos
