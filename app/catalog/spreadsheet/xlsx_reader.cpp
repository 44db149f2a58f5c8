/*
 * Turns the parts of an .xlsx package into a SpreadsheetWorkbook. readXlsxWorkbook opens the zip,
 * follows the workbook's relationships to the shared strings and styles, and loads both before the
 * sheets, because cells refer to them by index. It then walks the workbook part and, for each
 * sheet that is not hidden and has a known path, lets readSheet set the cells and readComments add
 * the notes. A helper reports a damaged sheet by throwing SpreadsheetDamaged, which becomes a
 * failed Result at the top, so the sheets read so far are dropped.
 */
#include "catalog/spreadsheet/xlsx_reader.h"

#include <QHash>
#include <QXmlStreamReader>

#include "catalog/spreadsheet/zip_archive.h"

namespace pos {
namespace {

const char kUnsupported[] = "Excel format unsupported. Only .xlsx and .xls files are supported";

// Relationship targets are relative to the folder of the part that owns them: base
// "xl/worksheets/sheet1.xml" with "../comments1.xml" gives "xl/comments1.xml". A leading slash
// means the package root and is cut off, as zip entry names have none. Surplus ".." segments stop
// at the root.
QString resolveTarget(const QString& base, QString target) {
  if (target.startsWith(QLatin1Char('/'))) return target.mid(1);
  QStringList parts = base.split(QLatin1Char('/'));
  parts.removeLast();
  for (const QString& seg : target.split(QLatin1Char('/'))) {
    if (seg == QLatin1String("..")) {
      if (!parts.isEmpty()) parts.removeLast();
    } else if (seg != QLatin1String(".")) {
      parts << seg;
    }
  }
  return parts.join(QLatin1Char('/'));
}

// "xl/workbook.xml" becomes "xl/_rels/workbook.xml.rels". Without a slash, lastIndexOf gives -1,
// so the folder is empty and the whole name follows "_rels/".
QString relsPathFor(const QString& part) {
  const int slash = part.lastIndexOf(QLatin1Char('/'));
  return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// Maps relationship Ids to full entry paths, limited to types ending in typeSuffix when one is
// given. A part without a relationships entry gives an empty map; for a repeated Id the last
// target wins.
QHash<QString, QString> readRelationships(const ZipArchive& zip, const QString& part, const QString& typeSuffix = {}) {
  QHash<QString, QString> out;
  const auto bytes = zip.read(relsPathFor(part));
  if (!bytes) return out;
  QXmlStreamReader x(*bytes);
  while (!x.atEnd()) {
    if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Relationship")) {
      const auto a = x.attributes();
      if (!typeSuffix.isEmpty() && !a.value(QLatin1String("Type")).endsWith(typeSuffix)) continue;
      out.insert(a.value(QLatin1String("Id")).toString(),
                 resolveTarget(part, a.value(QLatin1String("Target")).toString()));
    }
  }
  return out;
}

// Text of an <si> or <is> element: all <t> children, rich runs joined.
QString readStringItem(QXmlStreamReader& x) {
  QString s;
  // The reader must stand on the item's start element. The name is copied because x.name() changes
  // with every token; readComments relies on this to use the function for <comment> elements too.
  const QString end = x.name().toString();
  while (!x.atEnd()) {
    const auto t = x.readNext();
    if (t == QXmlStreamReader::StartElement) {
      if (x.name() == QLatin1String("t"))
        s += x.readElementText();
      else if (x.name() == QLatin1String("rPh"))
        x.skipCurrentElement();  // phonetic hints are not content
    } else if (t == QXmlStreamReader::EndElement && x.name() == end) {
      break;
    }
  }
  return s;
}

// An empty <si> still adds an empty string, so each place in the list stays equal to the index
// that cells use. A package without this part gives an empty list.
QList<QString> readSharedStrings(const ZipArchive& zip, const QString& path) {
  QList<QString> out;
  const auto bytes = zip.read(path);
  if (!bytes) return out;
  QXmlStreamReader x(*bytes);
  while (!x.atEnd()) {
    if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si")) out << readStringItem(x);
  }
  return out;
}

// A number format shows a date when it has day, month or year parts outside
// quoted text, escapes and [..] sections ("[Red]", "[$DA]"); a lone "m" with
// hours or seconds is minutes.
bool isDateFormatCode(const QString& code) {
  bool day = false, month = false, year = false, hour = false, second = false;
  for (int i = 0; i < code.size(); ++i) {
    const QChar c = code[i].toLower();
    if (c == QLatin1Char('"')) {
      // Jumps to the closing quote. When there is none, the rest counts as quoted and the letters
      // seen so far decide.
      i = code.indexOf(QLatin1Char('"'), i + 1);
      if (i < 0) break;
    } else if (c == QLatin1Char('[')) {
      i = code.indexOf(QLatin1Char(']'), i + 1);
      if (i < 0) break;
    } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
      // The character after a backslash, "_" or "*" is a literal, a width or a fill, so a "d"
      // there must not count as a day.
      ++i;
    } else if (c == QLatin1Char('d')) {
      day = true;
    } else if (c == QLatin1Char('m')) {
      month = true;
    } else if (c == QLatin1Char('y')) {
      year = true;
    } else if (c == QLatin1Char('h')) {
      hour = true;
    } else if (c == QLatin1Char('s')) {
      second = true;
    }
  }
  // "dd.mm.yyyy" is a date by its day alone and "mmm" by its month; "h:mm" and "mm:ss" are not,
  // since the hour or second turns "m" into minutes.
  return day || year || (month && !hour && !second);
}

// Used for ids that the styles part gives no format code for. The time-only formats 18 to 21 are
// left out, so such cells stay numbers.
bool isBuiltInDateFormat(int id) {
  return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// Which cell styles (the "s" index of a cell) show dates.
QList<bool> readDateStyles(const ZipArchive& zip, const QString& path) {
  QList<bool> out;
  const auto bytes = zip.read(path);
  if (!bytes) return out;
  QHash<int, QString> custom;
  QXmlStreamReader x(*bytes);
  // <xf> elements also occur under cellStyleXfs. Counting those would shift the list against the
  // "s" index of the cells.
  bool inCellXfs = false;
  while (!x.atEnd()) {
    const auto t = x.readNext();
    if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) inCellXfs = false;
    if (t != QXmlStreamReader::StartElement) continue;
    const auto a = x.attributes();
    if (x.name() == QLatin1String("numFmt")) {
      custom.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
    } else if (x.name() == QLatin1String("cellXfs")) {
      inCellXfs = true;
    } else if (inCellXfs && x.name() == QLatin1String("xf")) {
      const int id = a.value(QLatin1String("numFmtId")).toInt();
      // Custom formats stand before cellXfs in the styles part, so their codes are known by now. A
      // code given in the file wins over the built-in meaning of its id.
      out << (custom.contains(id) ? isDateFormatCode(custom.value(id)) : isBuiltInDateFormat(id));
    }
  }
  return out;
}

// What readSheet needs to tell dates from numbers. base1904 must be set before a sheet is read, as
// dates are turned into text at once.
struct SheetStyles {
  QList<bool> dateStyles;
  bool base1904 = false;
};

// "12" gives an integer, while "12.0" and "1E3" give reals. Whole numbers go through qint64 first
// to keep digits a double would round; one too large for qint64 falls back to a real, and text
// that is no number is kept as text.
SpreadsheetCell numberCell(const QString& text) {
  bool ok = false;
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('E')) && !text.contains(QLatin1Char('e'))) {
    const qint64 v = text.toLongLong(&ok);
    if (ok) return SpreadsheetCell::ofInteger(v);
  }
  const double d = text.toDouble(&ok);
  if (ok) return SpreadsheetCell::ofReal(d);
  return SpreadsheetCell::ofText(text);
}

