#include "data/db/later_indexes.h"

#include <sqlite3.h>

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <utility>

#include "data/db/app_database.h"
#include "data/db/long_write_runner.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {
namespace {

// Whether the table holds more than `limit` rows, reading at most limit + 1.
bool rowsMoreThan(AppDatabase& db, const QString& table, int limit) {
  const auto row = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM (SELECT 1 FROM \"%1\" LIMIT ?)").arg(table),
                                {qint64(limit) + 1});
  return row && readInt(row->value(QStringLiteral("n"))) > limit;
}

// The indexes of a large file, each built in a long write of its own (the
// others' writes wait for one index, not for all), answered on the thread
// that asked; owned by the caller's object, so the build stops (the statement
// interrupted, nothing kept) when that goes.
class IndexBuild : public QObject {
 public:
  IndexBuild(AppDatabase& db, QObject* owner, QList<LaterIndex> indexes, std::function<void(bool)> done,
             std::function<void()> onWorker)
      : QObject(owner),
        path_(db.filePath()),
        indexes_(std::move(indexes)),
        done_(std::move(done)),
        onWorker_(std::move(onWorker)) {}
  ~IndexBuild() override { delete runner_.data(); }

  void next() {
    if (at_ >= indexes_.size()) return finish();
    runner_ = new LongWriteRunner<Unit>(
        path_,
        [onWorker = onWorker_, sql = indexes_.at(at_).statement](AppDatabase& db, LongWriteSteps& steps) {
          if (onWorker) onWorker();
          if (steps.cancelled()) throw DatabaseException(DatabaseError::interrupted, QStringLiteral("cancelled"));
          // CREATE INDEX is one statement: a cancel stops it between steps of the VM.
          const auto stop = [](void* s) -> int { return static_cast<LongWriteSteps*>(s)->cancelled() ? 1 : 0; };
          sqlite3_progress_handler(db.db(), 10000, stop, &steps);
          try {
            db.exec(sql);
          } catch (...) {
            sqlite3_progress_handler(db.db(), 0, nullptr, nullptr);
            throw;
          }
          sqlite3_progress_handler(db.db(), 0, nullptr, nullptr);
          return Unit{};
        },
        [this](Result<Unit> made) {
          runner_.clear();
          // Another long write holds the file: the index waits for its end.
          if (made.isFailure() && made.error().is(DatabaseError::busy))
            return QTimer::singleShot(kRetryMs, this, [this] { next(); });
          if (made.isFailure()) {
            allThere_ = false;
            writeLog(LogLevel::warning,
                     QStringLiteral("Index %1: ").arg(indexes_.at(at_).name) + made.error().toString());
          }
          ++at_;
          next();
        });
  }

 private:
  void finish() {
    auto done = std::move(done_);
    const bool allThere = allThere_;
    deleteLater();
    if (done) done(allThere);
  }

  static constexpr int kRetryMs = 1000;
  QString path_;
  QList<LaterIndex> indexes_;
  qsizetype at_ = 0;
  bool allThere_ = true;
  std::function<void(bool)> done_;
  std::function<void()> onWorker_;
  QPointer<LongWriteRunner<Unit>> runner_;
};

}  // namespace

LaterIndex laterIndex(const char* name, const char* table, const char* columns) {
  const QString n = QString::fromLatin1(name), t = QString::fromLatin1(table);
  return {n, t,
          QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"%2\" %3").arg(n, t, QString::fromLatin1(columns))};
}

QStringList indexStatementsOf(const QList<LaterIndex>& indexes) {
  QStringList out;
  out.reserve(indexes.size());
  for (const LaterIndex& index : indexes) out << index.statement;
  return out;
}

QStringList indexNames(AppDatabase& db) {
  QStringList names;
  db.forEachRow(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"), {}, [&](sqlite3_stmt* stmt) {
    names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  });
  return names;
}

QList<LaterIndex> missingIndexes(AppDatabase& db, const QList<LaterIndex>& indexes) {
  const QStringList names = indexNames(db);
  const QSet<QString> there(names.begin(), names.end());
  QList<LaterIndex> missing;
  for (const LaterIndex& index : indexes)
    if (!there.contains(index.name)) missing << index;
  return missing;
}

QList<LaterIndex> makeSmallIndexes(AppDatabase& db, const QList<LaterIndex>& indexes, int inPlaceRows) {
  QList<LaterIndex> left;
  try {
    left = missingIndexes(db, indexes);
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Indexes: ") + QString::fromUtf8(e.what()));
    return indexes;
  }
  // A read-only connection (a read worker's) cannot make one; the writer's will.
  if (left.isEmpty() || db.inTransaction() || sqlite3_db_readonly(db.db(), "main") == 1) return left;
  QList<LaterIndex> large;
  QHash<QString, bool> small;  // per table, asked once
  for (const LaterIndex& index : std::as_const(left)) {
    try {
      auto it = small.find(index.table);
      if (it == small.end()) it = small.insert(index.table, !rowsMoreThan(db, index.table, inPlaceRows));
      if (*it) {
        db.exec(index.statement);
        continue;
      }
    } catch (const std::exception& e) {
      writeLog(LogLevel::warning, QStringLiteral("Index %1: ").arg(index.name) + QString::fromUtf8(e.what()));
    }
    large << index;
  }
  return large;
}

void buildIndexesLater(AppDatabase& db, QObject* owner, QList<LaterIndex> indexes, std::function<void(bool)> done,
                       std::function<void()> onWorker) {
  QList<LaterIndex> missing;
  try {
    missing = missingIndexes(db, indexes);
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Indexes: ") + QString::fromUtf8(e.what()));
    missing = std::move(indexes);
  }
  if (missing.isEmpty() || db.filePath().isEmpty()) {
    if (done) done(missing.isEmpty());
    return;
  }
  // Begun on the next turn: the short writes of the start's own turn (the
  // holders made with the window) go first, where the build would have them
  // refused busy.
  auto* build = new IndexBuild(db, owner, std::move(missing), std::move(done), std::move(onWorker));
  QTimer::singleShot(0, build, [build] { build->next(); });
}

void ensureIndexesNowOrLater(AppDatabase& db, QObject* owner, const QList<LaterIndex>& indexes,
                             std::function<void(bool)> done, int inPlaceRows) {
  QList<LaterIndex> left = makeSmallIndexes(db, indexes, inPlaceRows);
  if (left.isEmpty()) {
    if (done) done(true);
    return;
  }
  buildIndexesLater(db, owner, std::move(left), std::move(done));
}

}  // namespace pos
