/*
 * Builds ESC/POS bytes for text, column rows, raster images, feeds and cuts, sized by the paper's
 * dot width and characters per line. The generator's methods return bytes and change nothing;
 * ReceiptBytesBuilder appends the results, so call order is print order. Text is encoded first and
 * then measured in bytes, which is what row uses to wrap and place its cells. createReceiptBuilder
 * checks the bundled capability file before it hands out a builder, but no value from that file
 * reaches the printed bytes.
 */
#include "printing/esc_pos_generator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <optional>

#include "data/app_exception.h"

// The asset lives in this static library; make sure its resources are linked in.
static void initPrintingResources() { Q_INIT_RESOURCE(printing); }

namespace pos {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;

int factor(TextSize s) { return s == TextSize::size2 ? 2 : 1; }

// Round a non-negative rational to the nearest whole number, halves upwards.
qint64 roundHalfUp(qint64 num, qint64 den) { return (num * 2 + den) / (2 * den); }

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of at most max bytes that ends on a character boundary.
// Always takes at least one whole character so that rows make progress.
int utf8Cut(const QByteArray& bytes, int max) {
  if (max >= bytes.size()) return bytes.size();
  int cut = max;
  while (cut > 0 && isUtf8Continuation(bytes.at(cut))) --cut;
  // With three-byte characters a limit of 4 backs up to 3, but a limit of 2 backs up to 0 and then
  // moves forward to 3, past the limit.
  if (cut == 0) {
    cut = 1;
    while (cut < bytes.size() && isUtf8Continuation(bytes.at(cut))) ++cut;
  }
  return cut;
}

}  // namespace

// A character is 12 dots wide on mm58 and mm80, but 512 / 42 on mm72 is not whole, so row keeps
// fractions until its last step.
int paperDots(PaperSize size) {
  switch (size) {
    case PaperSize::mm72: return 512;
    case PaperSize::mm80: return 576;
    default: return 384;
  }
}

int paperCharsPerLine(PaperSize size) {
  switch (size) {
    case PaperSize::mm72: return 42;
    case PaperSize::mm80: return 48;
    default: return 32;
  }
}

QString paperSizeName(PaperSize size) {
  switch (size) {
    case PaperSize::mm72: return QStringLiteral("mm72");
    case PaperSize::mm80: return QStringLiteral("mm80");
    default: return QStringLiteral("mm58");
  }
}

PaperSize parsePaperSize(const QString& name) {
  if (name == QLatin1String("mm72")) return PaperSize::mm72;
  if (name == QLatin1String("mm80")) return PaperSize::mm80;
  return PaperSize::mm58;
}

QString toDebugString(PaperSize size) { return QStringLiteral("PaperSize.") + paperSizeName(size); }
QString toDebugString(PrintAlign align) {
  static const char* names[] = {"left", "center", "right"};
  return QStringLiteral("PrintAlign.") + QLatin1String(names[static_cast<int>(align)]);
}
QString toDebugString(TextSize size) {
  return QStringLiteral("TextSize.") + (size == TextSize::size2 ? QStringLiteral("size2") : QStringLiteral("size1"));
}

// encoded() comes through here too, so both ways of making a cell get the flex check. Leaving both
// texts empty is allowed and gives a blank cell.
PrintColumn::PrintColumn(QString text, int flex, PrintAlign align, PrintTextStyle style, QByteArray textEncoded)
    : text_(std::move(text)), textEncoded_(std::move(textEncoded)), flex_(flex), align_(align), style_(style) {
  if (flex < 1) throw MessageException(QStringLiteral("Column flex must be ≥ 1 (flex: %1)").arg(flex));
  if (!text_.isEmpty() && !textEncoded_.isEmpty())
    throw MessageException(QStringLiteral("Provide either text or textEncoded, not both"));
}

PrintColumn PrintColumn::encoded(QByteArray bytes, int flex, PrintAlign align, PrintTextStyle style) {
  return PrintColumn({}, flex, align, style, std::move(bytes));
}

// Runs before the Latin-1 test, so a curly apostrophe alone does not push a text into UTF-8.
// U+00B4 and U+00BB are swapped as well, although Latin-1 has them.
static QString normalised(const QString& text) {
  QString t = text;
  t.replace(QChar(0x2019), QLatin1Char('\''));
  t.replace(QChar(0x00B4), QLatin1Char('\''));
  t.replace(QChar(0x00BB), QLatin1Char('"'));
  t.replace(QChar(0x00A0), QLatin1Char(' '));
  t.replace(QChar(0x2022), QLatin1Char('.'));
  return t;
}

// Must decide exactly as encode does: row takes the bytes from encode and the rule for cutting
// them from here.
bool EscPosGenerator::encodesAsUtf8(const QString& text) {
  const QString t = normalised(text);
  for (QChar c : t)
    if (c.unicode() > 0xFF) return true;
  return false;
}

QByteArray EscPosGenerator::encode(const QString& text) {
  const QString t = normalised(text);
  for (QChar c : t)
    if (c.unicode() > 0xFF) return t.toUtf8();
  return t.toLatin1();
}

