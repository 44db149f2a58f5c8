#pragma once
// App-wide holder of the interface language. Reads "selected_language" once
// when created ("ar", "fr" or "en"; anything else or nothing gives Arabic),
// applies it to the process (translate(), default QLocale, layout direction:
// Arabic turns the whole interface right to left) and emits changed() after
// every switch. Qt's own texts (file and print dialogs, standard buttons)
// follow it too, from Qt's translation files ("qtbase_<code>.qm") when the
// system has them. UI thread only.

#include <QLocale>
#include <QObject>
#include <QString>
#include <memory>

#include "data/result.h"
#include "shell/i18n/translate.h"

namespace pos {

class PreferencesStore;
class QtTranslations;

class LanguageNotifier : public QObject {
  Q_OBJECT
 public:
  explicit LanguageNotifier(PreferencesStore& preferences, QObject* parent = nullptr);
  ~LanguageNotifier() override;

  const LanguageEntry& entry() const { return *entry_; }
  QLocale locale() const { return entry_->locale(); }
  QString languageCode() const { return entry_->languageCode; }
  bool isRightToLeft() const { return entry_->isRightToLeft(); }

  // Stores the language code, then switches. A failed write leaves the
  // language as it was and is returned. The current language again does
  // nothing (no write, no signal).
  Result<Unit> setLanguage(const QLocale& locale);
  Result<Unit> setLanguageCode(const QString& languageCode);

 signals:
  void changed();

 private:
  void apply();
  PreferencesStore& preferences_;
  const LanguageEntry* entry_;
  std::unique_ptr<QtTranslations> qtTexts_;
};

}  // namespace pos
