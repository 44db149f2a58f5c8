#pragma once
// How the program's allocator hands memory back to the system.

namespace pos {

// A year's lists (purchases, statistics, a store file) are read and let go
// again and again: freed memory stays with the program for the next read
// instead of being returned and faulted back page by page: up to 64 MB kept,
// fixed from the start. Blocks from 1 MB have their own mappings, so the big
// bodies of a day's pushes and pulls leave no holes in the pool; the threads
// share one pool instead of one each. Called once, first thing in main.
void keepFreedMemoryForReuse();

// After a job much bigger than the day's reads (an import, a store export):
// when it left more freed memory than the reserve kept for reuse (64 MB),
// that goes back to the system; below it, it stays for the next job and the
// day's work, which would fault it in again. Runs on a thread of its own,
// so the caller never waits for it; a call while one runs is folded into
// it; it starts a second after the call. Any thread.
void returnFreedMemoryLater();

}  // namespace pos
