/*
 * Keeps at most one Qt translator installed for the interface language. use() removes the previous
 * one before loading the next and records the new one only after Qt accepts it, so a failed load
 * leaves Qt's built-in English texts.
 */
#include "shell/i18n/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "data/platform/log.h"

namespace pos {

QtTranslations::QtTranslations(QString folder)
    : folder_(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(folder)) {}

QtTranslations::~QtTranslations() { remove(); }

void QtTranslations::remove() {
  // Uninstalled before it is deleted; the check covers an object that outlives the application.
  if (translator_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(translator_.get());
  translator_.reset();
  installed_.clear();
}

bool QtTranslations::use(const QString& languageCode) {
  if (languageCode == installed_ && translator_) return true;
  remove();
  // English needs no file, so false here only says that nothing is installed.
  if (languageCode.isEmpty() || languageCode == QLatin1String("en") || !QCoreApplication::instance()) return false;
  auto translator = std::make_unique<QTranslator>();
  const QString name = QStringLiteral("qtbase_") + languageCode;
  if (!translator->load(name, folder_)) {
    writeLog(LogLevel::warning,
             QStringLiteral("Qt's own texts stay in English: no ") + name + QStringLiteral(".qm in ") + folder_);
    return false;
  }
  if (!QCoreApplication::installTranslator(translator.get())) return false;
  translator_ = std::move(translator);
  installed_ = languageCode;
  return true;
}

}  // namespace pos
