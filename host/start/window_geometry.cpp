/*
 * Computes window places from plain numbers, either scaled for a DPI or fitted into a screen area.
 */
#include "start/window_geometry.h"

#include <algorithm>

namespace pos::host {

double dpiScale(unsigned dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

// At 120 DPI the scale is 1.25, so 10 becomes 12.5 and is cut to 12.
int scaleLogical(int logical, double scale) { return static_cast<int>(logical * scale); }

WindowGeometry scaledWindowGeometry(unsigned dpi) {
  const double s = dpiScale(dpi);
  return {scaleLogical(kWindowX, s),      scaleLogical(kWindowY, s),        scaleLogical(kWindowWidth, s),
          scaleLogical(kWindowHeight, s), scaleLogical(kWindowMinWidth, s), scaleLogical(kWindowMinHeight, s)};
}

WindowGeometry fittedInto(WindowGeometry w, int areaX, int areaY, int areaWidth, int areaHeight) {
  if (areaWidth <= 0 || areaHeight <= 0) return w;
  const auto fit = [](int& at, int& size, int minSize, int areaAt, int areaSize) {
    // The minimum wins over the area: 1280 wanted in 640 with a minimum of 700 gives 700. The
    // position then falls back to the area's start, so the overhang is at the far edge.
    size = std::max(minSize, std::min(size, areaSize));
    at = std::max(areaAt, std::min(at, areaAt + areaSize - size));
  };
  fit(w.x, w.width, w.minWidth, areaX, areaWidth);
  fit(w.y, w.height, w.minHeight, areaY, areaHeight);
  return w;
}

}  // namespace pos::host
