#pragma once
// A person who signs in on the store's devices (the owner or a seller). The
// password hash, salt and iteration count of the row are not part of it: the
// local-user repository reads and writes those columns itself.

#include <QString>
#include <optional>

#include "data/entities/local_permission.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

enum class LocalUserRole { owner, cashier };
QString localUserRoleName(LocalUserRole role);
// Exact name match; any other text, and none, is cashier.
LocalUserRole localUserRoleFromName(const std::optional<QString>& name);

struct LocalUser {
  QString id;
  QString storeId;
  QString username;
  std::optional<QString> displayName;
  LocalUserRole role = LocalUserRole::cashier;
  bool isActive = true;
  LocalPermissions permissions{LocalPermission::sell};

  // `id`, `storeId`, `username` must be text, `displayName` text or none;
  // `isActive` is true for the integer 1 or when missing.
  static Result<LocalUser> fromMap(const RowMap& map);
  // id, storeId, username, displayName, role, isActive (1/0), permissions
  // (encoded); the caller adds the password columns and times.
  RowMap toMap() const;
  // The display name when it is not blank, else the user name.
  QString displayLabel() const;

  bool operator==(const LocalUser&) const = default;
};

}  // namespace pos
