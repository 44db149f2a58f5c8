#pragma once
// Texts of the catalog screens. Keys go through the shared lookup; the few
// keys the shared tables do not hold yet get their texts here, so a screen
// never shows a bare key.

#include <QString>

namespace pos {

// translate(key), or the catalog's own text of key in the interface language.
QString catalogText(const QString& key);
// The same with "{name}" style placeholders replaced in order of the pairs.
QString catalogText(const QString& key, const QString& placeholder, const QString& value);

}  // namespace pos
