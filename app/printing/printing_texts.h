#pragma once
// Texts of the printing screens and messages: the app's translation tables,
// then a table of the printing texts they do not hold.

#include <QList>
#include <QPair>
#include <QString>

namespace pos {

class PreferencesStore;

// The key's text from the app's tables in the interface language; else from
// the printing table in the screen language ("selected_language"; Arabic when
// unset), then English, then the key itself.
QString printingText(const QString& key);
// The same with "{name}" placeholders replaced.
QString printingText(const QString& key, const QList<QPair<QString, QString>>& args);
// Where printingText reads the screen language; none: English.
void setPrintingTextPreferences(const PreferencesStore* prefs);

}  // namespace pos
