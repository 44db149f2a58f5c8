#pragma once
// The fixed words of printed matter (thermal receipts, A4 documents, A4
// reports) in Arabic, French and English, and the two money formats of paper.
// Printed matter has its own table so the shop can print in another language
// than the screens use.

#include <QString>
#include <QStringList>

namespace pos {

class PreferencesStore;

enum class ReceiptLanguage { automatic, ar, fr, en };

// Stored names: "auto", "ar", "fr", "en".
QString receiptLanguageName(ReceiptLanguage language);
// A missing or unknown name reads as automatic.
ReceiptLanguage receiptLanguageFromName(const QString& name);

class ReceiptTexts {
 public:
  // code is "ar", "fr" or "en"; anything else is treated as "en".
  explicit ReceiptTexts(const QString& code = QStringLiteral("ar"));

  const QString& languageCode() const { return code_; }
  bool isArabic() const { return code_ == QLatin1String("ar"); }

  // The key's text in this language, else its English text, else the key.
  QString text(const QString& key) const;
  // "cash", "bank", "debt" (exact case) get their printed words; others unchanged.
  QString paymentLabel(const QString& method) const;
  // Printed name of a sale unit; blank uses defaultKey, known units their key.
  QString unitName(const QString& unit, const QString& defaultKey = QStringLiteral("unit_piece")) const;
  // Whole dinars: "1 234 567 DA" (no-break spaces inside the number).
  QString formatMoney(qint64 amount) const;
  // Hundredths: 123456 -> "1 234,56 DA".
  QString formatMoneyHundredths(qint64 hundredths) const;

  // Every key of the table, in table order.
  static QStringList keys();

 private:
  QString code_;
};

// Grouped integer with no-break spaces, no currency ("1 234 567").
QString formatAmountGrouped(qint64 amount);

// auto follows the screen language "selected_language": exactly "en" or "fr",
// anything else (also nothing) prints Arabic.
ReceiptTexts resolveReceiptLanguage(const PreferencesStore& prefs, ReceiptLanguage language);
// The stored receipt language ("receipt_language").
ReceiptLanguage readReceiptLanguage(const PreferencesStore& prefs);
ReceiptTexts defaultReceiptTexts(const PreferencesStore& prefs);

}  // namespace pos
