#include "suppliers/supplier_names.h"

namespace pos {

QString normalizedSupplierName(const std::optional<QString>& name) {
  if (!name) return {};
  // QString::toLower applies the special (one-to-many) mappings as well.
  return name->trimmed().toLower();
}

}  // namespace pos
