/*
 * Prepares Arabic text for a PDF and repairs the text that readers extract from it.
 * arabicPresentationForms replaces letters with their joined shapes, so the drawn glyphs already
 * carry the right form. plainArabicInTextMaps takes the finished file and rewrites its ToUnicode
 * maps, so those shapes read as plain letters again. Changing a map's length moves what follows
 * it, so the cross-reference table and the startxref value are recomputed as well. Where the file
 * is not laid out as this code expects, the input bytes are returned unchanged.
 */
#include "documents/pdf_arabic_text.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace pos {
namespace {

// A letter's presentation forms; a letter that joins only to the one before
// it (alef, dal, reh, waw...) has no initial or medial form.
struct Forms {
  // Zero means the letter has no such form. A nonzero final form also tells that the letter can
  // join to the one before it.
  char16_t isolated = 0, final = 0, initial = 0, medial = 0;
  bool joinsForward() const { return initial != 0; }
};

const QHash<char16_t, Forms>& formsTable() {
  static const QHash<char16_t, Forms> table = [] {
    QHash<char16_t, Forms> t;
    // The four forms are consecutive code points in the order isolated, final, initial, medial:
    // beh, 0x0628, has 0xFE8F, 0xFE90, 0xFE91 and 0xFE92.
    auto dual = [&t](char16_t letter, char16_t first) {
      t.insert(letter, Forms{first, char16_t(first + 1), char16_t(first + 2), char16_t(first + 3)});
    };
    auto right = [&t](char16_t letter, char16_t first) { t.insert(letter, Forms{first, char16_t(first + 1), 0, 0}); };
    t.insert(0x0621, Forms{0xFE80, 0, 0, 0});  // hamza joins neither side
    right(0x0622, 0xFE81);
    right(0x0623, 0xFE83);
    right(0x0624, 0xFE85);
    right(0x0625, 0xFE87);
    dual(0x0626, 0xFE89);
    right(0x0627, 0xFE8D);
    dual(0x0628, 0xFE8F);
    right(0x0629, 0xFE93);
    // Consecutive letters whose forms are also consecutive, four apiece, so the second one,
    // 0x062B, starts at 0xFE99. The two loops further down work the same way.
    for (char16_t letter = 0x062A, first = 0xFE95; letter <= 0x062E; ++letter, first += 4) dual(letter, first);
    right(0x062F, 0xFEA9);
    right(0x0630, 0xFEAB);
    right(0x0631, 0xFEAD);
    right(0x0632, 0xFEAF);
    for (char16_t letter = 0x0633, first = 0xFEB1; letter <= 0x063A; ++letter, first += 4) dual(letter, first);
    for (char16_t letter = 0x0641, first = 0xFED1; letter <= 0x0647; ++letter, first += 4) dual(letter, first);
    right(0x0648, 0xFEED);
    right(0x0649, 0xFEEF);
    dual(0x064A, 0xFEF1);
    dual(0x067E, 0xFB56);  // peh
    dual(0x0686, 0xFB7A);  // tcheh
    dual(0x06A4, 0xFB6A);  // veh, as in Algerian names
    dual(0x06AF, 0xFB92);  // gaf
    return t;
  }();
  return table;
}

// Lam followed by one of these alefs is drawn as one ligature.
char16_t lamAlef(char16_t alef, bool joined) {
  // The joined variant is for a lam that connects to the letter before it. Zero tells shapeWord to
  // shape the lam as an ordinary letter.
  switch (alef) {
    case 0x0622: return joined ? 0xFEF6 : 0xFEF5;
    case 0x0623: return joined ? 0xFEF8 : 0xFEF7;
    case 0x0625: return joined ? 0xFEFA : 0xFEF9;
    case 0x0627: return joined ? 0xFEFC : 0xFEFB;
    default: return 0;
  }
}

// Expects each character to be in the table; another one would come out as a null character. Beh,
// alef, beh becomes 0xFE91, 0xFE8E, 0xFE8F: the first beh opens the join, alef closes it, and the
// last beh stands alone.
QString shapeWord(const QString& word) {
  const QHash<char16_t, Forms>& table = formsTable();
  QString out;
  out.reserve(word.size());
  bool previousJoinsForward = false;
  for (qsizetype i = 0; i < word.size(); ++i) {
    const char16_t c = word.at(i).unicode();
    const Forms f = table.value(c);
    const bool joinedBefore = previousJoinsForward && f.final != 0;
    // Tested before the ordinary forms because the ligature consumes two letters, hence the extra
    // step of i.
    if (c == 0x0644 && i + 1 < word.size()) {
      if (const char16_t ligature = lamAlef(word.at(i + 1).unicode(), joinedBefore)) {
        out += QChar(ligature);
        ++i;
        previousJoinsForward = false;  // an alef joins nothing after it
        continue;
      }
    }
    // Both sides must agree: this letter must reach forward and the next must accept a join. A
    // following hamza has no final form, so it breaks the connection.
    const bool joinsAfter = f.joinsForward() && i + 1 < word.size() && table.value(word.at(i + 1).unicode()).final != 0;
    char16_t form = f.isolated;
    if (joinedBefore && joinsAfter)
      form = f.medial;
    else if (joinedBefore)
      form = f.final;
    else if (joinsAfter)
      form = f.initial;
    out += QChar(form);
    previousJoinsForward = joinsAfter;
  }
  return out;
}

bool isPresentationForm(char16_t u) { return (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF); }

// The plain letters a character map destination stands for. A ligature's
// letters are written last first: readers take a right-to-left glyph's
// letters as drawn and turn the whole run around, which puts lam before
// alef again.
QString plainLetters(const QString& destination) {
  QString out;
  for (QChar c : destination) {
    // Decomposition is limited to the two Arabic presentation blocks; applied to other characters
    // it would also split accented Latin letters.
    QString d = isPresentationForm(c.unicode()) ? c.decomposition() : QString();
    // The ligature 0xFEFB decomposes to lam, alef and is written as 0627 0644. A single letter is
    // unaffected by the reversal.
    std::reverse(d.begin(), d.end());
    out += d.isEmpty() ? QString(c) : d;
  }
  return out;
}

// Reads UTF-16 units of four hex digits each; an incomplete group at the end is dropped.
QString fromHex(const QString& hex) {
  QString out;
  for (qsizetype i = 0; i + 4 <= hex.size(); i += 4) out += QChar(char16_t(hex.mid(i, 4).toUShort(nullptr, 16)));
  return out;
}

QString toHex(const QString& text) {
  QString out;
  for (QChar c : text) out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
  return out;
}

// One character map (the stream's text), rewritten; empty when nothing in
// it changes or it is not written as expected.
QByteArray rewriteTextMap(const QByteArray& map) {
  static const QRegularExpression range(QStringLiteral("^<([0-9A-Fa-f]+)> <([0-9A-Fa-f]+)> (\\[.*\\]|<[0-9A-Fa-f]+>)$"));
  static const QRegularExpression one(QStringLiteral("^<([0-9A-Fa-f]+)> <([0-9A-Fa-f]+)>$"));
  static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
  QStringList lines = QString::fromLatin1(map).split(QLatin1Char('\n'));
  enum class Section { none, ranges, chars } section = Section::none;
  bool changed = false;
  for (QString& line : lines) {
    const QString t = line.trimmed();
    // Matched at the end of the line because the operator follows an entry count, as in "2
    // beginbfchar".
    if (t.endsWith(QLatin1String("beginbfrange"))) {
      section = Section::ranges;
      continue;
    }
    if (t.endsWith(QLatin1String("beginbfchar"))) {
      section = Section::chars;
      continue;
    }
    if (t == QLatin1String("endbfrange") || t == QLatin1String("endbfchar")) {
      section = Section::none;
      continue;
    }
    if (section == Section::none) continue;
    QString rewritten;
    if (section == Section::ranges) {
      const QRegularExpressionMatch m = range.match(t);
      // One unfamiliar entry gives up the whole map, so a map is never left partly rewritten.
      if (!m.hasMatch()) return {};
      const QString low = m.captured(1), high = m.captured(2), dest = m.captured(3);
      QStringList targets;
      if (dest.startsWith(QLatin1Char('['))) {
        auto it = hex.globalMatch(dest);
        while (it.hasNext()) targets << fromHex(it.next().captured(1));
      } else {
        // One destination counted up along the range.
        const uint first = low.toUInt(nullptr, 16), last = high.toUInt(nullptr, 16);
        // The range <0003> <0005> <FE8F> expands to FE8F, FE90 and FE91. A start of several
        // characters is refused, as is a span too large for 16-bit codes.
        const QString start = fromHex(dest.mid(1, dest.size() - 2));
        if (start.size() != 1 || last < first || last - first > 0xFFFF) return {};
        for (uint k = 0; k <= last - first; ++k) targets << QString(QChar(char16_t(start.at(0).unicode() + k)));
      }
      QStringList out;
      bool any = false;
      for (const QString& target : targets) {
        const QString plain = plainLetters(target);
        any = any || plain != target;
        out << QLatin1Char('<') + toHex(plain) + QLatin1Char('>');
      }
      // An entry without presentation forms keeps its original line, including the compact counted
      // form.
      if (!any) continue;
      // Written as an array because plain letters no longer count up with the codes: the three
      // forms of beh above all become 0628.
      rewritten = QLatin1Char('<') + low + QStringLiteral("> <") + high + QStringLiteral("> [") +
                  out.join(QLatin1Char(' ')) + QStringLiteral(" ]");
    } else {
      const QRegularExpressionMatch m = one.match(t);
      if (!m.hasMatch()) return {};
      const QString target = fromHex(m.captured(2));
      const QString plain = plainLetters(target);
      if (plain == target) continue;
      rewritten = QLatin1Char('<') + m.captured(1) + QStringLiteral("> <") + toHex(plain) + QLatin1Char('>');
    }
    line = rewritten;
    changed = true;
  }
  // Latin-1 maps bytes and characters one to one, so lines left alone come back byte for byte.
  return changed ? lines.join(QLatin1Char('\n')).toLatin1() : QByteArray();
}

struct Replacement {
  qsizetype from = 0, to = 0;  // the bytes [from, to) of the file
  QByteArray with;
};

}  // namespace

