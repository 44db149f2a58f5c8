#include "catalog/screens/catalog_texts.h"

#include <QHash>

#include "shell/i18n/translate.h"

namespace pos {

namespace {

struct OwnText {
  const char* ar;
  const char* fr;
  const char* en;
};

const QHash<QString, OwnText>& ownTexts() {
  static const QHash<QString, OwnText> texts = {
      {QStringLiteral("wholesaleAboveRetailWarning"),
       {"سعر الجملة أعلى من سعر التجزئة ({unit}).", "Le prix de gros est supérieur au prix de détail ({unit}).",
        "The wholesale price is above the retail price ({unit})."}},
      {QStringLiteral("supplierProducts"), {"منتجات المورد", "Produits du fournisseur", "Supplier products"}},
      {QStringLiteral("noCameraFound"),
       {"لا توجد كاميرا على هذا الجهاز. استعمل قارئ الباركود أو اكتب الرمز.",
        "Aucune caméra sur cet appareil. Utilisez le lecteur de codes-barres ou saisissez le code.",
        "No camera on this device. Use the barcode scanner or type the code."}},
  };
  return texts;
}

}  // namespace

QString catalogText(const QString& key) {
  const QString shared = translate(key);
  if (shared != key) return shared;
  const auto it = ownTexts().constFind(key);
  if (it == ownTexts().constEnd()) return shared;
  const QString lang = currentInterfaceLocale().name().left(2);
  if (lang == QLatin1String("fr")) return QString::fromUtf8(it->fr);
  if (lang == QLatin1String("en")) return QString::fromUtf8(it->en);
  return QString::fromUtf8(it->ar);
}

QString catalogText(const QString& key, const QString& placeholder, const QString& value) {
  QString text = catalogText(key);
  text.replace(QLatin1Char('{') + placeholder + QLatin1Char('}'), value);
  return text;
}

}  // namespace pos