// Rows and cells may leave out their "r" attribute, so the running nextRow and nextCol supply the
// position. A missing sheet part counts as damage, unlike missing strings, styles or comments.
void readSheet(const ZipArchive& zip, const QString& path, const QList<QString>& strings, const SheetStyles& styles,
               SpreadsheetSheet& sheet) {
  const auto bytes = zip.read(path);
  if (!bytes) throw SpreadsheetDamaged(corruptedSpreadsheetMessage().toStdString());
  QXmlStreamReader x(*bytes);
  int nextRow = 0;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement) continue;
    if (x.name() == QLatin1String("row")) {
      bool ok = false;
      const int r = x.attributes().value(QLatin1String("r")).toInt(&ok);
      // The attribute counts from 1 and the model from 0. A row without it follows the previous
      // one.
      nextRow = ok ? r - 1 : nextRow;
      int nextCol = 0;
      while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("row")) break;
        if (t != QXmlStreamReader::StartElement || x.name() != QLatin1String("c")) continue;
        // The views below point into `a`, which lives to the cell's end.
        const QXmlStreamAttributes a = x.attributes();
        int row = nextRow, col = nextCol;
        // parseCellReference leaves row and col untouched when it fails, so a bad reference keeps
        // the running position. After "C5" the next cell without a reference lands in column 3,
        // that is D.
        if (a.hasAttribute(QLatin1String("r"))) parseCellReference(a.value(QLatin1String("r")), &row, &col);
        nextCol = col + 1;
        const QStringView type = a.value(QLatin1String("t"));
        QString value;
        QString inlineText;
        bool hasInline = false;
        while (!x.atEnd()) {
          const auto ct = x.readNext();
          if (ct == QXmlStreamReader::EndElement && x.name() == QLatin1String("c")) break;
          if (ct != QXmlStreamReader::StartElement) continue;
          if (x.name() == QLatin1String("v"))
            value = x.readElementText();
          else if (x.name() == QLatin1String("is")) {
            inlineText = readStringItem(x);
            hasInline = true;
          } else {
            // Skips the formula in <f> among others; the saved result in <v> is what gets
            // imported.
            x.skipCurrentElement();
          }
        }
        if (type == QLatin1String("s")) {
          bool ok2 = false;
          const int idx = value.toInt(&ok2);
          // An index outside the shared strings leaves the cell unset instead of failing the
          // import.
          if (ok2 && idx >= 0 && idx < strings.size()) sheet.setCell(row, col, SpreadsheetCell::ofText(strings[idx]));
        } else if (type == QLatin1String("inlineStr") || hasInline) {
          sheet.setCell(row, col, SpreadsheetCell::ofText(inlineText));
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
          // Error cells keep their text, such as "#N/A", like string results of formulas.
          if (!value.isEmpty()) sheet.setCell(row, col, SpreadsheetCell::ofText(value));
        } else if (type == QLatin1String("b")) {
          if (!value.isEmpty())
            sheet.setCell(row, col, SpreadsheetCell::ofInteger(value == QLatin1String("1") ? 1 : 0));
        } else if (!value.isEmpty()) {
          const int style = a.value(QLatin1String("s")).toInt();
          const SpreadsheetCell number = numberCell(value);
          // Dates become text here because the cell model gets no number format. If
          // spreadsheetDateText returns an empty text, the plain number is stored.
          QString date;
          if (style >= 0 && style < styles.dateStyles.size() && styles.dateStyles[style] &&
              number.kind != SpreadsheetCell::Kind::text)
            date = spreadsheetDateText(
                number.kind == SpreadsheetCell::Kind::integer ? static_cast<double>(number.integer) : number.real,
                styles.base1904);
          sheet.setCell(row, col, date.isEmpty() ? number : SpreadsheetCell::ofText(date));
        }
      }
      ++nextRow;
    }
  }
  // atEnd() is also true after an XML error, so a cut or malformed sheet ends the loops quietly
  // and shows up only here.
  if (x.hasError()) throw SpreadsheetDamaged(corruptedSpreadsheetMessage().toStdString());
}

