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

// The text key a holder keeps in its error field: the sentence of the
// error's kind (the refused amount, ...), else "failed"; the error's own
// text goes to the log.
QString customerErrorText(const Error& error);

}  // namespace pos
