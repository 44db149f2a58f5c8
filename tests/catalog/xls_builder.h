/*
 * Integers go out byte by byte, lowest first: the put functions append, the set functions
 * overwrite bytes that are already there. A test wraps its records with biffRecord, joins them
 * into one stream and hands that to buildCompoundFile. That function lays down the data sectors
 * first and the directory and the FAT last, since these hold sector numbers known only by then,
 * and puts the header in front.
 */
#pragma once
// Builds small .xls files for tests: a compound file (512-byte sectors) with
// one "Workbook" stream, and BIFF8 records to fill it.

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace pos::test {

inline void putU16(QByteArray& b, quint16 v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
inline void putU32(QByteArray& b, quint32 v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
inline void setU16(QByteArray& b, int at, quint16 v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
inline void setU32(QByteArray& b, int at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The length field counts the data alone, so a record takes four bytes more than its data; it has
// 16 bits, so the data must stay below 65536 bytes.
inline QByteArray biffRecord(quint16 type, const QByteArray& data) {
  QByteArray r;
  putU16(r, type);
  putU16(r, static_cast<quint16>(data.size()));
  return r + data;
}

// A compound file holding `stream` under `name`. Streams under 4096 bytes go
// to the mini stream, as the format requires.
inline QByteArray buildCompoundFile(const QByteArray& stream, const QString& name = QStringLiteral("Workbook")) {
  const int ss = 512;
  const quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
  const bool mini = stream.size() < 4096;
  QList<QByteArray> sectors;  // data sectors after the header
  QList<quint32> fat;
  // Each sector adds one FAT entry in step, so a sector's number is also its FAT index. 1000 bytes
  // starting at sector 3 take sectors 3 and 4, with the entries 4 and kEnd. Empty data still takes
  // one zeroed sector.
  auto addChain = [&](const QByteArray& data) -> quint32 {
    const quint32 first = sectors.size();
    const int n = std::max<int>(1, (data.size() + ss - 1) / ss);
    for (int i = 0; i < n; ++i) {
      QByteArray s = data.mid(i * ss, ss);
      s.append(QByteArray(ss - s.size(), '\0'));
      sectors << s;
      fat << (i + 1 < n ? first + i + 1 : kEnd);
    }
    return first;
  };
  quint32 streamStart, miniFatStart = kEnd, rootStart = kEnd, rootSize = 0;
  quint32 miniFatCount = 0;
  if (mini) {
    QByteArray ministream = stream;
    const int nMini = (stream.size() + 63) / 64;
    ministream.append(QByteArray(nMini * 64 - stream.size(), '\0'));
    QByteArray minifat;
    for (int i = 0; i < nMini; ++i) putU32(minifat, i + 1 < nMini ? quint32(i + 1) : kEnd);
    while (minifat.size() % ss) putU32(minifat, kFree);
    rootStart = addChain(ministream);
    rootSize = ministream.size();
    miniFatStart = addChain(minifat);
    miniFatCount = minifat.size() / ss;
    // The start counts mini sectors here, and the stream is alone in the mini stream.
    streamStart = 0;
  } else {
    streamStart = addChain(stream);
  }
  QByteArray dir(ss, '\0');
  auto entry = [&](int idx, const QString& n, quint8 type, quint32 start, quint32 size) {
    const int off = idx * 128;
    for (int i = 0; i < n.size(); ++i) setU16(dir, off + 2 * i, n[i].unicode());
    setU16(dir, off + 64, static_cast<quint16>((n.size() + 1) * 2));
    dir[off + 66] = char(type);
    setU32(dir, off + 68, kFree);
    setU32(dir, off + 72, kFree);
    // The root's child is entry 1, the only stream, which has no siblings.
    setU32(dir, off + 76, idx == 0 ? 1 : kFree);
    setU32(dir, off + 116, start);
    setU32(dir, off + 120, size);
  };
  entry(0, QStringLiteral("Root Entry"), 5, rootStart, rootSize);
  entry(1, name, 2, streamStart, stream.size());
  for (int i = 2; i < 4; ++i)
    setU32(dir, i * 128 + 68, kFree), setU32(dir, i * 128 + 72, kFree), setU32(dir, i * 128 + 76, kFree);
  const quint32 dirStart = addChain(dir);
  // One FAT sector suffices for these small files.
  const quint32 fatSector = sectors.size();
  // The FAT lists its own sector too; one sector has room for 512 / 4 = 128 entries, this one
  // included.
  fat << kFatSect;
  QByteArray fatBytes;
  for (quint32 v : fat) putU32(fatBytes, v);
  while (fatBytes.size() < ss) putU32(fatBytes, kFree);
  sectors << fatBytes;

  QByteArray h(512, '\0');
  const char sig[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  for (int i = 0; i < 8; ++i) h[i] = sig[i];
  setU16(h, 24, 0x3E);
  setU16(h, 26, 3);
  setU16(h, 28, 0xFFFE);
  // Shift 9 gives 512-byte sectors and the 6 below gives 64-byte mini sectors, matching `ss` and
  // the padding above.
  setU16(h, 30, 9);
  setU16(h, 32, 6);
  setU32(h, 44, 1);
  setU32(h, 48, dirStart);
  setU32(h, 56, 4096);
  setU32(h, 60, miniFatStart);
  setU32(h, 64, miniFatCount);
  setU32(h, 68, kEnd);
  setU32(h, 72, 0);
  for (int i = 0; i < 109; ++i) setU32(h, 76 + 4 * i, kFree);
  setU32(h, 76, fatSector);
  QByteArray out = h;
  for (const auto& s : sectors) out += s;
  return out;
}

}  // namespace pos::test
