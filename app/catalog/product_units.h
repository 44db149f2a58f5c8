#pragma once
// Unit keys of products. The stored key is also the translation key of the
// unit's name; older rows may hold an English or Arabic name instead.

#include <QString>
#include <QStringList>
#include <optional>

namespace pos {

// In the order the editor offers them.
const QStringList& retailUnitKeys();     // piece, kilogram, gram, liter
const QStringList& wholesaleUnitKeys();  // carton, bag, box, pack, bundle

// The key whose accepted texts hold the text exactly; "piece" / "carton" otherwise.
QString normaliseRetailUnit(const std::optional<QString>& text);
QString normaliseWholesaleUnit(const std::optional<QString>& text);

}  // namespace pos
