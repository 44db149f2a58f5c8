/*
 * Keeps a named mutex as the single-instance lock and finds, restores and raises the window of the
 * instance that holds it. createLock keeps its handle even when another owner has the mutex,
 * because waitForLock waits on that handle. findOtherWindow must run before the restore and raise
 * calls, which act on the window it stored and do nothing without one.
 */
#ifdef _WIN32
#include "win32/win32_instance_os.h"

namespace pos::host::win32 {

Win32InstanceOs::Win32InstanceOs(const wchar_t* windowClass, const wchar_t* mutexName)
    : windowClass_(windowClass), mutexName_(mutexName) {}

Win32InstanceOs::~Win32InstanceOs() { release(); }

LockState Win32InstanceOs::createLock() {
  mutex_ = CreateMutexW(nullptr, TRUE, mutexName_);
  if (!mutex_) return LockState::Unavailable;
  // Read straight after CreateMutexW, before another call can replace the last error. For an
  // existing mutex the TRUE above grants nothing, so owned_ stays false.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return LockState::HeldByOther;
  owned_ = true;
  return LockState::Owned;
}

OtherWindow Win32InstanceOs::findOtherWindow() {
  other_ = FindWindowW(windowClass_, kMainWindowTitle);
  if (!other_) return OtherWindow::None;
  if (!IsWindowVisible(other_)) return OtherWindow::Hidden;
  return IsIconic(other_) ? OtherWindow::Minimised : OtherWindow::Visible;
}

void Win32InstanceOs::restoreOtherWindow() {
  if (other_) ShowWindow(other_, SW_RESTORE);
}

void Win32InstanceOs::bringOtherWindowForward() {
  if (other_) SetForegroundWindow(other_);
}

LockWait Win32InstanceOs::waitForLock(int timeoutMs) {
  if (!mutex_) return LockWait::Failed;
  switch (WaitForSingleObject(mutex_, static_cast<DWORD>(timeoutMs))) {
    case WAIT_OBJECT_0: owned_ = true; return LockWait::Owned;
    case WAIT_ABANDONED:  // the other process ended without releasing it: ours now
      owned_ = true;
      return LockWait::Abandoned;
    case WAIT_TIMEOUT: return LockWait::TimedOut;
    default: return LockWait::Failed;
  }
}

void Win32InstanceOs::closeLock() {
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
  owned_ = false;
}

void Win32InstanceOs::release() {
  // Release comes before closing, and on the thread that took the mutex: Windows refuses it from
  // another.
  if (mutex_ && owned_) ReleaseMutex(mutex_);
  closeLock();
}

}  // namespace pos::host::win32
#endif
