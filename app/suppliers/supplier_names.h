#pragma once
// Suppliers are referenced by name only: two names are the same supplier when
// their normal forms are equal. Balances, movements and the statistics all
// compare names through this one function.

#include <QString>
#include <optional>

namespace pos {

// The name trimmed, then lower-cased with the full Unicode mapping; none
// counts as the empty text.
QString normalizedSupplierName(const std::optional<QString>& name);
inline QString normalizedSupplierName(const QString& name) {
  return normalizedSupplierName(std::optional<QString>(name));
}

}  // namespace pos
