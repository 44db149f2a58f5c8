/*
 * Turns permission sets into comma-separated text and back. sell is stored in reverse: its absence
 * is written as "noSell" and its presence is not written. Encoding and decoding both walk
 * allLocalPermissions and compare names, so a new permission needs an enumerator, a name and an
 * entry in that list; without the entry it is dropped in both directions.
 */
#include "data/entities/local_permission.h"

#include <QStringList>

namespace pos {

namespace {
const QString kNoSell = QStringLiteral("noSell");
}

QString localPermissionName(LocalPermission permission) {
  switch (permission) {
    case LocalPermission::sell: return QStringLiteral("sell");
    case LocalPermission::manageProducts: return QStringLiteral("manageProducts");
    case LocalPermission::editPrices: return QStringLiteral("editPrices");
    case LocalPermission::manageCustomers: return QStringLiteral("manageCustomers");
    case LocalPermission::managePurchases: return QStringLiteral("managePurchases");
    case LocalPermission::manageExpenses: return QStringLiteral("manageExpenses");
    case LocalPermission::viewReports: return QStringLiteral("viewReports");
    case LocalPermission::countInventory: return QStringLiteral("countInventory");
    case LocalPermission::returnSale: return QStringLiteral("returnSale");
  }
  return {};
}

const QList<LocalPermission>& allLocalPermissions() {
  static const QList<LocalPermission> all{
      LocalPermission::sell,
      LocalPermission::manageProducts,
      LocalPermission::editPrices,
      LocalPermission::manageCustomers,
      LocalPermission::managePurchases,
      LocalPermission::manageExpenses,
      LocalPermission::viewReports,
      LocalPermission::countInventory,
      LocalPermission::returnSale,
  };
  return all;
}

// "noSell" gives none here, because it is a marker in the stored text and not the name of a
// permission.
std::optional<LocalPermission> localPermissionFromName(const QString& name) {
  for (LocalPermission p : allLocalPermissions())
    if (localPermissionName(p) == name) return p;
  return std::nullopt;
}

// {sell, viewReports, editPrices} gives "editPrices,viewReports", {viewReports} gives
// "viewReports,noSell", and the empty set gives "noSell".
QString encodePermissions(const LocalPermissions& permissions) {
  QStringList parts;
  for (LocalPermission p : allLocalPermissions())
    if (p != LocalPermission::sell && permissions.count(p)) parts << localPermissionName(p);
  if (!permissions.count(LocalPermission::sell)) parts << kNoSell;
  return parts.join(QLatin1Char(','));
}

LocalPermissions decodePermissions(const std::optional<QString>& text) {
  QStringList pieces;
  // Splitting an empty text still yields one empty piece, which the test below drops. Missing
  // text, "" and "," therefore all decode to {sell}.
  for (const QString& piece : text.value_or(QString()).split(QLatin1Char(','))) {
    const QString t = piece.trimmed();
    if (!t.isEmpty()) pieces << t;
  }
  LocalPermissions out;
  // The marker wins even when "sell" is also listed: "sell,noSell" grants nothing. The word "sell"
  // by itself has no effect.
  if (!pieces.contains(kNoSell)) out.insert(LocalPermission::sell);
  for (LocalPermission p : allLocalPermissions())
    if (p != LocalPermission::sell && pieces.contains(localPermissionName(p))) out.insert(p);
  return out;
}

}  // namespace pos
