/*
 * Turns the store mode into its stored text and back, with matching names in both functions so
 * that a written mode reads back as the same one.
 */
#include "data/entities/session_state.h"

namespace pos {

QString appModeName(AppMode mode) {
  switch (mode) {
    case AppMode::standalone: return QStringLiteral("standalone");
    case AppMode::linked: return QStringLiteral("linked");
    case AppMode::cloud: return QStringLiteral("cloud");
    // Falls to the return below, which also catches a value outside the enum.
    case AppMode::none: break;
  }
  return QStringLiteral("none");
}

AppMode appModeFromName(const QString& name) {
  if (name == QLatin1String("standalone")) return AppMode::standalone;
  if (name == QLatin1String("linked")) return AppMode::linked;
  if (name == QLatin1String("cloud")) return AppMode::cloud;
  return AppMode::none;
}

}  // namespace pos
