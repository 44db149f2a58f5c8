/*
 * Turns the bytes of an .xls file into a workbook in three layers. CompoundFileReader opens the
 * container, follows its sector chains and returns a named stream; splitBiffRecords cuts that
 * stream into records; convertXlsToWorkbook gathers the shared strings, the date system and the
 * sheet list, then walks each sheet's records to fill cells and notes. decodeSpreadsheetBytes
 * chooses between this reader and the .xlsx one by signature. Reads past the data throw
 * SpreadsheetDamaged, which readXlsWorkbook turns into a Failure.
 */
#include "catalog/spreadsheet/xls_reader.h"

#include <QSet>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "catalog/spreadsheet/xlsx_reader.h"

namespace pos {
namespace {

const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr quint32 kFirstSpecial = 0xFFFFFFFC;

bool isValidSector(quint32 n) { return n < kFirstSpecial; }

// Damaged, cut short or crafted: one message for the shop, as for .xlsx.
SpreadsheetDamaged damagedFile() { return SpreadsheetDamaged(corruptedSpreadsheetMessage().toStdString()); }

quint16 u16At(const QByteArray& b, qint64 at) {
  if (at < 0 || at + 2 > b.size()) throw SpreadsheetDamaged("Out of bounds");
  return static_cast<quint16>(static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8));
}

quint32 u32At(const QByteArray& b, qint64 at) {
  if (at < 0 || at + 4 > b.size()) throw SpreadsheetDamaged("Out of bounds");
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<quint8>(b[at + i]);
  return v;
}

}  // namespace

// The steps build on one another: the header leads to the FAT's sectors, the FAT is needed to
// follow the directory's chain, and the first directory entry leads to the mini stream that
// readMiniChain cuts up. Reordering them would walk chains with an empty FAT.
CompoundFileReader::CompoundFileReader(QByteArray bytes) : bytes_(std::move(bytes)) {
  // A file with the signature but without a whole header was cut short.
  if (bytes_.size() < 512) throw damagedFile();
  // A plain runtime_error, not SpreadsheetDamaged, so readXlsWorkbook passes on this text instead
  // of the damaged-file failure.
  if (std::memcmp(bytes_.constData(), kSignature, 8) != 0) throw std::runtime_error("Invalid XLS signature.");
  const quint16 shift = u16At(bytes_, 30);
  const quint16 miniShift = u16At(bytes_, 32);
  // Only the two sector sizes the format defines; anything else is a crafted file.
  if ((shift != 9 && shift != 12) || miniShift != 6) throw damagedFile();
  sectorSize_ = qint64(1) << shift;
  miniSectorSize_ = qint64(1) << miniShift;
  const quint32 firstDir = u32At(bytes_, 48);
  const quint32 firstMiniFat = u32At(bytes_, 60);
  const quint32 miniFatCount = u32At(bytes_, 64);
  const quint32 firstDifat = u32At(bytes_, 68);
  const quint32 difatCount = u32At(bytes_, 72);

  const qint64 maxSectors = bytes_.size() / sectorSize_ + 1;
  QList<quint32> difat;
  for (int i = 0; i < 109; ++i) {
    const quint32 e = u32At(bytes_, 76 + 4 * i);
    if (isValidSector(e)) difat.append(e);
  }
  if (difatCount != 0 && isValidSector(firstDifat)) {
    quint32 s = firstDifat;
    QSet<quint32> seen;
    while (isValidSector(s)) {
      if (seen.contains(s) || seen.size() > maxSectors) throw damagedFile();
      seen.insert(s);
      const QByteArray sec = sector(s);
      if (sec.size() < sectorSize_) throw damagedFile();
      // The last number of each such sector links to the next one: with 512 bytes there are 127
      // FAT sector numbers and the link sits at byte 508.
      const int per = static_cast<int>(sectorSize_ / 4 - 1);
      for (int i = 0; i < per; ++i) {
        const quint32 e = u32At(sec, 4 * i);
        if (isValidSector(e)) difat.append(e);
      }
      s = u32At(sec, 4 * per);
    }
  }
  if (difat.size() > maxSectors) throw damagedFile();
  for (quint32 fs : difat) {
    const QByteArray sec = sector(fs);
    if (sec.size() < sectorSize_) throw damagedFile();  // the FAT is cut off
    for (qint64 i = 0; i + 4 <= sec.size(); i += 4) fat_.append(u32At(sec, i));
  }

  const QByteArray dir = readSectorChain(firstDir, std::nullopt);
  // A last sector that was cut short leaves a remainder. readXlsWorkbook uses this to tell a
  // damaged file from one that has no workbook stream.
  directoryCut_ = dir.size() % sectorSize_ != 0;
  for (qint64 off = 0; off + 128 <= dir.size(); off += 128) {
    CompoundDirectoryEntry e;
    const quint16 nameLen = u16At(dir, off + 64);
    // The length is in bytes and counts the two-byte terminator: "Workbook" is stored as 18,
    // giving 8 characters. An entry with a length out of range is kept without a name, so the
    // positions of the others do not shift.
    if (nameLen >= 3 && nameLen <= 64) {
      const int chars = (nameLen - 2) / 2;
      QString name;
      for (int i = 0; i < chars; ++i) name.append(QChar(u16At(dir, off + 2 * i)));
      e.name = name;
    }
    e.startSector = u32At(dir, off + 116);
    e.size = u32At(dir, off + 120);
    entries_.append(e);
  }
  if (!entries_.isEmpty()) {
    const auto& root = entries_.first();
    if (isValidSector(root.startSector) && root.size >= 1) miniStream_ = readSectorChain(root.startSector, root.size);
  }
  if (isValidSector(firstMiniFat) && miniFatCount != 0) {
    const QByteArray mf = readSectorChain(firstMiniFat, std::nullopt);
    for (qint64 i = 0; i + 4 <= mf.size(); i += 4) miniFat_.append(u32At(mf, i));
  }
}

