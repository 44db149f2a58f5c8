#pragma once
// The raw side of a read that the program makes of several statements: the
// statements it ran (as SQLite saw them, values bound) are recorded once, then
// prepared through the C API and stepped, every column of every row read. The
// raw side does the same work as the program, whichever way it chose.

#include <sqlite3.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace pos::bench {

// The statements `run` makes SQLite step on `db`, in order, values inlined.
inline std::vector<std::string> recordStatements(sqlite3* db, const std::function<void()>& run) {
  std::vector<std::string> seen;
  sqlite3_trace_v2(
      db, SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) -> int {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql) static_cast<std::vector<std::string>*>(context)->emplace_back(sql);
        sqlite3_free(sql);
        return 0;
      },
      &seen);
  run();
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  return seen;
}

class StatementReplay {
 public:
  StatementReplay(sqlite3* db, const std::vector<std::string>& statements) : db_(db) {
    for (const std::string& sql : statements) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s in %s\n", sqlite3_errmsg(db), sql.c_str());
        std::abort();
      }
      if (stmt) statements_.push_back(stmt);
    }
  }
  ~StatementReplay() {
    for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
  }
  StatementReplay(const StatementReplay&) = delete;
  StatementReplay& operator=(const StatementReplay&) = delete;

  // Steps every statement once; the rows read, and the bytes of their cells
  // (read as the program reads them: numbers as numbers, text as text).
  qint64 run() {
    qint64 rows = 0;
    qint64 bytes = 0;
    for (sqlite3_stmt* stmt : statements_) {
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
          switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: bytes += sqlite3_column_int64(stmt, c) & 1; break;
            case SQLITE_FLOAT: bytes += sqlite3_column_double(stmt, c) > 0; break;
            case SQLITE_TEXT:
              if (sqlite3_column_text(stmt, c)) bytes += sqlite3_column_bytes(stmt, c);
              break;
            case SQLITE_BLOB:
              if (sqlite3_column_blob(stmt, c)) bytes += sqlite3_column_bytes(stmt, c);
              break;
            default: break;
          }
        }
      }
      if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
        std::abort();
      }
      sqlite3_reset(stmt);
    }
    lastBytes_ = bytes;
    return rows;
  }
  qint64 lastBytes() const { return lastBytes_; }
  size_t size() const { return statements_.size(); }

 private:
  sqlite3* db_;
  std::vector<sqlite3_stmt*> statements_;
  qint64 lastBytes_ = 0;
};

}  // namespace pos::bench
