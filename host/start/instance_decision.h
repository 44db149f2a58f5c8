#pragma once
// The single-instance decision of the host, over a small interface to the
// operating system so that Windows (named mutex, window search) and the Qt
// host (lock file, local socket) run the same rules, and tests run them on a
// fake. Plain C++: no Qt, no Windows headers.

namespace pos::host {

// How long a second start waits for an instance that is starting or closing.
inline constexpr int kInstanceWaitMs = 15000;

enum class LockState {
  Owned,        // this process holds the instance lock
  HeldByOther,  // another instance holds it
  Unavailable,  // the lock could not be made at all
};

enum class OtherWindow { None, Hidden, Visible, Minimised };

enum class LockWait { Owned, Abandoned, TimedOut, Failed };

class InstanceOs {
 public:
  virtual ~InstanceOs() = default;
  // Creates the instance lock, asking to own it.
  virtual LockState createLock() = 0;
  // The running instance's main window, as this process can see it.
  virtual OtherWindow findOtherWindow() = 0;
  virtual void restoreOtherWindow() = 0;
  virtual void bringOtherWindowForward() = 0;
  // Waits for the other instance to let the lock go.
  virtual LockWait waitForLock(int timeoutMs) = 0;
  // Lets go of the lock handle without owning it (this process is leaving).
  virtual void closeLock() = 0;
};

enum class StartDecision {
  StartOwningLock,
  StartWithoutLock,  // no lock could be made: run without the check
  Exit,              // another instance serves the user; leave with code 0
};

// A visible window of another instance is brought forward (restored first when
// minimised) and this process leaves; a hidden one (starting or closing) or no
// window means waiting for the lock: owned or abandoned goes on, anything else
// leaves.
StartDecision decideStart(InstanceOs& os, int waitMs = kInstanceWaitMs);

}  // namespace pos::host
