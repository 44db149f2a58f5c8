#pragma once
// The printed wording of receipts and documents in Arabic, French and English,
// chosen by the receipt language rather than the screen language, and the money
// formats of printed matter.

#include <QString>

namespace pos {

class PreferencesStore;

enum class ReceiptLanguage { automatic, ar, fr, en };

// Names as stored: "auto", "ar", "fr", "en".
QString receiptLanguageName(ReceiptLanguage language);
// Exact match of a name; anything else (also none) is automatic.
ReceiptLanguage parseReceiptLanguage(const QString& name);
QString toDebugString(ReceiptLanguage language);  // "ReceiptLanguage.auto"

class ReceiptTexts {
 public:
  // code is "ar", "fr" or "en"; anything else is treated as "ar".
  explicit ReceiptTexts(const QString& code = QStringLiteral("ar"));
  const QString& languageCode() const { return code_; }
  bool isArabic() const { return code_ == QLatin1String("ar"); }

  // The key's text in this language, else English, else the key itself.
  QString text(const QString& key) const;
  // "cash", "bank", "debt" get their words; any other value is returned unchanged.
  QString paymentLabel(const QString& method) const;
  QString unitName(const QString& unit, const QString& defaultKey = QStringLiteral("unit_piece")) const;
  // 1234567 -> "1 234 567 DA" with no-break spaces in the number.
  QString formatMoney(qint64 amount) const;
  // 123456 hundredths -> "1 234,56 DA".
  QString formatMoneyHundredths(qint64 hundredths) const;

 private:
  QString code_;
};

// Grouped integer with no-break spaces, no currency.
QString formatAmountGrouped(qint64 amount);

// Automatic follows the screen language "selected_language": exactly "en" or
// "fr", else Arabic.
ReceiptTexts resolveReceiptLanguage(const PreferencesStore& prefs, ReceiptLanguage language);
ReceiptTexts defaultReceiptTexts(const PreferencesStore& prefs);

}  // namespace pos