QByteArray CompoundFileReader::sector(quint32 n) const {
  // The header takes the place of one sector, so with 512-byte sectors sector 0 starts at byte
  // 512.
  const qint64 start = (qint64(n) + 1) * sectorSize_;
  if (start >= bytes_.size()) return {};
  return bytes_.mid(start, sectorSize_);
}

// Without a size the walk runs until the chain ends, as the directory and the mini FAT need. With
// one it stops once enough bytes are gathered and trims the surplus: a 5000-byte stream takes ten
// 512-byte sectors and drops the last 120 bytes.
QByteArray CompoundFileReader::readSectorChain(quint32 start, std::optional<qint64> size) const {
  QByteArray out;
  quint32 s = start;
  qint64 steps = 0;
  // A chain can never be longer than the FAT; a longer walk is a loop.
  const qint64 limit = fat_.size() + 1;
  std::vector<bool> seen(static_cast<size_t>(fat_.size()) + 1, false);
  while (isValidSector(s)) {
    if (++steps > limit) throw damagedFile();
    if (s < seen.size()) {
      if (seen[s]) throw damagedFile();  // a chain that comes back is a loop
      seen[s] = true;
    }
    const qint64 begin = (qint64(s) + 1) * sectorSize_;
    if (begin >= bytes_.size()) throw damagedFile();  // a chain into bytes the file no longer has
    const QByteArray sec = bytes_.mid(begin, sectorSize_);
    out.append(sec);
    if (sec.size() < sectorSize_) break;
    if (size && out.size() >= *size) break;
    if (s >= static_cast<quint32>(fat_.size())) break;
    s = fat_[s];
  }
  // A stream shorter than its directory says was cut short: reading on would
  // import part of the rows without a word.
  if (size && out.size() < *size) throw damagedFile();
  if (size && *size < out.size()) out.truncate(static_cast<int>(*size));
  return out;
}

