/*
 * Turns ASCII text into CODE 128 symbol values, then into bar and space widths, then into black
 * rectangles. Each stage calls the one before it, so a text the first stage refuses gives no
 * widths and paints nothing. Symbols are chosen in one left-to-right pass that keeps a current
 * code set and emits a switch symbol when the next character or a long digit run calls for another
 * set.
 */
#include "printing/code128.h"

namespace pos {

namespace {

// Indexed by symbol value. An entry of six widths starts with a bar and ends with a space, so
// entries can be joined and still alternate; the stop entry at 106 has a seventh width, the
// closing bar.
const char* const kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

constexpr int kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;
constexpr int kCodeA = 101, kCodeB = 100, kCodeC = 99;

enum class Set { A, B, C };

int digitRun(const QString& t, int from) {
  int n = 0;
  while (from + n < t.size() && t.at(from + n).isDigit() && t.at(from + n).unicode() < 128) ++n;
  return n;
}

// B for printable text, A when a control character comes before any lower-case letter.
Set textSet(const QString& t, int from) {
  for (int i = from; i < t.size(); ++i) {
    const ushort c = t.at(i).unicode();
    if (c < 32) return Set::A;
    if (c >= 96) return Set::B;
  }
  return Set::B;
}

// Every ASCII character fits A or B, so code128Symbols can simply toggle when the current set
// refuses one.
bool fits(Set s, ushort c) {
  if (s == Set::A) return c < 96;
  return c >= 32 && c < 128;
}

// Set A puts control characters after the printable ones: a tab (9) becomes 73, while 'A' (65) is
// 33 in both sets.
int valueIn(Set s, ushort c) {
  if (s == Set::A) return c >= 32 ? c - 32 : c + 64;
  return c - 32;
}

}  // namespace

std::optional<QList<int>> code128Symbols(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (QChar c : text)
    if (c.unicode() > 127) return std::nullopt;
  QList<int> out;
  int i = 0;
  Set set;
  const int lead = digitRun(text, 0);
  // A run of two digits starts in C only when it is the whole text: "12" does, "12a" starts in B.
  if (lead >= 4 || (lead == text.size() && lead >= 2 && lead % 2 == 0)) {
    set = Set::C;
    out << kStartC;
  } else {
    set = textSet(text, 0);
    out << (set == Set::A ? kStartA : kStartB);
  }
  while (i < text.size()) {
    if (set == Set::C) {
      if (digitRun(text, i) >= 2) {
        out << (text.at(i).digitValue() * 10 + text.at(i + 1).digitValue());
        i += 2;
        continue;
      }
      set = textSet(text, i);
      out << (set == Set::A ? kCodeA : kCodeB);
      continue;
    }
    const int run = digitRun(text, i);
    // Switch to C for a long enough digit run; an odd run keeps its first digit here.
    const bool worth = (i + run == text.size()) ? run >= 4 : run >= 6;
    if (worth) {
      // For "a12345" the 1 goes out in B, then C takes 23 and 45, so no single digit is left over
      // for C.
      if (run % 2 == 1) {
        out << valueIn(set, text.at(i).unicode());
        ++i;
      }
      set = Set::C;
      out << kCodeC;
      continue;
    }
    const ushort c = text.at(i).unicode();
    if (!fits(set, c)) {
      set = set == Set::A ? Set::B : Set::A;
      out << (set == Set::A ? kCodeA : kCodeB);
    }
    out << valueIn(set, c);
    ++i;
  }
  // The start symbol has weight 1, later ones their position. "12345" gives 105, 12, 34, 100, 21,
  // so 105 + 12 + 68 + 300 + 84 = 569 and the check is 569 % 103 = 54.
  int check = out.first();
  for (int k = 1; k < out.size(); ++k) check += out.at(k) * k;
  out << (check % 103) << kStop;
  return out;
}

QList<int> code128Modules(const QString& text) {
  const auto symbols = code128Symbols(text);
  QList<int> widths;
  if (!symbols) return widths;
  for (int s : *symbols)
    for (const char* p = kPatterns[s]; *p; ++p) widths << (*p - '0');
  return widths;
}

void paintCode128(QPainter& painter, const QRectF& box, const QString& text) {
  const QList<int> widths = code128Modules(text);
  if (widths.isEmpty()) return;
  int total = 0;
  for (int w : widths) total += w;
  // The symbol fills the box exactly, so any blank margin has to lie outside it.
  const double module = box.width() / total;
  double x = box.left();
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int k = 0; k < widths.size(); ++k) {
    const double w = widths.at(k) * module;
    if (k % 2 == 0) painter.drawRect(QRectF(x, box.top(), w, box.height()));
    x += w;
  }
  painter.restore();
}

}  // namespace pos
