// Checks of the Windows layer, run as a plain program (no test framework is
// cross-built): the decision table, geometry by DPI, argument conversion by
// the system against our own, the title bar theme, the named mutex across
// threads (owned, timed out, abandoned) and the resources. Exit code 0 when
// every check holds.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "start/entry_arguments.h"
#include "start/instance_decision.h"
#include "start/title_bar_theme.h"
#include "start/window_geometry.h"
#include "win32/win32_desktop.h"
#include "win32/win32_instance_os.h"

using namespace pos::host;

namespace {

int failures = 0;

// A failed check is counted and the run goes on, so one run shows each failing group; the count
// decides the exit code.
void check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

// Answers with the preset lock, window and wait values and adds one letter per call, so a single
// string shows both which calls were made and their order.
struct FakeOs : InstanceOs {
  LockState lock;
  OtherWindow window;
  LockWait wait;
  std::string calls;
  LockState createLock() override { return calls += "c", lock; }
  OtherWindow findOtherWindow() override { return calls += "f", window; }
  void restoreOtherWindow() override { calls += "r"; }
  void bringOtherWindowForward() override { calls += "b"; }
  LockWait waitForLock(int) override { return calls += "w", wait; }
  void closeLock() override { calls += "x"; }
};

// Each row pairs preset answers with the decision and the exact calls. A minimised window gives
// "cfrbx": create, find, restore, bring forward, close. A hidden one gives "cfw": the wait wins
// the lock, so it is not closed. Where the calls have no "w", the wait value is only a filler.
void decisionTable() {
  struct Case {
    LockState l;
    OtherWindow o;
    LockWait w;
    StartDecision d;
    const char* calls;
  } cases[] = {
      {LockState::Owned, OtherWindow::None, LockWait::Owned, StartDecision::StartOwningLock, "c"},
      {LockState::Unavailable, OtherWindow::None, LockWait::Owned, StartDecision::StartWithoutLock, "c"},
      {LockState::HeldByOther, OtherWindow::Minimised, LockWait::Owned, StartDecision::Exit, "cfrbx"},
      {LockState::HeldByOther, OtherWindow::Visible, LockWait::Owned, StartDecision::Exit, "cfbx"},
      {LockState::HeldByOther, OtherWindow::Hidden, LockWait::Abandoned, StartDecision::StartOwningLock, "cfw"},
      {LockState::HeldByOther, OtherWindow::None, LockWait::TimedOut, StartDecision::Exit, "cfwx"},
  };
  bool ok = true;
  for (const Case& c : cases) {
    FakeOs os;
    os.lock = c.l, os.window = c.o, os.wait = c.w;
    // Once a row fails, && skips decideStart for the rows after it.
    ok = ok && decideStart(os) == c.d && os.calls == c.calls;
  }
  check(ok, "decision table");
}

void geometry() {
  // 106 DPI shows the truncation: 700 * 106 / 96 is 772.9 and must give 772, not 773. A DPI of 0
  // gives the same geometry as 96.
  check(scaledWindowGeometry(96) == WindowGeometry{10, 10, 1280, 720, 700, 500} &&
            scaledWindowGeometry(144) == WindowGeometry{15, 15, 1920, 1080, 1050, 750} &&
            scaledWindowGeometry(106) == WindowGeometry{11, 11, 1413, 795, 772, 552} &&
            scaledWindowGeometry(0) == WindowGeometry{10, 10, 1280, 720, 700, 500},
        "geometry by DPI, truncated");
}

void arguments() {
  const std::vector<std::u16string> texts = {u"abc",
                                             u"\u0645\u062A\u062C\u0631",
                                             u"caf\u00E9",
                                             std::u16string{char16_t(0xD83D), char16_t(0xDE00)},
                                             std::u16string{u'a', char16_t(0xD800), u'b'},
                                             std::u16string{char16_t(0xDC00)}};
  bool same = true;
  for (const auto& t : texts) {
    // The cast relies on wchar_t being 16 bits wide on Windows.
    const std::string bySystem = win32::toUtf8(reinterpret_cast<const wchar_t*>(t.c_str()), int(t.size()));
    same = same && bySystem == utf16ToUtf8(t);
  }
  check(same, "system UTF-8 conversion agrees with ours (unpaired surrogates give \"\")");
  // The program name is dropped, and the unpaired surrogate becomes an empty argument instead of
  // vanishing, so "b" stays fourth.
  const auto args = entryArgumentsFromUtf16(
      {u"vyk_pos.exe", u"a", u"", std::u16string{char16_t(0xD800)}, u"b"},
      [](std::u16string_view t) { return win32::toUtf8(reinterpret_cast<const wchar_t*>(t.data()), int(t.size())); });
  check(args == std::vector<std::string>{"a", "", "", "b"}, "arguments keep their places");
  const auto own = win32::commandLineArguments();
  std::printf("     this program's arguments: %zu\n", own.size());
}

void theme() {
  check(darkTitleBarFor(0u) == std::optional<bool>(true) && darkTitleBarFor(1u) == std::optional<bool>(false) &&
            !darkTitleBarFor(std::nullopt),
        "title bar theme from AppsUseLightTheme");
  // Printed without a check, since the value depends on the machine's settings.
  const auto value = win32::readAppsUseLightTheme();
  std::printf("     AppsUseLightTheme here: %s\n", value ? std::to_string(*value).c_str() : "none");
}

// Differs from kInstanceMutexName, so a running till neither disturbs these checks nor is
// disturbed by them.
const wchar_t* const kTestMutex = L"Local\\VYK_POS_single_instance_layer_test";

// Needs a thread of its own: a mutex belongs to a thread, and a wait by the thread that already
// owns it succeeds at once.
DWORD WINAPI secondStart(void* param) {
  auto* result = static_cast<LockWait*>(param);
  win32::Win32InstanceOs os(L"VYK_POS_no_such_class", kTestMutex);
  if (os.createLock() != LockState::HeldByOther || os.findOtherWindow() != OtherWindow::None) {
    *result = LockWait::Failed;
    return 0;
  }
  *result = os.waitForLock(100);  // the first still holds it
  // The first owner lets go after about 500 ms, so the 100 ms wait times out and this longer one
  // ends with ownership.
  if (*result == LockWait::TimedOut) *result = os.waitForLock(10000);
  os.release();
  return 0;
}

DWORD WINAPI leaveWithoutReleasing(void*) {
  // The handle is left open on purpose. Closing the last one would destroy the mutex, and the next
  // createLock would then make a new one and return Owned instead of finding it abandoned.
  HANDLE m = CreateMutexW(nullptr, TRUE, kTestMutex);
  (void)m;  // ends owning it: the next waiter gets WAIT_ABANDONED
  return 0;
}

void mutexAcrossThreads() {
  // Starts as Failed, so a thread that never ran cannot pass the check.
  LockWait second = LockWait::Failed;
  {
    // The inner scope ends this object before the abandoned case, which needs the name free so
    // that its thread creates and owns a new mutex.
    win32::Win32InstanceOs first(L"VYK_POS_no_such_class", kTestMutex);
    check(first.createLock() == LockState::Owned, "first start owns the mutex");
    HANDLE t = CreateThread(nullptr, 0, secondStart, &second, 0, nullptr);
    Sleep(500);
    first.release();
    // 20 seconds outlasts the second thread's two waits, 10.1 seconds at most; that thread writes
    // into the local variable second.
    WaitForSingleObject(t, 20000);
    CloseHandle(t);
  }
  check(second == LockWait::Owned, "second start waits, then owns it when released");

  HANDLE t = CreateThread(nullptr, 0, leaveWithoutReleasing, nullptr, 0, nullptr);
  // The mutex counts as abandoned only once its owning thread has ended.
  WaitForSingleObject(t, 5000);
  CloseHandle(t);
  win32::Win32InstanceOs after(L"VYK_POS_no_such_class", kTestMutex);
  // Must come before waitForLock, which returns Failed without the handle opened here.
  const LockState s = after.createLock();
  check(s == LockState::HeldByOther && after.waitForLock(1000) == LockWait::Abandoned,
        "a mutex left by an ended owner is abandoned, and ours");
}

void resources() {
  check(FindResourceW(nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)) != nullptr, "icon group 101");
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &unused);
  std::vector<char> block(size);
  void* value = nullptr;
  UINT length = 0;
  // Each step needs the one before it, and && stops at the first failure. value points into block,
  // so block must live until the text is converted.
  const bool read = size && GetFileVersionInfoW(path, 0, size, block.data()) &&
                    VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length);
  const std::string version = read ? win32::toUtf8(static_cast<const wchar_t*>(value)) : std::string();
  std::printf("     product version: %s\n", version.c_str());
  check(version == VYK_EXPECTED_VERSION, "version block carries the project's version");
}

}  // namespace

int wmain() {
  win32::attachConsole();
  decisionTable();
  geometry();
  arguments();
  theme();
  mutexAcrossThreads();
  resources();
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