// The enum order is the value sent: left, center and right become '0', '1' and '2', so reordering
// PrintAlign would change the printout.
QByteArray EscPosGenerator::align(PrintAlign a) const {
  QByteArray b;
  b += ESC;
  b += 'a';
  b += static_cast<char>('0' + static_cast<int>(a));
  return b;
}

QByteArray EscPosGenerator::styleBytes(const PrintTextStyle& style) const {
  QByteArray b;
  // The explicit length keeps the trailing zero byte, which a plain C string would lose.
  b += QByteArray("\x1B\x4D\x00", 3);
  b += GS;
  b += '!';
  // Width sits in the high four bits and height in the low four: doubling both gives 0x11,
  // doubling the height alone 0x01.
  b += static_cast<char>((factor(style.width) - 1) * 16 + (factor(style.height) - 1));
  b += FS;
  b += '.';
  b += ESC;
  b += 'E';
  b += static_cast<char>(style.bold ? 1 : 0);
  b += QByteArray("\x1B\x56\x00", 3);
  b += QByteArray("\x1D\x42\x00", 3);
  b += QByteArray("\x1B\x2D\x00", 3);
  return b;
}

QByteArray EscPosGenerator::text(const QString& t, PrintAlign a, PrintTextStyle style) const {
  QByteArray b = align(a);
  b += styleBytes(style);
  b += encode(t);
  b += '\n';
  return b;
}

// Prints one line of all the cells, then repeats with the cut-off remainders until none is left. A
// cell whose text has run out stays in the list, empty, so the others keep their positions. An
// empty list gives just the align command and a line feed.
QByteArray EscPosGenerator::row(const QList<PrintColumn>& columns) const {
  QByteArray out;
  QList<PrintColumn> current = columns;
  // Each pass prints at least one character of every non-empty cell, so this ends.
  while (true) {
    out += align(PrintAlign::left);
    const qint64 W = dots();
    const qint64 cpl = charsPerLine();
    qint64 F = 0;
    for (const auto& c : current) F += c.flex();
    qint64 S = 0;
    bool leftover = false;
    QList<PrintColumn> next;
    for (int j = 0; j < current.size(); ++j) {
      const PrintColumn& col = current.at(j);
      const bool last = j == current.size() - 1;
      // Edges come from the running flex sum, so rounding errors do not add up. Two equal columns
      // on mm58 span 0 to 191 and 192 to 384; the first has a capacity of 191 * 32 / 384 = 15 and
      // the second of 16.
      const qint64 start = j == 0 ? 0 : roundHalfUp(W * S, F);
      const qint64 end = roundHalfUp(W * (S + col.flex()), F) - (last ? 0 : 1);
      S += col.flex();
      const qint64 wf = factor(col.style().width);
      // capacity = floor((end - start) / (W / cpl * wf)); a column narrower than one
      // character still takes one, so an over-long text cannot repeat forever.
      const qint64 capacity = std::max<qint64>(1, ((end - start) * cpl) / (W * wf));
      // Bytes given through encoded() carry no UTF-8 mark and may be cut at any byte. The
      // remainder of a text encoded here takes the mark along to the next pass.
      bool utf8 = col.utf8_;
      QByteArray bytes = col.textEncoded();
      if (bytes.isEmpty() && !col.text().isEmpty()) {
        bytes = encode(col.text());
        utf8 = encodesAsUtf8(col.text());
      }
      QByteArray now = bytes;
      QByteArray rest;
      if (bytes.size() > capacity) {
        const int cut = utf8 ? utf8Cut(bytes, static_cast<int>(capacity)) : static_cast<int>(capacity);
        now = bytes.left(cut);
        rest = bytes.mid(cut);
      }
      PrintColumn cont = PrintColumn::encoded(rest, col.flex(), col.align(), col.style());
      cont.utf8_ = utf8;
      if (!rest.isEmpty()) leftover = true;
      next.append(cont);

      // Position of the text in dots, as a fraction over 2 * cpl.
      const qint64 den = 2 * cpl;
      // Counts one character cell per byte and stays multiplied by cpl to avoid a division.
      const qint64 textW = static_cast<qint64>(now.size()) * W * wf;  // x cpl
      qint64 num = 0;
      switch (col.align()) {
        case PrintAlign::left: num = start * den; break;
        // Five characters at the right of the second of two equal mm58 columns: (384 * 64 - 2 *
        // 1920) / 64 = 324, which is 384 - 5 * 12.
        case PrintAlign::right: num = end * den - 2 * textW; break;
        case PrintAlign::center: num = 2 * start * cpl + (end - start) * cpl - textW; break;
      }
      // Text wider than its cell can give a negative start; it is moved to the left edge because
      // the position goes out as two unsigned bytes.
      const qint64 pos = num < 0 ? 0 : roundHalfUp(num, den);
      QByteArray setPos;
      setPos += ESC;
      setPos += '$';
      setPos += static_cast<char>(pos & 0xFF);
      setPos += static_cast<char>((pos >> 8) & 0xFF);
      out += setPos;
      out += styleBytes(col.style());
      out += now;
      // A bold cell is printed twice in the same spot. The position is sent again because the
      // first printing moved it.
      if (col.style().bold && !now.isEmpty()) {
        out += '\r';
        out += setPos;
        out += now;
      }
    }
    out += '\n';
    if (!leftover) break;
    current = next;
  }
  return out;
}