void readComments(const ZipArchive& zip, const QString& sheetPath, SpreadsheetSheet& sheet) {
  // A sheet can have other relationships as well, such as drawings and links, so the type picks
  // out the comment parts.
  const auto rels = readRelationships(zip, sheetPath, QStringLiteral("/comments"));
  for (const QString& path : rels) {
    const auto bytes = zip.read(path);
    if (!bytes) continue;
    QXmlStreamReader x(*bytes);
    while (!x.atEnd()) {
      if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("comment")) {
        int row = 0, col = 0;
        // The reference has to be taken before readStringItem moves the reader past this element.
        const bool ok = parseCellReference(x.attributes().value(QLatin1String("ref")).toString(), &row, &col);
        const QString text = readStringItem(x);
        if (ok && !text.isEmpty()) sheet.setComment(row, col, text);
      }
    }
  }
}

}  // namespace

// Reads letters as base 26 with A = 1: "AB12" gives 1 * 26 + 2 = 28, so column 27 and row 11. The
// limits, 16384 columns and 1048576 rows, are checked at each character, which also keeps the int
// sums from overflowing. The outputs are written only on success, and readSheet depends on that.
// "A", "12", "A0" and "$A$1" are refused.
bool parseCellReference(QStringView ref, int* row, int* column) {
  int i = 0, col = 0, r = 0;
  while (i < ref.size() && ref[i].isLetter()) {
    col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    if (col > 16384) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  for (; i < ref.size(); ++i) {
    if (!ref[i].isDigit()) return false;
    r = r * 10 + ref[i].digitValue();
    if (r > 1048576) return false;
  }
  if (r == 0) return false;
  *row = r - 1;
  *column = col - 1;
  return true;
}

Result<SpreadsheetWorkbook> readXlsxWorkbook(const QByteArray& bytes) {
  auto zip = ZipArchive::open(bytes);
  if (!zip) return Failure(Error::of(SpreadsheetError::unsupported, QString::fromUtf8(kUnsupported)));
  try {
    const QString workbookPath = QStringLiteral("xl/workbook.xml");
    const auto wbBytes = zip->read(workbookPath);
    if (!wbBytes) return Failure(corruptedSpreadsheetError());
    const auto rels = readRelationships(*zip, workbookPath);
    QString sharedPath = QStringLiteral("xl/sharedStrings.xml");
    // The usual path is just the default; a relationship to the same file name in another folder
    // replaces it.
    for (auto it = rels.cbegin(); it != rels.cend(); ++it)
      if (it.value().endsWith(QLatin1String("sharedStrings.xml"))) sharedPath = it.value();
    const QList<QString> strings = readSharedStrings(*zip, sharedPath);
    SheetStyles styles;
    QString stylesPath = QStringLiteral("xl/styles.xml");
    for (auto it = rels.cbegin(); it != rels.cend(); ++it)
      if (it.value().endsWith(QLatin1String("styles.xml"))) stylesPath = it.value();
    styles.dateStyles = readDateStyles(*zip, stylesPath);

    SpreadsheetWorkbook wb;
    // The isEmpty() test at the end needs a workbook that starts without sheets.
    wb.removeSheet(QStringLiteral("Sheet1"));
    QXmlStreamReader x(*wbBytes);
    while (!x.atEnd()) {
      if (x.readNext() != QXmlStreamReader::StartElement) continue;
      if (x.name() == QLatin1String("workbookPr")) {
        const auto v = x.attributes().value(QLatin1String("date1904"));
        // workbookPr comes before the sheet list in the workbook part, so the date system is known
        // when readSheet first uses it.
        styles.base1904 = v == QLatin1String("1") || v == QLatin1String("true");
        continue;
      }
      if (x.name() != QLatin1String("sheet")) continue;
      const auto a = x.attributes();
      const QString state = a.value(QLatin1String("state")).toString();
      if (state == QLatin1String("hidden") || state == QLatin1String("veryHidden")) continue;
      QString rid;
      // Compares the local name, so the namespace prefix chosen by the producer does not matter;
      // "sheetId" does not match.
      for (const auto& attr : a)
        if (attr.name() == QLatin1String("id")) rid = attr.value().toString();
      const QString path = rels.value(rid);
      if (path.isEmpty()) continue;
      SpreadsheetSheet& sheet = wb.sheetOrCreate(a.value(QLatin1String("name")).toString());
      readSheet(*zip, path, strings, styles, sheet);
      readComments(*zip, path, sheet);
    }
    if (x.hasError()) return Failure(corruptedSpreadsheetError());
    wb.setDates1904(styles.base1904);
    // Reached when the sheets are all hidden or have no path; the user gets the damaged-file
    // error.
    if (wb.sheets().isEmpty()) return Failure(corruptedSpreadsheetError());
    return Success(wb);
  } catch (const SpreadsheetDamaged&) {
    return Failure(corruptedSpreadsheetError());
  } catch (const std::exception& e) {
    return Failure(QString::fromUtf8(e.what()));
  }
}

}  // namespace pos
