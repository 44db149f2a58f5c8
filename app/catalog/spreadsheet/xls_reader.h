#pragma once
// Reader of the older Excel format (.xls): a compound file holding a BIFF8
// "Workbook" stream. Takes only what the product import needs: visible sheets,
// text and number cells, the saved results of formulas (numbers and text;
// booleans and errors are left out), cell notes and the workbook's date
// system. Damaged, cut short or crafted files end with the one "damaged file"
// message the .xlsx reader gives; every chain walk and size is bounded by the
// file.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "catalog/spreadsheet/spreadsheet_workbook.h"
#include "data/result.h"

namespace pos {

struct CompoundDirectoryEntry {
  QString name;
  quint32 startSector = 0;
  quint32 size = 0;
};

class CompoundFileReader {
 public:
  // Throws std::runtime_error with the user-facing message.
  explicit CompoundFileReader(QByteArray bytes);
  std::optional<QByteArray> stream(const QString& name) const;  // case-insensitive
  const QList<CompoundDirectoryEntry>& entries() const { return entries_; }
  // The file ends inside the directory: entries may be missing.
  bool directoryCut() const { return directoryCut_; }

 private:
  QByteArray readSectorChain(quint32 start, std::optional<qint64> size) const;
  QByteArray readMiniChain(quint32 start, qint64 size) const;
  QByteArray sector(quint32 n) const;

  QByteArray bytes_;
  qint64 sectorSize_ = 512;
  qint64 miniSectorSize_ = 64;
  QList<quint32> fat_;
  QList<quint32> miniFat_;
  QByteArray miniStream_;
  QList<CompoundDirectoryEntry> entries_;
  bool directoryCut_ = false;
};

struct BiffRecord {
  quint16 type = 0;
  QByteArray data;
  qint64 offset = 0;
};

QList<BiffRecord> splitBiffRecords(const QByteArray& stream);

enum class RkKind { integer, real };
struct RkNumber {
  RkKind kind;
  qint64 integer;
  double real;
};
RkNumber decodeRkNumber(quint32 v);
QString decodeTxoText(const QByteArray& data, int characterCount);

// The shared strings of an SST record and the CONTINUE records after it.
QList<QString> readSharedStrings(const QList<BiffRecord>& records, int sstIndex);

Result<SpreadsheetWorkbook> readXlsWorkbook(const QByteArray& bytes);
SpreadsheetWorkbook convertXlsToWorkbook(const QByteArray& stream);  // throws std::runtime_error

// .xls by signature, else .xlsx (zip); errors as the import shows them.
Result<SpreadsheetWorkbook> decodeSpreadsheetBytes(const QByteArray& bytes);

}  // namespace pos