QString arabicPresentationForms(const QString& text) {
  const QHash<char16_t, Forms>& table = formsTable();
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (!table.contains(text.at(i).unicode())) {
      out += text.at(i++);
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && table.contains(text.at(end).unicode())) ++end;
    // A word that goes on with an Arabic character the table lacks (a mark,
    // another language's letter) is left whole to the shaper.
    auto goesOn = [&text](qsizetype k) {
      if (k < 0 || k >= text.size()) return false;
      const QChar c = text.at(k);
      return c.isMark() || (c.isLetter() && c.script() == QChar::Script_Arabic);
    };
    // Shaping only part of such a word would fix joins without knowing the neighbour, so both
    // edges are checked.
    const bool whole = !goesOn(i - 1) && !goesOn(end);
    const QString word = text.mid(i, end - i);
    out += whole ? shapeWord(word) : word;
    i = end;
  }
  return out;
}

QByteArray plainArabicInTextMaps(const QByteArray& pdf) {
  static const QRegularExpression refs(QStringLiteral("/ToUnicode (\\d+) 0 R"));
  const QString latin = QString::fromLatin1(pdf);
  QList<int> objects;
  for (auto it = refs.globalMatch(latin); it.hasNext();) {
    const int n = it.next().captured(1).toInt();
    // Several fonts can refer to the same map; listing it twice would produce overlapping
    // replacements.
    if (!objects.contains(n)) objects << n;
  }
  QList<Replacement> replacements;
  for (int n : objects) {
    // The leading newline keeps a search for object 2 from stopping at "12 0 obj".
    const QByteArray head = '\n' + QByteArray::number(n) + " 0 obj\n";
    const qsizetype at = pdf.indexOf(head);
    if (at < 0) return pdf;
    const qsizetype objStart = at + 1;
    const qsizetype streamWord = pdf.indexOf("stream\n", objStart);
    if (streamWord < 0) return pdf;
    static const QRegularExpression lengthRe(QStringLiteral("^<< /Length (\\d+) >>\n$"));
    // objStart is already past that newline, hence the minus one.
    const qsizetype dictStart = objStart + head.size() - 1;
    const QRegularExpressionMatch length =
        lengthRe.match(QString::fromLatin1(pdf.mid(dictStart, streamWord - dictStart)));
    // The dictionary must hold a direct Length and nothing else, so a stream with a filter, whose
    // bytes are not readable text, ends the work here.
    if (!length.hasMatch()) return pdf;
    const qsizetype dataStart = streamWord + 7;
    const qsizetype dataLength = length.captured(1).toLongLong();
    if (dataStart + dataLength > pdf.size()) return pdf;
    const QByteArray rewritten = rewriteTextMap(pdf.mid(dataStart, dataLength));
    if (rewritten.isEmpty()) continue;
    // The span runs from the dictionary to the end of the data, so the length and the bytes it
    // describes change together.
    replacements << Replacement{dictStart, dataStart + dataLength,
                                "<< /Length " + QByteArray::number(rewritten.size()) + " >>\nstream\n" + rewritten};
  }
  if (replacements.isEmpty()) return pdf;
  // The maps were gathered in order of reference, not of position, and the copy loop below needs
  // ascending spans.
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.from < b.from; });
  // Offsets after a replacement move by what it added.
  auto moved = [&replacements](qsizetype offset) {
    // Offsets are those of the original file. If [100, 400) becomes 350 bytes, offset 400 moves to
    // 450 while 90 stays.
    qsizetype shift = 0;
    for (const Replacement& r : replacements)
      if (r.to <= offset) shift += r.with.size() - (r.to - r.from);
    return offset + shift;
  };
  QByteArray out;
  out.reserve(pdf.size() + 1024);
  qsizetype copied = 0;
  for (const Replacement& r : replacements) {
    out += pdf.mid(copied, r.from - copied);
    out += r.with;
    copied = r.to;
  }
  const qsizetype xref = pdf.lastIndexOf("\nxref\n");
  const qsizetype startxref = pdf.lastIndexOf("\nstartxref\n");
  // The table must follow the last replacement, since the rest of the file is copied from there
  // on.
  if (xref < copied || startxref < xref) return pdf;
  out += pdf.mid(copied, xref + 1 - copied);
  // The cross-reference table, entry by entry, with the moved offsets.
  const QList<QByteArray> lines = pdf.mid(xref + 1, startxref - xref).split('\n');
  // Matches entries in use; free entries and subsection headers pass through unchanged.
  static const QRegularExpression entry(QStringLiteral("^(\\d{10}) (\\d{5}) n"));
  QByteArray table;
  for (qsizetype k = 0; k < lines.size(); ++k) {
    QByteArray line = lines.at(k);
    const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
    if (m.hasMatch()) {
      const QByteArray offset = QByteArray::number(moved(m.captured(1).toLongLong())).rightJustified(10, '0');
      // Entries have a fixed width so that readers can index into the table; an offset needing
      // more digits would shift the entries after it.
      if (offset.size() != 10) return pdf;
      line.replace(0, 10, offset);
    }
    table += line;
    // Puts back the newlines that split removed, without adding one after the last piece.
    if (k + 1 < lines.size()) table += '\n';
  }
  out += table;
  // 11 is the length of "\nstartxref\n", so this is where the old offset's digits begin.
  const qsizetype valueStart = startxref + 11;
  const qsizetype valueEnd = pdf.indexOf('\n', valueStart);
  if (valueEnd < 0) return pdf;
  // The new value points at the word xref itself, one past the newline found, and whatever
  // followed the old value is kept.
  out += "startxref\n" + QByteArray::number(moved(xref + 1)) + pdf.mid(valueEnd);
  return out;
}

}  // namespace pos
