#pragma once
// The store export file: the JSON text of an export map, UTF-8, in one gzip
// stream (deflate level 6, window bits 15, memory level 8). Members are written
// in a fixed order (format, version, schema, storeId, storeName, exportedAt,
// tables) and 64-bit integers are written and read back exactly.
//
// A big store is written and read as a stream: StoreFileWriter deflates rows
// as they are given, readStoreFile parses the text as it inflates and hands
// each row on, so neither holds the whole document. Nothing here touches the
// database or the UI; every function may run on a worker thread.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"
#include "sync/store_data/store_data_part.h"

namespace pos {

inline const QString kStoreExportFormat = QStringLiteral("wexa-export");
inline constexpr int kStoreExportVersion = 1;
inline const QString kStoreFileExtension = QStringLiteral("wexa");
// The message of every rejected file.
inline const QString kNotAStoreFile = QStringLiteral("Not a store file");
// The message of a file whose text inflates beyond the reader's limits.
inline const QString kStoreFileTooLarge = QStringLiteral("The store file is too large");
// The reader's limits: the whole inflated text, and one value in it (a text
// or a nested JSON value). A few megabytes of deflated zeros can stand for
// gigabytes, so the limits are on what inflates, not on the file.
inline constexpr qint64 kMaxStoreFileText = qint64(4) << 30;
inline constexpr qint64 kMaxStoreFileValue = qint64(64) << 20;

// The rows of one table as the database gave them: one value per column, in
// the table's column order (none for NULL).
struct ExportTable {
  QString name;
  QStringList columns;
  QList<QVariantList> rows;
};

// The in-memory snapshot of a store (the content of a store file).
struct StoreExportMap {
  int schema = 0;
  QString storeId;
  std::optional<QString> storeName;
  QString exportedAt;         // local time, ISO-8601 without a zone
  QList<ExportTable> tables;  // in part order, then table order
  qint64 rowCount() const;
};

// A parsed store file: only what the checks accepted.
struct StoreExportFile {
  QString storeId;
  std::optional<QString> storeName;
  std::optional<QDateTime> exportedAt;
  // Table name -> rows (members in file order), tables in file order.
  QList<QString> tableOrder;
  QHash<QString, QList<RowMap>> tables;

  const QList<RowMap> rowsOf(const QString& table) const { return tables.value(table); }
};

// What a store file says about itself: its header and the number of row
// objects of each table (tables in file order).
struct StoreFileSummary {
  QString storeId;
  std::optional<QString> storeName;
  std::optional<QDateTime> exportedAt;
  QList<QString> tableOrder;
  QHash<QString, qint64> rowCounts;
  qint64 rowsOf(const QString& table) const { return rowCounts.value(table); }
};

// Where readStoreFile hands the rows, one at a time, as they are parsed. The
// header is checked only once the whole text was read, so a sink that writes
// must be able to undo (one transaction). Exceptions of the sink go through
// readStoreFile unchanged.
class StoreFileRowSink {
 public:
  virtual ~StoreFileRowSink() = default;
  // false: the rows of this table are only counted (no row is built).
  virtual bool wantsRows(const QString& table) { return !table.isEmpty(); }
  virtual void tableBegins(const QString& table) { Q_UNUSED(table); }
  virtual void row(const QString& table, RowMap&& row) = 0;
  virtual void tableEnds(const QString& table) { Q_UNUSED(table); }
};

// Compressed bytes of a store file, a slice at a time: the number of bytes
// put into `into` (at most `room`), 0 at the end, -1 on a read error.
using StoreFileSource = std::function<qint64(char* into, qint64 room)>;
StoreFileSource storeFileSourceOf(const QByteArray& bytes);

// Reads one store file as it inflates, rows to sink (may be null: counts
// only). Throws AppException: FormatException(notAStoreFile) for anything
// that is not a store file, FormatException(storeFileTooLarge) past the
// limits, and whatever the source or the sink throws.
StoreFileSummary readStoreFile(const StoreFileSource& source, StoreFileRowSink* sink,
                               qint64 maxText = kMaxStoreFileText, qint64 maxValue = kMaxStoreFileValue);
// The header and counts of the file at path (nothing but a row count kept).
Result<StoreFileSummary> scanStoreFile(const QString& path, qint64 maxText = kMaxStoreFileText);
// Counts per part: rows of each part's main table; parts without rows absent.
QMap<StoreDataPart, qint64> fileCounts(const StoreFileSummary& summary);

// Writes a store file as the rows come: the header, then each table and its
// rows, deflated slice by slice into `out`. For the same content the text is
// the one encodeStoreExport writes. Throws AppException on a compression
// failure or when `out` throws.
class StoreFileWriter {
 public:
  explicit StoreFileWriter(std::function<void(const char* data, qsizetype size)> out);
  ~StoreFileWriter();
  StoreFileWriter(const StoreFileWriter&) = delete;
  StoreFileWriter& operator=(const StoreFileWriter&) = delete;

  void header(int schema, const QString& storeId, const std::optional<QString>& storeName, const QString& exportedAt);
  void beginTable(const QString& name, const QStringList& columns);
  // One row: exactly one cell per column, in column order.
  void beginRow();
  void nullCell();
  void integerCell(qint64 v);
  void realCell(double v);
  void textCell(const char* utf8, qsizetype size);
  void blobCell(const char* data, qsizetype size);
  void cell(const QVariant& v);
  void endRow();
  void endTable();
  // Ends the text and the gzip stream.
  void finish();

 private:
  void nextCell();
  class Sink;
  std::unique_ptr<Sink> sink_;
  QList<QByteArray> names_;
  qsizetype column_ = 0;
  bool firstTable_ = true;
  bool firstRow_ = true;
};

// The bytes of a store file. Throws AppException on a compression failure.
QByteArray encodeStoreExport(const StoreExportMap& map);
// The JSON text alone (tests, benchmarks).
QByteArray storeExportJson(const StoreExportMap& map);
// A store file's content, or the failure kNotAStoreFile.
Result<StoreExportFile> parseStoreExport(const QByteArray& bytes);
// encodeStoreExport then parseStoreExport: the snapshot as another store sees it.
Result<StoreExportFile> copyStoreSnapshot(const StoreExportMap& map);

// "store_2025-03-07.wexa" for a file made on 7 March 2025.
QString storeExportFileName(const QDate& day);

// gzip of one stream (level 6, window bits 15 + 16); throws AppException.
QByteArray gzipBytes(const QByteArray& data);
// The content of one gzip stream; none when the bytes are not one whole
// stream or inflate beyond maxSize.
std::optional<QByteArray> gunzipBytes(const QByteArray& data, qint64 maxSize = kMaxStoreFileValue);

}  // namespace pos
