/*
 * Decides whether this process starts or leaves, asking the operating system only through
 * InstanceOs.
 */
#include "start/instance_decision.h"

namespace pos::host {

StartDecision decideStart(InstanceOs& os, int waitMs) {
  switch (os.createLock()) {
    case LockState::Owned: return StartDecision::StartOwningLock;
    case LockState::Unavailable: return StartDecision::StartWithoutLock;
    case LockState::HeldByOther: break;
  }
  const OtherWindow window = os.findOtherWindow();
  if (window == OtherWindow::Visible || window == OtherWindow::Minimised) {
    // Restoring comes before raising, since raising alone may leave a minimised window minimised.
    if (window == OtherWindow::Minimised) os.restoreOtherWindow();
    os.bringOtherWindowForward();
    os.closeLock();
    return StartDecision::Exit;
  }
  // Hidden and None both end here, so an instance that is closing can hand over its lock.
  switch (os.waitForLock(waitMs)) {
    case LockWait::Owned:
    case LockWait::Abandoned:  // the other process ended without letting go
      return StartDecision::StartOwningLock;
    case LockWait::TimedOut:
    case LockWait::Failed: break;
  }
  os.closeLock();
  return StartDecision::Exit;
}

}  // namespace pos::host
