#pragma once
// How the program's allocator hands memory back to the system.

namespace pos {

// A year's lists (purchases, statistics, a store file) are read and let go
// again and again: freed memory stays with the program for the next read
// instead of being returned and faulted back page by page. The limits are the
// highest the C library's own sliding rule would reach (32 MB blocks, 64 MB
// kept), fixed from the start. Called once, first thing in main.
void keepFreedMemoryForReuse();

}  // namespace pos
