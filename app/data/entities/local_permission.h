#pragma once
// What a seller may do, and how a permission set is kept as text in the
// `permissions` column of LocalUser.

#include <QList>
#include <QString>
#include <optional>
#include <set>

namespace pos {

// Declared order matters: it is the order of the stored text.
enum class LocalPermission {
  sell,
  manageProducts,
  editPrices,
  manageCustomers,
  managePurchases,
  manageExpenses,
  viewReports,
  countInventory,
  returnSale,
};

using LocalPermissions = std::set<LocalPermission>;

QString localPermissionName(LocalPermission permission);
std::optional<LocalPermission> localPermissionFromName(const QString& name);
// All nine in declared order.
const QList<LocalPermission>& allLocalPermissions();

// Granted names other than `sell` in declared order, then "noSell" when sell
// is not granted, joined by "," (so the empty text means {sell}).
QString encodePermissions(const LocalPermissions& permissions);
// Pieces are trimmed, names compared exactly, unknown pieces ignored.
LocalPermissions decodePermissions(const std::optional<QString>& text);

}  // namespace pos
