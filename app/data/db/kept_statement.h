#pragma once
// A statement of one connection prepared once for many rows and bound
// straight from them: through AppDatabase::run each row pays a variant list
// and a lookup of the statement's text, more than SQLite's own work for a
// small write. Values bind as AppDatabase::run binds them: whole numbers as
// integers, texts as UTF-8, none as NULL. Errors throw DatabaseException.

#include <QString>
#include <QVariant>
#include <optional>

struct sqlite3_stmt;

namespace pos {

class AppDatabase;

class KeptStatement {
 public:
  KeptStatement(AppDatabase& db, const QString& sql);
  KeptStatement(AppDatabase& db, const char* sql);
  ~KeptStatement();
  KeptStatement(const KeptStatement&) = delete;
  KeptStatement& operator=(const KeptStatement&) = delete;

  void bind(int i, qint64 v);
  void bind(int i, const QString& v);
  // Any value AppDatabase::run takes; a list or a map is refused.
  void bind(int i, const QVariant& v);
  template <typename T>
  void bind(int i, const std::optional<T>& v) {
    if (v)
      bind(i, *v);
    else
      bindNull(i);
  }
  void bindNull(int i);
  // For a statement that reads one row: true when there is one, its columns
  // then readable through handle() until done().
  bool step();
  void done();
  sqlite3_stmt* handle() const { return stmt_; }
  // Runs a statement that returns no rows, and resets it.
  void run();

 private:
  void prepare(const char* sql, int bytes);
  void check(int rc);
  AppDatabase& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace pos
