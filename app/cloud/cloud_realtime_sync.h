#pragma once
// Flags of one realtime mirror that the repositories of the same scope read
// before they go to the cloud. The scope's offline queue owns them and gives
// them to its gate, its sale line reader and the mirror (their only writer).
// Atomic, so a worker thread may read them.

#include <atomic>

namespace pos {

struct CloudRealtimeFlags {
  // True while the mirror listens on every mirrored collection of the
  // signed-in store and none has failed: local rows are then current, and
  // list reads skip their own cloud read.
  std::atomic<bool> live{false};
  // True until the owner field of every sale line document is known to be
  // filled in for this store in this run; line reads then also ask by sale id
  // without the owner condition.
  std::atomic<bool> linesMayLackOwner{true};
};

}  // namespace pos
