#pragma once
// The store export file: the JSON text of an export map, UTF-8, in one gzip
// stream (deflate level 6, window bits 15, memory level 8). Members are written
// in a fixed order (format, version, schema, storeId, storeName, exportedAt,
// tables) and 64-bit integers are written and read back exactly.
//
// Encoding and parsing run in memory and touch nothing but their arguments,
// so both may run on a worker thread.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

inline const QString kStoreExportFormat = QStringLiteral("wexa-export");
inline constexpr int kStoreExportVersion = 1;
inline const QString kStoreFileExtension = QStringLiteral("wexa");
// The message of every rejected file.
inline const QString kNotAStoreFile = QStringLiteral("Not a store file");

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
// The content of one gzip stream; none when the bytes are not one whole stream.
std::optional<QByteArray> gunzipBytes(const QByteArray& data);

}  // namespace pos
