#include "start/window_geometry.h"

namespace pos::host {

double dpiScale(unsigned dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

int scaleLogical(int logical, double scale) { return static_cast<int>(logical * scale); }

WindowGeometry scaledWindowGeometry(unsigned dpi) {
  const double s = dpiScale(dpi);
  return {scaleLogical(kWindowX, s),      scaleLogical(kWindowY, s),        scaleLogical(kWindowWidth, s),
          scaleLogical(kWindowHeight, s), scaleLogical(kWindowMinWidth, s), scaleLogical(kWindowMinHeight, s)};
}

}  // namespace pos::host
