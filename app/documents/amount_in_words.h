#pragma once
// The net to pay of a full invoice spelled out: dinars and centimes in
// Arabic, French or English, each with its own number grammar.

#include <QString>

namespace pos {

// amount in hundredths; the sign is dropped. "ar" and "fr" spell in their
// language, any other code in English. One line, first letter upper-cased.
QString amountInWords(qint64 amountHundredths, const QString& languageCode);

QString englishNumberWords(quint64 n);
QString frenchNumberWords(quint64 n, bool pluralAllowed = true);
QString arabicNumberWords(quint64 n);

}  // namespace pos
