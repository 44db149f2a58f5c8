#include "data/platform/memory_tuning.h"

#include <atomic>
#include <chrono>
#include <cstdlib>  // defines __GLIBC__ where it applies
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pos {

namespace {
// Freed memory kept for reuse, as M_TRIM_THRESHOLD keeps at the top.
constexpr size_t kFreedMemoryKept = size_t(64) * 1024 * 1024;
}  // namespace

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Blocks from 1 MB get a mapping of their own, given back whole when
  // freed. Served from the pools (up to 32 MB, as before), the LAN's push
  // and pull bodies, each sized a little otherwise, left holes the next one
  // could not reuse: a ten-minute soak of twelve devices grew 85 MB instead
  // of 31. A year's list keeps its rows in the pools, below 1 MB each; only
  // its one array is mapped afresh. The value fixed here also stops the
  // library's sliding rule from raising it again.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, int(kFreedMemoryKept));
  // By default each of the program's threads (workers, writers, the LAN's
  // readers) may get a pool of its own, each keeping its own freed memory:
  // a job run on another worker than the last one (an import) could not
  // reuse what that one freed, and each left its own reserve behind. One
  // pool shared by all reuses it: soaks of twelve devices with two imports
  // and three exports held 74 MB from the first minute to the tenth, where
  // four pools grew 83 -> 101 -> 111 MB in five, a step per import.
  // Small blocks mostly come from each thread's own cache, without the
  // pool's lock: push answers were no slower.
  mallopt(M_ARENA_MAX, 1);
#endif
}

void returnFreedMemoryLater() {
#if defined(__GLIBC__)
  // The asks not yet served; the first one starts the thread, which looks
  // again while more came during its pass.
  static std::atomic<int> asked{0};
  if (asked.fetch_add(1) > 0) return;
  std::thread([] {
    // What the job's owners let go right after its last step (its rows, its
    // bytes) is freed by then.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int served = asked.load();
    for (;;) {
      // Up to the reserve kept for reuse, freed memory stays: handed back,
      // the day's next work faulted it in again within a minute, and the
      // program's size followed when the trims happened.
      if (mallinfo2().fordblks > kFreedMemoryKept) malloc_trim(0);
      if (asked.compare_exchange_strong(served, 0)) break;
    }
  }).detach();
#endif
}

}  // namespace pos