// The counterpart of readSectorChain for small streams: sectors are cut from miniStream_, which
// has no header in front, so number 3 starts at byte 192.
QByteArray CompoundFileReader::readMiniChain(quint32 start, qint64 size) const {
  QByteArray out;
  quint32 s = start;
  qint64 steps = 0;
  const qint64 limit = miniFat_.size() + 1;
  std::vector<bool> seen(static_cast<size_t>(miniFat_.size()) + 1, false);
  while (isValidSector(s)) {
    if (++steps > limit) throw damagedFile();
    if (s < seen.size()) {
      if (seen[s]) throw damagedFile();
      seen[s] = true;
    }
    const qint64 begin = qint64(s) * miniSectorSize_;
    if (begin + miniSectorSize_ > miniStream_.size()) break;
    out.append(miniStream_.mid(begin, miniSectorSize_));
    if (out.size() >= size) break;
    if (s >= static_cast<quint32>(miniFat_.size())) break;
    s = miniFat_[s];
  }
  if (out.size() < size) throw damagedFile();
  if (size < out.size()) out.truncate(static_cast<int>(size));
  return out;
}

std::optional<QByteArray> CompoundFileReader::stream(const QString& name) const {
  for (const auto& e : entries_) {
    if (e.name.compare(name, Qt::CaseInsensitive) != 0) continue;
    if (e.size > static_cast<quint32>(bytes_.size())) throw damagedFile();
    // Size alone tells where a stream lives: 4095 bytes are in the mini stream, 4096 in ordinary
    // sectors. Following the wrong chain would read unrelated bytes.
    if (e.size >= 4096) return readSectorChain(e.startSector, e.size);
    return readMiniChain(e.startSector, e.size);
  }
  return std::nullopt;
}

// Each record is a two-byte type, a two-byte length and the data. A last record that is cut off is
// dropped, which convertXlsToWorkbook notices when a sheet has no EOF record. The offset kept with
// each record is what the sheet list refers to.
QList<BiffRecord> splitBiffRecords(const QByteArray& stream) {
  QList<BiffRecord> out;
  qint64 pos = 0;
  while (pos + 4 <= stream.size()) {
    const quint16 type = u16At(stream, pos);
    const quint16 len = u16At(stream, pos + 2);
    if (pos + 4 + len > stream.size()) break;
    out.append(BiffRecord{type, stream.mid(pos + 4, len), pos});
    pos += 4 + len;
  }
  return out;
}

namespace {

constexpr quint16 kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085, kSst = 0x00FC, kContinue = 0x003C,
                  kLabelSst = 0x00FD, kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD, kNote = 0x001C, kTxo = 0x01B6,
                  kDateMode = 0x0022, kFormula = 0x0006, kString = 0x0207, kSharedFormula = 0x04BC, kArray = 0x0221,
                  kTable = 0x0236;

// Reads values that may run over from one record into the CONTINUE records after it: byte() stays
// inside the current record, byteMayContinue() moves on first when it is used up. The record list
// is held by reference and must outlive the reader.
class BiffRecordReader {
 public:
  BiffRecordReader(const QList<BiffRecord>& records, int index) : records_(records), index_(index) {}

  quint8 byte() {
    const QByteArray& d = records_[index_].data;
    if (pos_ >= d.size()) throw SpreadsheetDamaged("Out of bounds");
    return static_cast<quint8>(d[pos_++]);
  }
  bool atRecordEnd() const { return pos_ >= records_[index_].data.size(); }
  void nextContinue() {
    if (index_ + 1 >= records_.size() || records_[index_ + 1].type != kContinue)
      throw SpreadsheetDamaged("Expected CONTINUE record");
    ++index_;
    pos_ = 0;
  }
  quint8 byteMayContinue() {
    if (atRecordEnd()) nextContinue();
    return byte();
  }
  quint16 u16() {
    const quint16 lo = byteMayContinue();
    return static_cast<quint16>(lo | (byteMayContinue() << 8));
  }
  quint32 u32() {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) v |= quint32(byteMayContinue()) << (8 * i);
    return v;
  }

