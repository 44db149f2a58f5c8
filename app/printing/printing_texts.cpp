/*
 * Looks texts up by key through translate() and fills placeholders in list order, wherever each
 * one occurs.
 */
#include "printing/printing_texts.h"

#include "shell/i18n/translate.h"

namespace pos {

QString printingText(const QString& key) { return translate(key); }

QString printingText(const QString& key, const QList<QPair<QString, QString>>& args) {
  QString t = translate(key);
  for (const auto& a : args) t.replace(QLatin1Char('{') + a.first + QLatin1Char('}'), a.second);
  return t;
}

}  // namespace pos
