#include <gtest/gtest.h>
#include <QFile>
#include <cstring>

#include "catalog/spreadsheet/xls_reader.h"
#include "catalog/spreadsheet/xlsx_reader.h"
#include "xls_builder.h"

using namespace pos;
using namespace pos::test;

namespace {

struct SheetSpec {
  QString name;
  bool hidden = false;
  QByteArray cellRecords;  // records between the sheet's BOF and EOF
};

QByteArray bof() {
  QByteArray d;
  putU16(d, 0x0600);
  putU16(d, 0x0010);
  d.append(QByteArray(12, '\0'));
  return biffRecord(0x0809, d);
}

QByteArray boundSheet(quint32 offset, const QString& name, bool hidden) {
  QByteArray d;
  putU32(d, offset);
  d.append(char(hidden ? 1 : 0));
  d.append(char(0));
  d.append(char(name.size()));
  d.append(char(0));
  d.append(name.toLatin1());
  return biffRecord(0x0085, d);
}

// Globals (BOF, sheets, extra records such as SST, EOF) then each sheet.
QByteArray workbookStream(const QList<SheetSpec>& sheets, const QByteArray& globalsExtra) {
  auto globals = [&](const QList<quint32>& offsets) {
    QByteArray g = bof();
    for (int i = 0; i < sheets.size(); ++i) g += boundSheet(offsets.value(i), sheets[i].name, sheets[i].hidden);
    g += globalsExtra;
    g += biffRecord(0x000A, {});
    return g;
  };
  QList<quint32> offsets;
  quint32 at = globals(QList<quint32>(sheets.size(), 0)).size();
  QByteArray body;
  for (const auto& s : sheets) {
    offsets << at;
    QByteArray part = bof() + s.cellRecords + biffRecord(0x000A, {});
    body += part;
    at += part.size();
  }
  return globals(offsets) + body;
}

QByteArray cellHeader(quint16 row, quint16 col) {
  QByteArray d;
  putU16(d, row);
  putU16(d, col);
  putU16(d, 0);  // format index
  return d;
}

QByteArray rk(quint16 row, quint16 col, quint32 v) {
  QByteArray d = cellHeader(row, col);
  putU32(d, v);
  return biffRecord(0x027E, d);
}

QByteArray labelSst(quint16 row, quint16 col, quint32 idx) {
  QByteArray d = cellHeader(row, col);
  putU32(d, idx);
  return biffRecord(0x00FD, d);
}

QByteArray number(quint16 row, quint16 col, double v) {
  QByteArray d = cellHeader(row, col);
  char b[8];
  std::memcpy(b, &v, 8);
  d.append(b, 8);
  return biffRecord(0x0203, d);
}

}  // namespace

TEST(XlsReader, RejectsShortAndForeignFiles) {
  QByteArray sig("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const struct {
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {sig + QByteArray(511 - 8, '\0'), "Invalid XLS file (too short)."},
      {QByteArray("1234567"), "Excel format unsupported. Only .xlsx and .xls files are supported"},
      {QByteArray(600, 'x'), "Excel format unsupported. Only .xlsx and .xls files are supported"},
  };
  for (const auto& c : cases) {
    auto r = decodeSpreadsheetBytes(c.bytes);
    ASSERT_FALSE(r.isSuccess());
    EXPECT_EQ(r.error().message, QString::fromUtf8(c.message));
  }
  // At 512 bytes the header is read; zero shifts are not a valid file.
  auto r = decodeSpreadsheetBytes(sig + QByteArray(512 - 8, '\0'));
  ASSERT_FALSE(r.isSuccess());
  EXPECT_TRUE(r.error().message.contains(QStringLiteral("not a valid file")));
}

TEST(XlsReader, DecodesRkValues) {
  const auto real = decodeRkNumber(1234u * 4 + 3);
  EXPECT_EQ(real.kind, RkKind::real);
  EXPECT_DOUBLE_EQ(real.real, 12.34);
  const auto integer = decodeRkNumber(1234u * 4 + 2);
  EXPECT_EQ(integer.kind, RkKind::integer);
  EXPECT_EQ(integer.integer, 1234);
  const auto negative = decodeRkNumber(static_cast<quint32>(-5 * 4) | 2);
  EXPECT_EQ(negative.integer, -5);
  // 1.5 as a double has a zero low word: the RK keeps its high 32 bits.
  double d = 1.5;
  quint64 bits;
  std::memcpy(&bits, &d, 8);
  EXPECT_DOUBLE_EQ(decodeRkNumber(static_cast<quint32>(bits >> 32)).real, 1.5);
}