  QString unicodeString() {
    const quint16 count = u16();
    const quint8 options = byteMayContinue();
    bool wide = options & 0x01;
    quint16 runs = 0;
    quint32 ext = 0;
    if (options & 0x08) runs = u16();
    if (options & 0x04) ext = u32();
    QString s;
    s.reserve(count);
    for (int i = 0; i < count; ++i) {
      if (atRecordEnd()) {
        // Continued characters begin with a fresh option byte; taking it for text would shift the
        // rest of the string.
        nextContinue();
        wide = byte() & 0x01;  // the width may change at a record boundary
      }
      if (wide) {
        const quint8 lo = byte();
        const quint8 hi = byteMayContinue();
        s.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
      } else {
        s.append(QChar(static_cast<char16_t>(byte())));
      }
    }
    // Formatting runs of 4 bytes each and the extra block are stepped over so that the next string
    // starts at the right byte: 2 runs and 10 extra bytes skip 18.
    const qint64 skip = qint64(runs) * 4 + ext;
    for (qint64 i = 0; i < skip; ++i) byteMayContinue();
    return s;
  }

 private:
  const QList<BiffRecord>& records_;
  int index_;
  qint64 pos_ = 0;
};

}  // namespace

QList<QString> readSharedStrings(const QList<BiffRecord>& records, int sstIndex) {
  QList<QString> out;
  BiffRecordReader r(records, sstIndex);
  try {
    // The first number counts the uses of strings in the cells; only the second, the count of
    // distinct strings, bounds the loop. No memory is reserved from it, so an inflated value just
    // runs into the end of the records.
    r.u32();
    const quint32 count = r.u32();
    for (quint32 i = 0; i < count; ++i) out.append(r.unicodeString());
  } catch (const std::runtime_error&) {
    // A damaged table keeps what was read.
  }
  return out;
}

// The two low bits say how to read the rest: bit 1 marks an integer, bit 0 a value stored times
// 100. 0xC0E7 has both set, so 49383 >> 2 = 12345 gives 123.45.
RkNumber decodeRkNumber(quint32 v) {
  const bool div100 = v & 0x01;
  if (v & 0x02) {
    // The cast to a signed type comes before the shift so that negative numbers keep their sign:
    // 0xFFFFFFFE gives -1.
    const qint64 i = static_cast<qint32>(v) >> 2;
    if (div100) return {RkKind::real, 0, static_cast<double>(i) / 100.0};
    return {RkKind::integer, i, 0};
  }
  // The other 30 bits are the top of a double whose low 34 bits are zero: 0x3FF00000 gives 1.0.
  const quint64 bits = quint64(v & 0xFFFFFFFCu) << 32;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  if (div100) d /= 100.0;
  return {RkKind::real, 0, d};
}

QString decodeTxoText(const QByteArray& data, int count) {
  if (data.size() < 2) return {};
  const bool wide = static_cast<quint8>(data[0]) & 0x01;
  QString s;
  if (wide) {
    for (qint64 i = 1; i + 1 < data.size() && s.size() < count; i += 2)
      s.append(QChar(static_cast<char16_t>(static_cast<quint8>(data[i]) | (static_cast<quint8>(data[i + 1]) << 8))));
  } else {
    for (qint64 i = 1; i < data.size() && s.size() < count; ++i)
      s.append(QChar(static_cast<char16_t>(static_cast<quint8>(data[i]))));
  }
  return s;
}

namespace {
SpreadsheetCell rkCell(quint32 v) {
  const RkNumber n = decodeRkNumber(v);
  return n.kind == RkKind::integer ? SpreadsheetCell::ofInteger(n.integer) : SpreadsheetCell::ofReal(n.real);
}

double doubleAt(const QByteArray& d, qint64 at) {
  if (at < 0 || at + 8 > d.size()) throw SpreadsheetDamaged("Out of bounds");
  double v;
  std::memcpy(&v, d.constData() + at, sizeof v);
  return v;
}
}  // namespace

