#pragma once
// Texts of the printing screens and messages, from the app's translation
// tables in the interface language.

#include <QList>
#include <QPair>
#include <QString>

namespace pos {

QString printingText(const QString& key);
// The same with "{name}" placeholders replaced.
QString printingText(const QString& key, const QList<QPair<QString, QString>>& args);

}  // namespace pos
