/*
 * Looks a text up by key through translate; the longer form then swaps every "{placeholder}"
 * occurrence for the value.
 */
#include "catalog/screens/catalog_texts.h"

#include "shell/i18n/translate.h"

namespace pos {

QString catalogText(const QString& key) { return translate(key); }

QString catalogText(const QString& key, const QString& placeholder, const QString& value) {
  QString text = catalogText(key);
  text.replace(QLatin1Char('{') + placeholder + QLatin1Char('}'), value);
  return text;
}

}  // namespace pos