SpreadsheetWorkbook convertXlsToWorkbook(const QByteArray& stream) {
  SpreadsheetWorkbook wb;
  const QList<BiffRecord> records = splitBiffRecords(stream);
  QList<QString> strings;
  for (int i = 0; i < records.size(); ++i)
    if (records[i].type == kSst) {
      strings = readSharedStrings(records, i);
      break;
    }
  for (const auto& rec : records)
    if (rec.type == kDateMode) {
      wb.setDates1904(u16At(rec.data, 0) == 1);
      break;
    }

  struct SheetRef {
    QString name;
    quint32 offset;
  };
  QList<SheetRef> sheets;
  for (const auto& rec : records) {
    if (rec.type != kBoundSheet) continue;
    const QByteArray& d = rec.data;
    if (d.size() < 8) throw SpreadsheetDamaged("Out of bounds");
    if (static_cast<quint8>(d[4]) != 0) continue;
    const int len = static_cast<quint8>(d[6]);
    const bool wide = static_cast<quint8>(d[7]) & 0x01;
    QString name;
    if (wide) {
      for (int i = 0; i < len && 8 + 2 * i + 1 < d.size(); ++i) name.append(QChar(u16At(d, 8 + 2 * i)));
    } else {
      for (int i = 0; i < len && 8 + i < d.size(); ++i)
        name.append(QChar(static_cast<char16_t>(static_cast<quint8>(d[8 + i]))));
    }
    sheets.append({name, u32At(d, 0)});
  }

  // A new workbook already has a "Sheet1"; this remembers whether the file lists one too, so that
  // the surplus sheet can be removed at the end.
  bool sawSheet1 = false;
  for (const auto& ref : sheets) {
    if (ref.name == QLatin1String("Sheet1")) sawSheet1 = true;
    SpreadsheetSheet& sheet = wb.sheetOrCreate(ref.name);
    int bof = -1;
    // The sheet list gives the stream position of the sheet's BOF record, so the sheet is found by
    // offset and not by order. One without a match stays in the workbook as an empty sheet.
    for (int i = 0; i < records.size(); ++i)
      if (records[i].type == kBof && records[i].offset == ref.offset) {
        bof = i;
        break;
      }
    if (bof < 0) continue;
    QList<QPair<int, int>> notes;
    QList<QString> texts;
    // A formula whose result is text: the text comes in the STRING record
    // that follows it (after its shared-formula, array or table record).
    std::optional<QPair<int, int>> pendingText;
    bool ended = false;
    for (int i = bof + 1; i < records.size(); ++i) {
      const BiffRecord& r = records[i];
      if (r.type == kEof) {
        ended = true;
        break;
      }
      const QByteArray& d = r.data;
      // Other records break the link between a formula and its text, so a later STRING record
      // cannot fill the wrong cell.
      if (r.type != kString && r.type != kSharedFormula && r.type != kArray && r.type != kTable) pendingText.reset();
      switch (r.type) {
        case kLabelSst: {
          // An index past the strings that were read leaves the cell unset, which can happen when
          // the table was damaged.
          const quint32 idx = u32At(d, 6);
          if (idx < static_cast<quint32>(strings.size()))
            sheet.setCellHonouringMerges(u16At(d, 0), u16At(d, 2), SpreadsheetCell::ofText(strings[idx]));
          break;
        }
        case kNumber:
          sheet.setCellHonouringMerges(u16At(d, 0), u16At(d, 2), SpreadsheetCell::ofReal(doubleAt(d, 6)));
          break;
        case kFormula: {
          // The result the office suite saved with the formula: a number, or
          // 0xFFFF in its top two bytes and its kind in the first byte (text
          // 0, boolean 1, error 2, empty text 3).
          const int row = u16At(d, 0);
          const int col = u16At(d, 2);
          const double v = doubleAt(d, 6);
          if (u16At(d, 12) != 0xFFFF)
            sheet.setCellHonouringMerges(row, col, SpreadsheetCell::ofReal(v));
          else if (static_cast<quint8>(d[6]) == 0)
            pendingText = qMakePair(row, col);
          break;
        }
        case kString:
          if (pendingText) {
            BiffRecordReader text(records, i);
            const QString s = text.unicodeString();
            if (!s.isEmpty())
              sheet.setCellHonouringMerges(pendingText->first, pendingText->second, SpreadsheetCell::ofText(s));
            pendingText.reset();
          }
          break;
        case kRk: sheet.setCellHonouringMerges(u16At(d, 0), u16At(d, 2), rkCell(u32At(d, 6))); break;
        case kMulRk: {
          const int row = u16At(d, 0);
          const int first = u16At(d, 2);
          // Six bytes are fixed (row, first column, last column) and each cell takes six (format
          // index and RK number): 24 bytes give 3 cells, with their RK numbers at 6, 12 and 18.
          const int n = (d.size() - 6) / 6;
          for (int k = 0; k < n; ++k) sheet.setCellHonouringMerges(row, first + k, rkCell(u32At(d, 6 + 6 * k)));
          break;
        }
        case kNote:
          if (d.size() >= 8) notes.append({u16At(d, 0), u16At(d, 2)});
          break;
        case kTxo:
          if (d.size() >= 24 && i + 1 < records.size() && records[i + 1].type == kContinue)
            texts.append(decodeTxoText(records[i + 1].data, u16At(d, 10)));
          break;
        default: break;
      }
    }
    if (!ended) throw damagedFile();  // the sheet's records stop before its end
    // Notes and texts are matched by order of appearance, the first note with the first text; a
    // surplus on either side is ignored. An empty text still uses up its note.
    const int pairs = std::min(notes.size(), texts.size());
    for (int k = 0; k < pairs; ++k)
      if (!texts[k].isEmpty()) sheet.setComment(notes[k].first, notes[k].second, texts[k]);
  }
  // The size check keeps the default sheet when the file listed none, as firstSheet() throws on a
  // workbook without sheets.
  if (!sawSheet1 && wb.sheets().size() > 1) wb.removeSheet(QStringLiteral("Sheet1"));
  return wb;
}

