#pragma once
// Access checks that screens and services call.

#include <QString>
#include <functional>

#include "data/entities/local_permission.h"
#include "data/row_map.h"
#include "users/session_state.h"

namespace pos {

// The check with a message: when the session lacks the permission, tells the
// user "noPermission" through showMessage (a translation key) and answers false.
bool requirePermission(const SessionState& state, LocalPermission permission,
                       const std::function<void(const QString& messageKey)>& showMessage);

// A user row handled as a map: its role is "owner".
bool isOwnerRow(const RowMap& row);

// "permission_" + the permission's name: the key of its label.
QString permissionLabelKey(LocalPermission permission);

}  // namespace pos
