/*
 * Spells whole numbers and money amounts in English, French or Arabic words. amountInWords splits
 * hundredths into dinars and centimes, has each part spelled by the number function of the chosen
 * language, and adds the currency nouns. Each number function cuts its value into three-digit
 * groups with splitGroups, spells the nonzero ones through its below-thousand helper and attaches
 * the scale word. The word tables are constant and indexed directly by the digit or small number,
 * so the helpers rely on callers to keep arguments in range.
 */
#include "documents/amount_in_words.h"

#include <QStringList>

namespace pos {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// ---- English ----
const char* const kEnOnes[] = {"",         "one",     "two",     "three",     "four",     "five",    "six",
                               "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                               "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two entries are padding so that the tens digit is the index; values below 20 come from
// kEnOnes instead.
const char* const kEnTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// Expects 0 to 999. 342 gives "three hundred forty-two", and 0 gives an empty string, which is why
// the caller leaves zero groups out.
QString englishBelowThousand(int n) {
  QStringList parts;
  const int h = n / 100, r = n % 100;
  if (h > 0) parts << u(kEnOnes[h]) + QStringLiteral(" hundred");
  if (r >= 20) {
    QString t = u(kEnTens[r / 10]);
    if (r % 10) t += QLatin1Char('-') + u(kEnOnes[r % 10]);
    parts << t;
  } else if (r >= 1) {
    parts << u(kEnOnes[r]);
  }
  return parts.join(QLatin1Char(' '));
}

// Four groups of three digits: billions (mod 1000), millions, thousands, units.
void splitGroups(quint64 n, int g[4]) {
  // 1234567890 becomes g = {1, 234, 567, 890}, the largest scale first, so the callers can walk
  // the array in reading order.
  g[3] = int(n % 1000);
  g[2] = int((n / 1000) % 1000);
  g[1] = int((n / 1000000) % 1000);
  g[0] = int((n / 1000000000) % 1000);
}

// ---- French ----
const char* const kFrUnits[] = {"zéro", "un",  "deux", "trois", "quatre", "cinq",     "six",    "sept", "huit",
                                "neuf", "dix", "onze", "douze", "treize", "quatorze", "quinze", "seize"};
const char* const kFrTens[] = {"", "", "vingt", "trente", "quarante", "cinquante", "soixante"};

// Expects 0 to 99. The seventies and nineties count on from 60 and 80 by calling back with 10 to
// 19: 75 is "soixante-" plus 15, "soixante-quinze", and 98 is "quatre-vingt-" plus 18,
// "quatre-vingt-dix-huit".
QString frenchBelowHundred(int n, bool plural) {
  if (n <= 16) return u(kFrUnits[n]);
  if (n <= 19) return QStringLiteral("dix-") + u(kFrUnits[n - 10]);
  // Must come before the range test below, which would give "soixante-onze". 91 takes no "et" and
  // is left to the general rule.
  if (n == 71) return QStringLiteral("soixante et onze");
  if (n >= 70 && n <= 79) return QStringLiteral("soixante-") + frenchBelowHundred(n - 60, plural);
  // The "s" depends on what follows the whole group: 80 alone is "quatre-vingts", but 80000 is
  // "quatre-vingt mille".
  if (n == 80) return plural ? QStringLiteral("quatre-vingts") : QStringLiteral("quatre-vingt");
  if (n >= 81 && n <= 89) return QStringLiteral("quatre-vingt-") + u(kFrUnits[n - 80]);
  if (n >= 90) return QStringLiteral("quatre-vingt-") + frenchBelowHundred(n - 80, plural);
  // Only 20 to 69 get this far, so the tens table can stop at sixty.
  const int d = n % 10;
  QString t = u(kFrTens[n / 10]);
  if (d == 1) return t + QStringLiteral(" et un");
  if (d >= 2) return t + QLatin1Char('-') + u(kFrUnits[d]);
  return t;
}

// 100 is "cent" without "un". Hundreds take an "s" only when nothing follows them: 200 is "deux
// cents", 201 "deux cent un" and 200000 "deux cent mille".
QString frenchBelowThousand(int n, bool plural) {
  const int h = n / 100, r = n % 100;
  QString s;
  if (h == 1) {
    s = QStringLiteral("cent");
  } else if (h >= 2) {
    s = u(kFrUnits[h]) + QStringLiteral(" cent");
    if (r == 0 && plural) s += QLatin1Char('s');
  }
  if (r != 0) {
    if (!s.isEmpty()) s += QLatin1Char(' ');
    s += frenchBelowHundred(r, plural);
  }
  return s;
}

// ---- Arabic ----
const char* const kArOnes[] = {"",          "واحد",     "اثنان",   "ثلاثة",    "أربعة",      "خمسة",     "ستة",
                               "سبعة",      "ثمانية",   "تسعة",    "عشرة",     "أحد عشر",    "اثنا عشر", "ثلاثة عشر",
                               "أربعة عشر", "خمسة عشر", "ستة عشر", "سبعة عشر", "ثمانية عشر", "تسعة عشر"};
const char* const kArTens[] = {"", "", "عشرون", "ثلاثون", "أربعون", "خمسون", "ستون", "سبعون", "ثمانون", "تسعون"};
const char* const kArHundreds[] = {"",        "مائة",   "مئتان",   "ثلاثمائة", "أربعمائة",
                                   "خمسمائة", "ستمائة", "سبعمائة", "ثمانمائة", "تسعمائة"};
// The space stands only before the conjunction, because Arabic writes it joined to the word that
// follows.
const QString kArAnd = QStringLiteral(" ") + QString::fromUtf8("و");

QString arabicBelowThousand(int n) {
  QStringList parts;
  const int h = n / 100, r = n % 100;
  if (h > 0) parts << u(kArHundreds[h]);
  if (r >= 20) {
    const int d = r % 10;
    // Units are read before tens: 25 is spelled as five, "and", twenty.
    parts << (d != 0 ? u(kArOnes[d]) + kArAnd + u(kArTens[r / 10]) : u(kArTens[r / 10]));
  } else if (r >= 1) {
    parts << u(kArOnes[r]);
  }
  return parts.join(kArAnd);
}

// Has no effect on Arabic text, whose letters have no case.
QString upperFirst(QString s) {
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

}  // namespace

QString englishNumberWords(quint64 n) {
  if (n == 0) return QStringLiteral("zero");
  int g[4];
  splitGroups(n, g);
  static const char* const kScale[] = {" billion", " million", " thousand", ""};
  QStringList parts;
  for (int i = 0; i < 4; ++i) {
    if (g[i] > 0) parts << englishBelowThousand(g[i]) + QLatin1String(kScale[i]);
  }
  return parts.join(QLatin1Char(' '));
}

QString frenchNumberWords(quint64 n, bool pluralAllowed) {
  if (n == 0) return u("zéro");
  int g[4];
  splitGroups(n, g);
  QStringList parts;
  if (g[0] > 0)
    parts << frenchBelowThousand(g[0], true) + (g[0] < 2 ? QStringLiteral(" milliard") : QStringLiteral(" milliards"));
  // Million and milliard are nouns, so the count before them keeps its plural mark: 80000000 is
  // "quatre-vingts millions". The thousands below pass false because "mille" is not a noun.
  if (g[1] > 0)
    parts << frenchBelowThousand(g[1], true) + (g[1] < 2 ? QStringLiteral(" million") : QStringLiteral(" millions"));
  // One thousand is "mille" alone, never "un mille".
  if (g[2] == 1) {
    parts << QStringLiteral("mille");
  } else if (g[2] > 1) {
    parts << frenchBelowThousand(g[2], false) + QStringLiteral(" mille");
  }
  if (g[3] > 0) parts << frenchBelowThousand(g[3], pluralAllowed);
  return parts.join(QLatin1Char(' '));
}

QString arabicNumberWords(quint64 n) {
  if (n == 0) return u("صفر");
  int g[4];
  splitGroups(n, g);
  static const char* const kForms[3][3] = {
      {"مليار", "ملياران", "مليارات"},
      {"مليون", "مليونان", "ملايين"},
      {"ألف", "ألفان", "آلاف"},
  };
  QStringList parts;
  // Covers the three scaled groups only; the units have no scale word and are added after the
  // loop.
  for (int i = 0; i < 3; ++i) {
    const int v = g[i];
    if (v == 0) continue;
    if (v == 1) {
      parts << u(kForms[i][0]);
    } else if (v == 2) {
      parts << u(kForms[i][1]);
    } else {
      // Counts of 3 to 10 take the plural scale word and larger ones the singular: 5 thousand uses
      // the third form, 15 thousand the first. One and two were handled above, where the scale
      // word alone carries the number.
      parts << arabicBelowThousand(v) + QLatin1Char(' ') + u(v > 10 ? kForms[i][0] : kForms[i][2]);
    }
  }
  if (g[3] > 0) parts << arabicBelowThousand(g[3]);
  return parts.join(kArAnd);
}

QString amountInWords(qint64 amount, const QString& languageCode) {
  // Negating in unsigned arithmetic also covers the smallest qint64, whose magnitude does not fit
  // in a signed value.
  const quint64 magnitude = amount < 0 ? quint64(0) - quint64(amount) : quint64(amount);
  const quint64 dinars = magnitude / 100;
  const int centimes = int(magnitude % 100);
  QString s;
  if (languageCode == QLatin1String("ar")) {
    s = arabicNumberWords(dinars) + QLatin1Char(' ') + u("دينار جزائري");
    if (centimes > 0) s += kArAnd + arabicNumberWords(quint64(centimes)) + QLatin1Char(' ') + u("سنتيم");
  } else if (languageCode == QLatin1String("fr")) {
    s = frenchNumberWords(dinars, true) + QLatin1Char(' ');
    // A round number of millions needs "de" before the noun: 2000000 gives "deux millions de
    // dinars algériens", while 2000001 goes without it.
    if (dinars >= 1000000 && dinars % 1000000 == 0) s += QStringLiteral("de ");
    // French keeps the singular for 0 as well as 1, unlike the English branch, where 0 takes the
    // plural.
    s += dinars < 2 ? u("dinar algérien") : u("dinars algériens");
    if (centimes > 0) {
      s += QStringLiteral(" et ") + frenchNumberWords(quint64(centimes), true) +
           (centimes < 2 ? QStringLiteral(" centime") : QStringLiteral(" centimes"));
    }
  } else {
    s = englishNumberWords(dinars) +
        (dinars == 1 ? QStringLiteral(" Algerian dinar") : QStringLiteral(" Algerian dinars"));
    if (centimes > 0) {
      s += QStringLiteral(" and ") + englishNumberWords(quint64(centimes)) +
           (centimes == 1 ? QStringLiteral(" centime") : QStringLiteral(" centimes"));
    }
  }
  return upperFirst(s);
}

}  // namespace pos
