/*
 * Holds the chosen language as a pointer to its table entry and applies it to the whole process.
 * Both the constructor and setLanguageCode go through apply(); a switch is stored first, then
 * applied, then announced, so listeners of changed() already get the new texts.
 */
#include "shell/i18n/language_notifier.h"

#include <QGuiApplication>

#include "data/platform/preferences_store.h"
#include "shell/i18n/qt_translations.h"

namespace pos {

namespace {
const QString kSelectedLanguage = QStringLiteral("selected_language");
}

LanguageNotifier::LanguageNotifier(PreferencesStore& preferences, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      entry_(&languageEntryFor(preferences.getString(kSelectedLanguage).value_or(QString()))),
      qtTexts_(std::make_unique<QtTranslations>()) {
  apply();
}

// Defined here because deleting the unique_ptr member needs the complete QtTranslations type.
LanguageNotifier::~LanguageNotifier() = default;

Result<Unit> LanguageNotifier::setLanguage(const QLocale& locale) {
  return setLanguageCode(canonicalLanguageCode(locale));
}

Result<Unit> LanguageNotifier::setLanguageCode(const QString& languageCode) {
  const LanguageEntry& next = languageEntryFor(languageCode);
  // Entries live in one process-wide table, so the same address means the same language. An
  // unknown code resolves to the first entry.
  if (&next == entry_) return Success();
  Result<Unit> stored = preferences_.setString(kSelectedLanguage, next.languageCode);
  if (stored.isFailure()) return stored;
  entry_ = &next;
  apply();
  emit changed();
  return stored;
}

void LanguageNotifier::apply() {
  setInterfaceLocale(entry_->locale());
  QLocale::setDefault(entry_->locale());
  qtTexts_->use(entry_->languageCode);
  if (qGuiApp) {
    qGuiApp->setLayoutDirection(entry_->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }
}

}  // namespace pos