// SpreadsheetDamaged derives from runtime_error, so its handler must come first; otherwise the
// user would get internal texts such as "Out of bounds".
Result<SpreadsheetWorkbook> readXlsWorkbook(const QByteArray& bytes) {
  try {
    CompoundFileReader reader(bytes);
    auto stream = reader.stream(QStringLiteral("Workbook"));
    if (!stream) stream = reader.stream(QStringLiteral("Book"));
    if (!stream && reader.directoryCut()) return Failure(corruptedSpreadsheetError());
    if (!stream) return Failure(QStringLiteral("XLS file does not contain a Workbook stream."));
    return Success(convertXlsToWorkbook(*stream));
  } catch (const SpreadsheetDamaged&) {
    // Reads outside the data are a damaged file to the user.
    return Failure(corruptedSpreadsheetError());
  } catch (const std::runtime_error& e) {
    return Failure(QString::fromUtf8(e.what()));
  } catch (const std::bad_alloc&) {
    return Failure(corruptedSpreadsheetError());
  }
}

// The content decides, not a file name: whatever lacks the signature, data under 8 bytes included,
// goes to the .xlsx reader.
Result<SpreadsheetWorkbook> decodeSpreadsheetBytes(const QByteArray& bytes) {
  if (bytes.size() >= 8 && std::memcmp(bytes.constData(), kSignature, 8) == 0) return readXlsWorkbook(bytes);
  return readXlsxWorkbook(bytes);
}

}  // namespace pos
