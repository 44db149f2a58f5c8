#pragma once
// What the customer state holders read of the session: the store account id
// (written as createdById and used as the filter of every list) and the
// permission test of the signed-in user (owners, and stores without local
// users, hold every permission).

#include <QString>
#include <functional>
#include <optional>

#include "data/entities/local_permission.h"
#include "data/result.h"

namespace pos {

struct CustomerSession {
  std::function<std::optional<QString>()> storeAccountId;
  std::function<bool(LocalPermission)> hasPermission;

  std::optional<QString> currentUserId() const {
    if (!storeAccountId) return std::nullopt;
    auto id = storeAccountId();
    if (id && id->isEmpty()) return std::nullopt;
    return id;
  }
  bool may(LocalPermission p) const { return !hasPermission || hasPermission(p); }
};

// The text a holder keeps in its error field: the refused-amount key for
// amount errors, a plain message as it is, else "ClassName(kind)".
QString customerErrorText(const Error& error);

}  // namespace pos
