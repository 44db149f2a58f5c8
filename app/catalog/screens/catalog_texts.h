#pragma once
// Texts of the catalog screens, from the app's translation tables.

#include <QString>

namespace pos {

QString catalogText(const QString& key);
// The same with "{name}" style placeholders replaced in order of the pairs.
QString catalogText(const QString& key, const QString& placeholder, const QString& value);

}  // namespace pos
