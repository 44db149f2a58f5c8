#pragma once
// Holds a connection's own lock across a long run of C API calls (a read of
// many rows): each call then takes it again as its owner, which costs next
// to nothing, instead of locking and unlocking it a few dozen times a row.
// Only for runs that wait on no other thread using the same connection.

#include <sqlite3.h>

namespace pos {

class HeldConnectionLock {
 public:
  explicit HeldConnectionLock(sqlite3* db) : lock_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(lock_); }
  ~HeldConnectionLock() { sqlite3_mutex_leave(lock_); }
  HeldConnectionLock(const HeldConnectionLock&) = delete;
  HeldConnectionLock& operator=(const HeldConnectionLock&) = delete;

 private:
  sqlite3_mutex* lock_;  // none for a connection without one: both calls do nothing
};

}  // namespace pos
