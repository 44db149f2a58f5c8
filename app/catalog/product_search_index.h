#pragma once
// The product search's trigram index: name, barcode and barcode2 of every row
// of table Product in an FTS5 table (trigram tokenizer, case folded), kept in
// a file of its own in the data folder, "search_index.db", attached to the
// writing connection. The store file, its schema and everything made from it
// (exports, snapshots, sync) stay as they are.
//
// The index only narrows the candidates of a search (texts of three
// characters or more); the search's own WHERE and ORDER BY still decide, so a
// search answers exactly what the plain scan answers. Case folding and accents
// are the LIKE's: the index folds case for every letter, a superset of what
// LIKE matches, and the LIKE then filters.
//
// Kept current by TEMP triggers on Product of that connection, so every writer
// on it (edits, imports, sync applies) updates the index in its own
// transaction. At start() the ReadWorker compares the file with the table
// (row count and a checksum of id, name and barcodes); when they differ, or
// the file is missing or unreadable, it builds a new file from the table, a
// few thousand rows per job so other reads get their turn. Products written
// from start() on are noted and replayed into the index once it is attached,
// so nothing written during the check or the build is missed. Until then, and
// whenever the index fails, searches scan.
//
// Threads (data/platform/threads.h): the UI thread; checks and builds run on
// the read worker.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace pos {

class AppDatabase;
class ReadWorker;

class ProductSearchIndex : public QObject {
  Q_OBJECT
 public:
  enum class State {
    off,       // not started, given up, or stopped: searches scan
    checking,  // comparing the file with the table on the worker
    building,  // writing a new file on the worker
    ready,     // attached and kept current: searches use it
  };

  static inline const QString kFileName = QStringLiteral("search_index.db");
  // The attached schema and the FTS5 table in it.
  static inline const QString kSchema = QStringLiteral("search_index");
  static inline const QString kTable = QStringLiteral("product_search");
  // Layout of the file; another number makes it rebuilt.
  static constexpr int kFormat = 1;

  // `folder` is the program's data folder (the store file's); `worker` reads
  // the same store file.
  ProductSearchIndex(AppDatabase& db, const QString& folder, std::shared_ptr<ReadWorker> worker,
                     QObject* parent = nullptr);
  // Drops the triggers and detaches the file when the connection is still open.
  ~ProductSearchIndex() override;

  // Starts capturing product changes and checks (or builds) the file. Again
  // after stop() or a failure. Waits while the connection is in a transaction.
  void start();
  // Back to scanning: triggers dropped, file detached (tests, shutdown).
  void stop();
  // The index broke under a search: stop and build a new file (at most a
  // few times per process; then the searches keep scanning).
  void invalidate();
  // Products were written on another connection (an import's worker), which
  // these triggers never see: compare the file with the table again and
  // rebuild it when they differ. Nothing while off.
  void recheck();

  // Rows written by one build job (10 000; tests build small tables in
  // several jobs).
  void setRowsPerBuildJob(int rows);

  State state() const { return state_; }
  bool isReady() const;
  AppDatabase& database() const { return db_; }
  QString filePath() const;

  // True when the trimmed text is long enough to be looked up (three
  // characters; shorter texts scan).
  static bool narrows(const QString& trimmedText);
  // The FTS5 query of the text as one literal phrase (bound, never pasted).
  static QString matchExpression(const QString& trimmedText);
  // Candidate ids of a search in order, as column "id", after a given id and
  // up to a count: "... MATCH ? AND rowid > ? ORDER BY rowid LIMIT ?".
  static QString candidatesAfterSql();
  // Fetching candidates one by one beats the scan only while they are few:
  // at candidateLimit() or more (an eighth of the table, at least 2 000) the
  // search scans.
  int candidateLimit() const;

 signals:
  void stateChanged(ProductSearchIndex::State state);

 private:
  void setState(State state);
  void check();
  void build();
  void buildFrom(bool first, qint64 afterId);
  // Attaches the file (the new one when built), replays the noted changes and
  // puts the index's triggers in place of the noting ones.
  void goLive(bool built);
  void fail(const QString& what);
  bool retryOutsideTransaction(const std::function<void()>& step);
  // The step again shortly, unless the index was stopped meanwhile.
  void retryLater(const std::function<void()>& step);
  void captureChanges();
  void dropCapture();
  void dropTriggers();
  void detach();
  void checkpointLater();

  AppDatabase& db_;
  QString folder_;
  std::shared_ptr<ReadWorker> worker_;
  State state_ = State::off;
  bool attached_ = false;
  int rebuilds_ = 0;
  quint64 stops_ = 0;  // a retry planned before a stop is dropped
  int rowsPerJob_ = 10000;
  qint64 indexedRows_ = 0;  // rows of the table when checked or built
  bool checkpointPending_ = false;
};

}  // namespace pos
