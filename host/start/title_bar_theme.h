#pragma once
// The title bar follows the user's app theme: the personalisation value
// "AppsUseLightTheme" 0 asks for a dark bar, any other value for a light one;
// without the value the system's default bar is kept.

#include <cstdint>
#include <optional>

namespace pos::host {

// True for a dark bar, false for a light one, none to leave the bar alone.
inline std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme) {
  if (!appsUseLightTheme) return std::nullopt;
  return *appsUseLightTheme == 0;
}

}  // namespace pos::host
