#pragma once
// The one redirect rule of the application. Given the session, the three
// process-wide flags and the matched location pattern (empty when no route
// matched), it answers the location to go to, or none to stay. Pure; the
// router calls it before every navigation and whenever its inputs change.

#include <QString>
#include <optional>

#include "data/entities/session_state.h"

namespace pos {

struct GuardFlags {
  bool splashElapsed = true;
  bool hostStoreDeleted = false;
  bool updateRequired = false;
};

std::optional<QString> routeGuard(const SessionState& state, const GuardFlags& flags, const QString& pattern);

}  // namespace pos
