/*
 * Puts Unicode isolate marks around parts of mixed Arabic and Latin text, so that names and
 * numbers keep their order in a line of either direction. joinIsolated takes each piece it is
 * given as a unit, while keepLeftToRightRuns finds the runs itself, word by word.
 */
#include "shell/format/bidi_text.h"

namespace pos {

namespace {

bool isArabicLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) || (u >= 0x08A0 && u <= 0x08FF) ||
         (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

bool isLatinOrDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
         (u >= 0x00C0 && u <= 0x024F);
}

bool hasIsolates(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x2066 && c.unicode() <= 0x2069) return true;
  return false;
}

}  // namespace

bool hasArabicLetter(const QString& text) {
  for (QChar c : text)
    if (isArabicLetter(c)) return true;
  return false;
}

QString isolatedRun(const QString& text) {
  if (text.isEmpty()) return text;
  return kFirstStrongIsolate + text + kPopDirectionalIsolate;
}

QString joinIsolated(const QStringList& pieces, const QString& separator, bool rightToLeft) {
  QStringList out;
  for (const QString& p : pieces)
    if (!p.isEmpty()) out << isolatedRun(p);
  if (out.isEmpty()) return {};
  // Detection by first strong character skips isolated text, so without this leading mark the line
  // would have no direction of its own.
  return QChar(rightToLeft ? 0x200F : 0x200E) + out.join(separator);
}

QString keepLeftToRightRuns(const QString& text) {
  // Text that already holds isolates is returned as it is, so a second pass does not nest marks.
  if (text.isEmpty() || hasIsolates(text)) return text;
  // Words are split at white space; a word is left to right when it has no
  // Arabic letter and holds a Latin letter or a digit. Neighbouring left-to-right
  // words (and the spaces and punctuation between them) form one run.
  struct Word {
    int start, end;  // [start, end)
    bool ltr;
  };
  QList<Word> words;
  int i = 0;
  const int n = text.size();
  while (i < n) {
    while (i < n && text.at(i).isSpace()) ++i;
    if (i >= n) break;
    const int start = i;
    bool arabic = false, latin = false;
    while (i < n && !text.at(i).isSpace()) {
      arabic = arabic || isArabicLetter(text.at(i));
      latin = latin || isLatinOrDigit(text.at(i));
      ++i;
    }
    // A word of punctuation alone is not left to right and ends a run: in "A - B", A and B are
    // isolated separately.
    words.append({start, i, !arabic && latin});
  }
  QString out;
  int pos = 0;
  for (int w = 0; w < words.size();) {
    if (!words[w].ltr) {
      ++w;
      continue;
    }
    int last = w;
    while (last + 1 < words.size() && words[last + 1].ltr) ++last;
    out += text.mid(pos, words[w].start - pos);
    // "12 kg" after an Arabic word gets one pair of marks around both words and their space, which
    // keeps the number before its unit.
    out += kLeftToRightIsolate + text.mid(words[w].start, words[last].end - words[w].start) + kPopDirectionalIsolate;
    pos = words[last].end;
    w = last + 1;
  }
  out += text.mid(pos);
  return out;
}

}  // namespace pos
