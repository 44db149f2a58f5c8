#pragma once
// Process-wide flags of the realtime mirror that repositories read before
// they go to the cloud. The mirror is their only writer; the flags are atomic
// so a worker thread may read them.

namespace pos {

class CloudRealtimeSync {
 public:
  // True while the mirror listens on every mirrored collection of the
  // signed-in store and none has failed: local rows are then current, and
  // list reads skip their own cloud read.
  static bool isLive();
  static void setLive(bool live);
  // True until the owner field of every sale line document is known to be
  // filled in for this store in this run; line reads then also ask by sale id
  // without the owner condition.
  static bool linesMayLackOwner();
  static void setLinesMayLackOwner(bool value);
};

}  // namespace pos
