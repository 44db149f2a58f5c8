#include "data/platform/memory_tuning.h"

#include <atomic>
#include <chrono>
#include <cstdlib>  // defines __GLIBC__ where it applies
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pos {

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
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // By default each of the program's threads (workers, writers, the LAN's
  // readers) may get a pool of its own, up to eight per core, each keeping
  // its own freed memory: a few pools shared by all keep one reserve.
  mallopt(M_ARENA_MAX, 4);
#endif
}

void returnFreedMemoryLater() {
#if defined(__GLIBC__)
  // The asks not yet served; the first one starts the thread, which trims
  // again while more came during its pass.
  static std::atomic<int> asked{0};
  if (asked.fetch_add(1) > 0) return;
  std::thread([] {
    // What the job's owners let go right after its last step (its rows, its
    // bytes) is freed by then.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int served = asked.load();
    for (;;) {
      malloc_trim(0);
      if (asked.compare_exchange_strong(served, 0)) break;
    }
  }).detach();
#endif
}

}  // namespace pos