QByteArray EscPosGenerator::twoBytes(int value) {
  if (value < 0 || value > 0xFFFF)
    throw MessageException(QStringLiteral("Number is too large. Can only output up to 65535 in 2 bytes"));
  QByteArray b;
  b += static_cast<char>(value & 0xFF);
  b += static_cast<char>((value >> 8) & 0xFF);
  return b;
}

QByteArray EscPosGenerator::rasterBits(const QImage& image, int* bytesPerRow) {
  // The loop below reads scan lines as QRgb, which needs a 32-bit layout.
  const QImage img = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                         ? image
                         : image.convertToFormat(QImage::Format_RGB32);
  const int w = img.width();
  const int h = img.height();
  const int bpr = (w + 7) / 8;
  *bytesPerRow = bpr;
  QByteArray out(bpr * h, '\0');
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uchar* dst = reinterpret_cast<uchar*>(out.data()) + y * bpr;
    for (int x = 0; x < w; ++x) {
      const QRgb p = line[x];
      // The weights add up to 1000 and the 500 rounds to nearest. A grey of 127 or less becomes a
      // dot, 128 stays white; alpha is not looked at.
      const int grey = (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p) + 500) / 1000;
      // Pixel 10 sets 0x80 >> 2 = 0x20 in byte 1 of its row.
      if (255 - grey > 127) dst[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
    }
  }
  return out;
}

QByteArray EscPosGenerator::image(const QImage& img, PrintAlign a) const {
  int bpr = 0;
  const QByteArray bits = rasterBits(img, &bpr);
  QByteArray b = align(a);
  b += QByteArray("\x1D\x76\x30\x00", 4);
  // Width is sent in bytes and height in dots: an image 384 dots wide sends 48 and 0 here.
  b += twoBytes(bpr);
  b += twoBytes(img.height());
  b += bits;
  b += '\n';
  return b;
}

// The count travels in one byte, so a value outside 1 to 255 yields nothing. The builder calls
// this from feedLines; its feed uses emptyLines, which has no upper limit.
QByteArray EscPosGenerator::feed(int n) const {
  if (n < 1 || n > 255) return {};
  QByteArray b;
  b += ESC;
  b += 'd';
  b += static_cast<char>(n);
  return b;
}

QByteArray EscPosGenerator::emptyLines(int n) const {
  if (n < 1) return {};
  return QByteArray(n, '\n');
}

QByteArray EscPosGenerator::cut(int n) const { return emptyLines(n) + QByteArray("\x1D\x56\x30", 3); }

void ReceiptBytesBuilder::raw(const QByteArray& b) {
  bytes_ += FS;
  bytes_ += '.';
  bytes_ += b;
}

void ReceiptBytesBuilder::addSeparatorLine() { text(QString(gen_.charsPerLine(), QLatin1Char('-')), PrintAlign::left); }

namespace {

struct Capabilities {
  std::optional<QJsonObject> root;
  QString error;
};

const Capabilities& capabilities() {
  // Loaded on first use. A failure is kept too, so later calls report the same error without
  // trying again.
  static const Capabilities caps = [] {
    // Has to run before the ":/" path is opened. The helper stands outside the namespace because
    // Q_INIT_RESOURCE cannot be used inside one.
    initPrintingResources();
    Capabilities c;
    QFile f(QStringLiteral(":/packages/pelvar/lib/resources/capabilities.json"));
    if (!f.open(QIODevice::ReadOnly)) {
      c.error = QStringLiteral("Unable to load asset: packages/pelvar/lib/resources/capabilities.json");
      return c;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
      c.error = QStringLiteral("capabilities.json: ") + err.errorString();
      return c;
    }
    c.root = doc.object();
    return c;
  }();
  return caps;
}

}  // namespace

ReceiptBytesBuilder createReceiptBuilder(PaperSize paper) {
  const Capabilities& caps = capabilities();
  if (!caps.root) throw MessageException(caps.error);
  const QJsonValue profile = caps.root->value(QStringLiteral("profiles")).toObject().value(QStringLiteral("default"));
  if (!profile.isObject()) throw MessageException(QStringLiteral("CapabilityProfile 'default' does not exist"));
  const QJsonValue pages = profile.toObject().value(QStringLiteral("codePages"));
  if (!pages.isObject()) throw MessageException(QStringLiteral("CapabilityProfile 'default': codePages is not a map"));
  const QJsonObject obj = pages.toObject();
  // Each key must read as a whole number and each value must be a string; an empty map passes.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool ok = false;
    it.key().toInt(&ok);
    if (!ok || !it.value().isString())
      throw MessageException(QStringLiteral("CapabilityProfile 'default': bad code page ") + it.key());
  }
  return ReceiptBytesBuilder(paper);
}

}  // namespace pos
