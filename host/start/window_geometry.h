#pragma once
// The main window's place and size in physical pixels for a monitor's DPI:
// logical values times DPI / 96, each product truncated toward zero.

namespace pos::host {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;

  bool operator==(const WindowGeometry&) const = default;
};

inline constexpr int kWindowX = 10;
inline constexpr int kWindowY = 10;
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;
inline constexpr int kWindowMinWidth = 700;
inline constexpr int kWindowMinHeight = 500;

// A DPI of 0 (the system could not tell) counts as 96.
double dpiScale(unsigned dpi);
int scaleLogical(int logical, double scale);
WindowGeometry scaledWindowGeometry(unsigned dpi);
// The window moved and shrunk to fit a screen's free area (a small screen
// must not open it past its edges), never below its minimum size.
WindowGeometry fittedInto(WindowGeometry wanted, int areaX, int areaY, int areaWidth, int areaHeight);

}  // namespace pos::host
