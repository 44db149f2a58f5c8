#pragma once
// A text with a count in it, in the form the interface language gives that
// count: "1 vente", "2 ventes"; Arabic has forms of its own for 1, 2, 3 to 10
// and 11 to 99. A form is a key of its own beside the base key (key + "_one",
// "_two", "_few", "_many"); where a language has no text for the form, the
// base key's text of that language is used.

#include <QLocale>
#include <QString>

namespace pos {

// "_one", "_two", "_few", "_many" or "" (the base key) for n in the language.
QString countFormSuffix(const QString& languageCode, qint64 n);
// The text of key for n with every placeholder replaced by n.
QString countText(const QLocale& locale, const QString& key, qint64 n,
                  const QString& placeholder = QStringLiteral("{n}"));
QString countText(const QString& key, qint64 n, const QString& placeholder = QStringLiteral("{n}"));
// A count on its own as the interface shows counts: with the language's digit
// groups ("10.000" in Arabic, "10 000" in French, "10,000" in English).
QString countNumber(const QLocale& locale, qint64 n);
QString countNumber(qint64 n);

}  // namespace pos
