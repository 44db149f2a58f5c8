#pragma once
// Texts of the printing screens and messages. Until the shell's translation
// tables are in place every lookup goes through this one function, so switching
// over is a one-line change.

#include <QList>
#include <QPair>
#include <QString>

namespace pos {

class PreferencesStore;

// The text of a key in the screen language ("selected_language"; Arabic when
// unset), then English, then the key itself.
QString printingText(const QString& key);
// The same with "{name}" placeholders replaced.
QString printingText(const QString& key, const QList<QPair<QString, QString>>& args);
// Where printingText reads the screen language; none: English.
void setPrintingTextPreferences(const PreferencesStore* prefs);

}  // namespace pos