TEST(XlsReader, ReadsCellsSheetsAndStringsAcrossContinue) {
  // SST with two strings; the second starts narrow and turns wide in a CONTINUE.
  QByteArray sst;
  putU32(sst, 2);
  putU32(sst, 2);
  putU16(sst, 4);
  sst.append(char(0));
  sst.append("Name");
  putU16(sst, 4);
  sst.append(char(0));
  sst.append("Co");
  QByteArray cont;
  cont.append(char(1));  // from here on two bytes per character
  putU16(cont, 0x0644);  // Arabic lam
  putU16(cont, 0x0627);  // alef
  const QByteArray globalsExtra = biffRecord(0x00FC, sst) + biffRecord(0x003C, cont);

  QByteArray cells =
      labelSst(0, 0, 0) + labelSst(1, 0, 1) + rk(1, 1, 1234u * 4 + 2) + number(1, 2, 2.5) + labelSst(2, 0, 99);
  QByteArray mulrk = cellHeader(3, 0).left(4);
  for (int k = 0; k < 3; ++k) {
    putU16(mulrk, 0);
    putU32(mulrk, quint32(10 + k) * 4 + 2);
  }
  putU16(mulrk, 2);
  cells += biffRecord(0x00BD, mulrk);
  const QByteArray stream = workbookStream(
      {{QStringLiteral("Products"), false, cells}, {QStringLiteral("Secret"), true, rk(0, 0, 6)}}, globalsExtra);

  auto r = decodeSpreadsheetBytes(buildCompoundFile(stream));
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  const auto& wb = r.data();
  ASSERT_EQ(wb.sheets().size(), 1);
  const auto& s = wb.sheets().first();
  EXPECT_EQ(s.name(), QStringLiteral("Products"));
  EXPECT_EQ(s.cell(0, 0).text, QStringLiteral("Name"));
  EXPECT_EQ(s.cell(1, 0).text, QStringLiteral("Co") + QChar(0x0644) + QChar(0x0627));
  EXPECT_EQ(s.cell(1, 1), SpreadsheetCell::ofInteger(1234));
  EXPECT_EQ(s.cell(1, 2), SpreadsheetCell::ofReal(2.5));
  EXPECT_TRUE(s.cell(2, 0).isEmpty());  // index beyond the shared strings
  EXPECT_EQ(s.cell(3, 0).integer, 10);
  EXPECT_EQ(s.cell(3, 2).integer, 12);
}

TEST(XlsReader, AllHiddenSheetsLeaveOneEmptySheet1) {
  const QByteArray stream = workbookStream({{QStringLiteral("A"), true, rk(0, 0, 6)}}, {});
  auto r = decodeSpreadsheetBytes(buildCompoundFile(stream));
  ASSERT_TRUE(r.isSuccess());
  ASSERT_EQ(r.data().sheets().size(), 1);
  EXPECT_EQ(r.data().sheets().first().name(), QStringLiteral("Sheet1"));
  EXPECT_EQ(r.data().sheets().first().rowCount(), 0);
}

TEST(XlsReader, MiniStreamBelow4096AndFatFrom4096) {
  for (int target : {4095, 4096}) {
    QByteArray cells = rk(0, 0, 7u * 4 + 2);
    QByteArray stream = workbookStream({{QStringLiteral("S"), false, cells}}, {});
    // Pad the globals with an unknown record so the stream has the exact size.
    const int pad = target - stream.size() - 4;
    ASSERT_GE(pad, 0);
    stream = workbookStream({{QStringLiteral("S"), false, cells}}, biffRecord(0x1234, QByteArray(pad, 'p')));
    ASSERT_EQ(stream.size(), target);
    auto r = decodeSpreadsheetBytes(buildCompoundFile(stream));
    ASSERT_TRUE(r.isSuccess()) << target << r.error().message.toStdString();
    EXPECT_EQ(r.data().sheets().first().cell(0, 0).integer, 7) << target;
  }
}

TEST(XlsReader, LoopingChainIsRefusedNotHung) {
  QByteArray stream =
      workbookStream({{QStringLiteral("S"), false, rk(0, 0, 6)}}, biffRecord(0x1234, QByteArray(5000, 'p')));
  QByteArray file = buildCompoundFile(stream);
  // Point the first FAT entry at itself: the stream's chain loops forever.
  const quint32 fatSector = qFromLittleEndian<quint32>(file.constData() + 76);
  setU32(file, 512 + fatSector * 512 + 0, 0);
  auto r = decodeSpreadsheetBytes(file);
  ASSERT_FALSE(r.isSuccess());
  EXPECT_TRUE(r.error().message.contains(QStringLiteral("not a valid file")));
}

TEST(XlsReader, FixtureFileOnDiskReads) {
  QFile f(QStringLiteral(VYK_TEST_DATA "/products.xls"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  auto r = decodeSpreadsheetBytes(f.readAll());
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  const auto& s = r.data().sheets().first();
  EXPECT_EQ(s.cell(0, 0).text, QStringLiteral("Name"));
  EXPECT_EQ(s.cell(1, 1).integer, 1234);
}
