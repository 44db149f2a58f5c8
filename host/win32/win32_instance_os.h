#pragma once
// The single instance on Windows: the named mutex
// "Local\VYK_POS_single_instance" (one instance per logon session) and the
// running instance's main window, found by class and title. Windows API only.

#ifdef _WIN32
#include <windows.h>

#include "start/instance_decision.h"

namespace pos::host::win32 {

inline constexpr const wchar_t* kInstanceMutexName = L"Local\\VYK_POS_single_instance";
inline constexpr const wchar_t* kMainWindowTitle = L"VYK POS";

class Win32InstanceOs : public InstanceOs {
 public:
  // windowClass: the main window's registered class, or null to find the
  // window by its title alone (a toolkit that names its own classes).
  explicit Win32InstanceOs(const wchar_t* windowClass = nullptr, const wchar_t* mutexName = kInstanceMutexName);
  ~Win32InstanceOs() override;
  Win32InstanceOs(const Win32InstanceOs&) = delete;
  Win32InstanceOs& operator=(const Win32InstanceOs&) = delete;

  LockState createLock() override;
  OtherWindow findOtherWindow() override;
  void restoreOtherWindow() override;
  void bringOtherWindowForward() override;
  LockWait waitForLock(int timeoutMs) override;
  void closeLock() override;

  // At the end of the program: release and close the mutex when it is held.
  void release();

 private:
  const wchar_t* windowClass_;
  const wchar_t* mutexName_;
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
  HWND other_ = nullptr;
};

}  // namespace pos::host::win32
#endif
