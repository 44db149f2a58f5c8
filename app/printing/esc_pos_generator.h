#pragma once
// ESC/POS command bytes for one paper size. The generator is stateless: it never
// selects a code page and repeats every style command in front of every text, so
// a printer left in any state prints what we mean. ReceiptBytesBuilder collects
// the bytes of one job.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace pos {

enum class PaperSize { mm58, mm72, mm80 };
enum class PrintAlign { left, center, right };
enum class TextSize { size1, size2 };

int paperDots(PaperSize size);          // 384, 512, 576
int paperCharsPerLine(PaperSize size);  // 32, 42, 48
QString paperSizeName(PaperSize size);  // "mm58", ...
// "mm72" and "mm80" give themselves; anything else mm58.
PaperSize parsePaperSize(const QString& name);
QString toDebugString(PaperSize size);    // "PaperSize.mm58"
QString toDebugString(PrintAlign align);  // "PrintAlign.left"
QString toDebugString(TextSize size);     // "TextSize.size1"

struct PrintTextStyle {
  bool bold = false;
  TextSize height = TextSize::size1;
  TextSize width = TextSize::size1;
  bool operator==(const PrintTextStyle&) const = default;
};

// One cell of a row. Throws MessageException for a flex below 1 or both text forms.
class PrintColumn {
 public:
  explicit PrintColumn(QString text = {}, int flex = 1, PrintAlign align = PrintAlign::left, PrintTextStyle style = {},
                       QByteArray textEncoded = {});
  static PrintColumn encoded(QByteArray bytes, int flex = 1, PrintAlign align = PrintAlign::left,
                             PrintTextStyle style = {});
  const QString& text() const { return text_; }
  const QByteArray& textEncoded() const { return textEncoded_; }
  int flex() const { return flex_; }
  PrintAlign align() const { return align_; }
  const PrintTextStyle& style() const { return style_; }

 private:
  friend class EscPosGenerator;
  QString text_;
  QByteArray textEncoded_;
  int flex_ = 1;
  PrintAlign align_ = PrintAlign::left;
  PrintTextStyle style_;
  bool utf8_ = false;  // set on continuation cells cut from UTF-8 text
};

class EscPosGenerator {
 public:
  explicit EscPosGenerator(PaperSize paper) : paper_(paper) {}
  PaperSize paperSize() const { return paper_; }
  int charsPerLine() const { return paperCharsPerLine(paper_); }
  int dots() const { return paperDots(paper_); }

  // Latin-1 when every character fits, else UTF-8 (after a few typographic swaps).
  static QByteArray encode(const QString& text);
  static bool encodesAsUtf8(const QString& text);
  QByteArray align(PrintAlign a) const;
  QByteArray text(const QString& text, PrintAlign a = PrintAlign::left, PrintTextStyle style = {}) const;
  QByteArray row(const QList<PrintColumn>& columns) const;
  // Throws MessageException when a raster dimension does not fit two bytes.
  QByteArray image(const QImage& image, PrintAlign a) const;
  QByteArray feed(int n) const;
  QByteArray emptyLines(int n) const;
  QByteArray cut(int n = 0) const;

  // Low byte first; refuses values outside 0..65535.
  static QByteArray twoBytes(int value);
  // The 1-bit raster rows of an image (leftmost pixel in the high bit).
  static QByteArray rasterBits(const QImage& image, int* bytesPerRow);

 private:
  QByteArray styleBytes(const PrintTextStyle& style) const;
  PaperSize paper_;
};

class ReceiptBytesBuilder {
 public:
  explicit ReceiptBytesBuilder(PaperSize paper) : gen_(paper) {}
  const EscPosGenerator& generator() const { return gen_; }
  const QByteArray& bytes() const { return bytes_; }

  void text(const QString& t, PrintAlign a = PrintAlign::left, PrintTextStyle style = {}) {
    bytes_ += gen_.text(t, a, style);
  }
  void feed(int n = 1) { bytes_ += gen_.emptyLines(n); }
  void feedLines(int n) { bytes_ += gen_.feed(n); }
  void cut(int linesBefore = 0) { bytes_ += gen_.cut(linesBefore); }
  void row(const QList<PrintColumn>& columns) { bytes_ += gen_.row(columns); }
  void image(const QImage& img, PrintAlign a) { bytes_ += gen_.image(img, a); }
  // Kanji mode off, then the bytes as they are.
  void raw(const QByteArray& b);
  // A full line of "-" as printer text.
  void addSeparatorLine();

 private:
  EscPosGenerator gen_;
  QByteArray bytes_;
};

// A new builder after checking the printer capability asset (read once per
// process). Throws MessageException when the asset or its default profile is bad.
ReceiptBytesBuilder createReceiptBuilder(PaperSize paper);

}  // namespace pos
