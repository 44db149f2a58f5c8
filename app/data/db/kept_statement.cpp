/*
 * Compiles one SQL statement at construction and reuses it until the destructor finalizes it. For
 * a write, bind the values and call run, which also resets; for a read, bind, call step, take the
 * columns through handle() and then call done. The reset matters because SQLite refuses new values
 * on a statement still in progress. It does not clear the old values, so a parameter not bound
 * again keeps its last one.
 */
#include "data/db/kept_statement.h"

#include <sqlite3.h>

#include <QByteArray>

#include "data/db/app_database.h"
#include "data/json_sql_value.h"

namespace pos {

KeptStatement::KeptStatement(AppDatabase& db, const QString& sql) : db_(db) {
  const QByteArray text = sql.toUtf8();
  prepare(text.constData(), static_cast<int>(text.size()));
}

KeptStatement::KeptStatement(AppDatabase& db, const char* sql) : db_(db) { prepare(sql, -1); }

void KeptStatement::prepare(const char* sql, int bytes) {
  const int rc = sqlite3_prepare_v3(db_.db(), sql, bytes, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) db_.raise(rc);
}

KeptStatement::~KeptStatement() { sqlite3_finalize(stmt_); }

void KeptStatement::bind(int i, qint64 v) { check(sqlite3_bind_int64(stmt_, i, v)); }

void KeptStatement::bind(int i, const QString& v) {
  const QByteArray t = v.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the text at once, as t is gone when this returns.
  check(sqlite3_bind_text64(stmt_, i, t.constData(), static_cast<sqlite3_uint64>(t.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8));
}

void KeptStatement::bind(int i, const QVariant& v) {
  const int rc = bindSqlValue(stmt_, i, v);
  if (rc == SQLITE_MISMATCH)
    throw DatabaseException(DatabaseError::error,
                            QStringLiteral("Cannot store a value of type %1").arg(QString::fromLatin1(v.typeName())));
  check(rc);
}

void KeptStatement::bindNull(int i) { check(sqlite3_bind_null(stmt_, i)); }

bool KeptStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  done();
  if (rc != SQLITE_DONE) db_.raise(rc);
  return false;
}

void KeptStatement::done() { sqlite3_reset(stmt_); }

void KeptStatement::run() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_);
    return;
  }
  // The connection's message is read before the reset clears it.
  struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() { sqlite3_reset(stmt); }
  } reset{stmt_};
  // raise throws, and reset's destructor then readies the statement for its next use. A returned
  // row also ends here, since only SQLITE_DONE counts as success.
  db_.raise(rc);
}

void KeptStatement::check(int rc) {
  if (rc != SQLITE_OK) db_.raise(rc);
}

}  // namespace pos
