#pragma once
// Counts the statements one connection runs that a test picks out, until
// stop() or its end: a read meant for a worker's own connection shows up
// here when it runs on the UI thread's.

#include <sqlite3.h>

#include <functional>
#include <utility>

namespace pos::test {

class StatementCount {
 public:
  using Picks = std::function<bool(const char* sql)>;
  StatementCount(sqlite3* db, Picks picks) : db_(db), picks_(std::move(picks)) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementCount::seen, this);
  }
  ~StatementCount() { stop(); }
  StatementCount(const StatementCount&) = delete;
  StatementCount& operator=(const StatementCount&) = delete;

  void stop() {
    if (db_) sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    db_ = nullptr;
  }
  void reset() { count_ = 0; }
  int count() const { return count_; }

 private:
  static int seen(unsigned, void* self, void* stmt, void*) {
    auto* me = static_cast<StatementCount*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && me->picks_(sql)) ++me->count_;
    return 0;
  }
  sqlite3* db_;
  Picks picks_;
  int count_ = 0;
};

}  // namespace pos::test
