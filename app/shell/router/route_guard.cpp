/*
 * Tests the conditions in a fixed order and returns at the first that applies, so an earlier one
 * hides the later ones: a required update outranks a missing user, and a missing user outranks a
 * due cash count. stayOr answers none when the pattern is already the target, so running the guard
 * again there changes nothing.
 */
#include "shell/router/route_guard.h"

#include "shell/router/route_table.h"

namespace pos {

std::optional<QString> routeGuard(const SessionState& state, const GuardFlags& flags, const QString& p) {
  auto goTo = [](const char* location) { return std::optional<QString>(QString::fromLatin1(location)); };
  auto stayOr = [&](bool stay, const char* location) { return stay ? std::nullopt : goTo(location); };
  const bool isRoot = p == QLatin1String("/");
  const bool entry = p.startsWith(QLatin1String("/start")) || p.startsWith(QLatin1String("/sign-in"));
  const bool signedOutPattern = entry || p.startsWith(QLatin1String("/local"));

  // Answers "/" even when p is already "/", so an answer alone does not prove that the location
  // differs.
  if (state.loading || !flags.splashElapsed) return goTo("/");
  if (state.mode == AppMode::linked && flags.hostStoreDeleted) {
    return stayOr(p == QLatin1String("/store-deleted"), "/store-deleted");
  }
  if (flags.updateRequired) return stayOr(p == QLatin1String("/update-required"), "/update-required");
  if (p == QLatin1String("/update-required")) return goTo("/");
  if (state.pendingRecoveryCode) {
    return stayOr(p == QLatin1String("/local/recovery-code"), "/local/recovery-code");
  }
  if (!state.user) {
    if (state.isLocalMode() && !state.needsOwnerSetup) {
      return stayOr(p == QLatin1String("/local/sign-in") || p == QLatin1String("/local/forgot"), "/local/sign-in");
    }
    if (state.isLocalMode()) return stayOr(p == QLatin1String("/local/setup"), "/local/setup");
    return stayOr(entry, "/start");
  }
  if (state.cashCountRequired) return stayOr(p == QLatin1String("/cash-count"), "/cash-count");
  if (p == QLatin1String("/cash-count") || signedOutPattern) return goTo("/home");
  // "/no-permission" itself has no segment tied to a permission, so this redirect cannot trigger
  // itself.
  if (const auto permission = permissionForLocation(p); permission && !state.hasPermission(*permission)) {
    return goTo("/no-permission");
  }
  if (isRoot) return goTo("/home");
  return std::nullopt;
}

}  // namespace pos
