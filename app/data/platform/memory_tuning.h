#pragma once
// How the program's allocator hands memory back to the system.

namespace pos {

// A year's lists (purchases, statistics, a store file) are read and let go
// again and again: freed memory stays with the program for the next read
// instead of being returned and faulted back page by page. The limits are the
// highest the C library's own sliding rule would reach (32 MB blocks, 64 MB
// kept), fixed from the start, and the threads share a few pools instead of
// one each. Called once, first thing in main.
void keepFreedMemoryForReuse();

// After a job much bigger than the day's reads (an import, a store export),
// what it freed goes back to the system instead of staying kept for reuse:
// otherwise every such job leaves its own pool behind. Runs on a thread of
// its own, so the caller never waits for it; a call while one runs is
// folded into it; it starts a second after the call. Any thread.
void returnFreedMemoryLater();

}  // namespace pos
