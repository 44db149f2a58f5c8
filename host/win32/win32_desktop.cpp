/*
 * Wraps the Windows calls that the host needs for its arguments, geometry, title bar and console.
 * The rules themselves live in the portable code: entryArgumentsFromUtf16, scaledWindowGeometry
 * and darkTitleBarFor get the values read here. Where the system gives no answer, the functions
 * fall back to an empty result, a default, or no change.
 */
#ifdef _WIN32
#include "win32/win32_desktop.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <io.h>
#include <cstdio>
#include <ios>

#include "start/entry_arguments.h"
#include "start/title_bar_theme.h"

namespace pos::host::win32 {

namespace {
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
}  // namespace

std::string toUtf8(const wchar_t* text, int length) {
  if (!text || length == 0 || (length < 0 && *text == 0)) return {};
  // The first call only measures. It returns 0 for an unpaired surrogate because of
  // WC_ERR_INVALID_CHARS, and the text then becomes "".
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr);
  // With a negative length the system counts the terminating null too, so it is taken off again;
  // with an explicit length nothing was added.
  if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::vector<std::string> commandLineArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return {};
  std::vector<std::u16string> all;
  // wchar_t is 16 bits wide on Windows, so the units can be read as char16_t. The copies must be
  // made before LocalFree releases the array and its strings.
  for (int i = 0; i < count; ++i) all.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  LocalFree(argv);
  return entryArgumentsFromUtf16(all, [](std::u16string_view text) {
    return toUtf8(reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()));
  });
}

unsigned monitorDpiAt(POINT point) {
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  UINT x = 96, y = 96;
  if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 96;
  return x;
}

unsigned windowDpi(HWND window) {
  // GetDpiForWindow exists from Windows 10 (1607) on.
  using Fn = UINT(WINAPI*)(HWND);
  // Looked up at run time because a direct import would keep the program from loading on a Windows
  // without this function. The 0 returned then counts as 96 DPI in dpiScale.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto fn = user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow"))) : nullptr;
  return fn ? fn(window) : 0;
}

WindowGeometry initialWindowGeometry() { return scaledWindowGeometry(monitorDpiAt(POINT{kWindowX, kWindowY})); }

void applyMinimumSize(HWND window, MINMAXINFO* info) {
  const WindowGeometry g = scaledWindowGeometry(windowDpi(window));
  // Windows expects physical pixels here: at 144 DPI the minimum of 700 x 500 becomes 1050 x 750.
  info->ptMinTrackSize.x = g.minWidth;
  info->ptMinTrackSize.y = g.minHeight;
}

std::optional<std::uint32_t> readAppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  // RRF_RT_REG_DWORD makes a value of another type fail like a missing one, so both give nullopt
  // and leave the title bar alone.
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void applyTitleBarTheme(HWND window) {
  const std::optional<bool> dark = darkTitleBarFor(readAppsUseLightTheme());
  if (!dark) return;
  const BOOL value = *dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof(value));
}

void attachConsole() {
  // Stops when the parent's console was attached, or when no debugger is present, so an ordinary
  // start from the desktop opens no console window.
  if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) return;
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios_base::sync_with_stdio();
}

}  // namespace pos::host::win32
#endif
