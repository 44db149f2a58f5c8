#pragma once
// What the Windows host asks of the desktop: the entry's arguments from the
// command line, the monitor's DPI and the window geometry it gives, the
// title bar theme, and a console for a program started from a prompt or a
// debugger. Windows API only.

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "start/window_geometry.h"

namespace pos::host::win32 {

// UTF-16 to UTF-8 by the system (WC_ERR_INVALID_CHARS): "" for a null, empty
// or unconvertible text.
std::string toUtf8(const wchar_t* text, int length = -1);
// GetCommandLineW split by CommandLineToArgvW, the program's path dropped; an
// argument that cannot be converted is "" in its place; empty when the line
// cannot be split.
std::vector<std::string> commandLineArguments();

// The DPI of the monitor nearest to a point (96 when it cannot be told).
unsigned monitorDpiAt(POINT point);
// The window's DPI, 0 when the system cannot tell.
unsigned windowDpi(HWND window);
// The geometry for creating the main window on the monitor nearest (10, 10).
WindowGeometry initialWindowGeometry();
// Fills the minimum tracking size of a WM_GETMINMAXINFO for the window's DPI.
void applyMinimumSize(HWND window, MINMAXINFO* info);

// "AppsUseLightTheme" of the user's personalisation settings, when readable.
std::optional<std::uint32_t> readAppsUseLightTheme();
// Dark title bar (DWM attribute 20) when the user's app theme is dark; left as
// the system draws it when the value cannot be read.
void applyTitleBarTheme(HWND window);

// Attaches to the parent's console; started under a debugger without one,
// opens a console and points stdout and stderr at it.
void attachConsole();

}  // namespace pos::host::win32
#endif
