/*
 * Builds the table of routes once and answers lookups on it. Small builder functions fill in a
 * RouteDef step by step, and buildTable lists the results in the order they are searched.
 * matchLocation cuts a location to its path, compares it segment by segment with the patterns and,
 * from the first that fits, follows the parent patterns up to make the stack of pages.
 * permissionForLocation works on the pattern alone and does not read the table.
 */
#include "shell/router/route_table.h"

#include <QRegularExpression>

namespace pos {
namespace {

RouteDef top(const char* path, const char* screen, bool signIn = false) {
  RouteDef r;
  r.pattern = QString::fromLatin1(path);
  r.screenName = QString::fromLatin1(screen);
  r.signInTheme = signIn;
  return r;
}

RouteDef section(const char* path, const char* screen, bool noTransition = false) {
  RouteDef r = top(path, screen);
  r.inShell = true;
  r.noTransition = noTransition;
  return r;
}

// path has no leading slash: "/products" and "product-create" give "/products/product-create",
// which replaces the pattern that section() set. matchLocation looks parentPattern up in the
// table, so the parent must be listed there too or the stack ends early.
RouteDef child(const RouteDef& parent, const char* path, const char* screen, bool noTransition = false) {
  RouteDef r = section(path, screen, noTransition);
  r.pattern = parent.pattern + QLatin1Char('/') + QString::fromLatin1(path);
  r.parentPattern = parent.pattern;
  return r;
}

// Only records the rule. Matching accepts any text for a placeholder, so "/inventory/abc" still
// finds its route. param is the placeholder's name without the colon.
RouteDef withInt(RouteDef r, const char* param, const char* error) {
  r.intParam = QString::fromLatin1(param);
  r.intParamError = QString::fromLatin1(error);
  return r;
}

RouteDef withExtra(RouteDef r, const char* type, const char* error) {
  r.extraType = QString::fromLatin1(type);
  r.extraError = QString::fromLatin1(error);
  return r;
}

QVector<RouteDef> buildTable() {
  QVector<RouteDef> t;
  t << top("/", "SplashScreen") << top("/start", "StartScreen", true) << top("/sign-in", "CloudSignInScreen", true)
    << top("/local/setup", "OwnerSetupScreen", true) << top("/local/sign-in", "SignInScreen", true)
    << top("/switch-user", "SignInScreen", true) << top("/local/recovery-code", "RecoveryCodeScreen", true)
    << top("/cash-count", "CashCountScreen") << top("/update-required", "UpdateRequiredScreen")
    << top("/store-deleted", "LinkedStoreDeletedScreen", true)
    << top("/start/connect-pc", "ConnectComputerScreen", true) << top("/no-permission", "NoPermissionScreen")
    << top("/local/forgot", "ForgotPasswordScreen", true)
    << withExtra(top("/error", "ErrorScreen"), "pos::ErrorScreenParam", "Required ErrorScreenParam is not provided!");

  const char* productIdError = "Required productId is not provided!";
  const char* transactionIdError = "Required transaction id is not provided!";
  t << section("/home", "SaleScreen", true) << section("/wholesale", "WholesaleScreen", true)
    << section("/sale-payment", "CheckoutScreen") << section("/barcode-scanner", "CameraScanToCartScreen")
    << section("/product-barcode-scanner", "ProductScanScreen");
  const RouteDef products = section("/products", "ProductsScreen", true);
  const RouteDef detail = withInt(child(products, "product-detail/:id", "ProductDetailScreen"), "id", productIdError);
  t << products << child(products, "product-create", "ProductEditorScreen")
    << withInt(child(products, "product-edit/:id", "ProductEditorScreen"), "id", productIdError) << detail
    << withInt(child(detail, "stock", "StockCardScreen"), "id", productIdError);
  const RouteDef inventory = section("/inventory", "InventoryCountsScreen", true);
  // ":countId" takes any single segment, so a fixed child of /inventory would have to be listed
  // before it to be found.
  t << inventory
    << withInt(child(inventory, ":countId", "InventoryCountScreen"), "countId", "Required countId is not provided!");
  const RouteDef transactions = section("/transactions", "ActivityScreen", true);
  // The parent of the sale return is the list, not the detail:
  // "/transactions/transaction-detail/7/sale-return" stacks the list and then the return, with no
  // detail page between them.
  t << transactions
    << withInt(child(transactions, "transaction-detail/:id", "TransactionDetailScreen"), "id", transactionIdError)
    << withInt(child(transactions, "transaction-detail/:id/sale-return", "SaleReturnScreen"), "id", transactionIdError);
  const RouteDef customers = section("/customers", "CustomersScreen", true);
  t << customers
    << withExtra(child(customers, "customer-account", "CustomerAccountScreen"), "pos::Customer",
                 "Required CustomerEntity is not provided!");
  const RouteDef purchases = section("/purchases", "PurchasesScreen", true);
  t << purchases << child(purchases, "cart", "PurchaseCartScreen", true)
    << withExtra(child(purchases, "purchase-detail", "PurchaseDetailScreen"), "pos::Purchase",
                 "Required PurchaseEntity is not provided!");
  t << section("/suppliers", "SuppliersScreen");
  RouteDef expenses = section("/expenses", "");
  expenses.redirectTo = QStringLiteral("/cash-drawer");
  t << expenses << section("/cash-drawer", "CashDrawerScreen", true) << section("/statistics", "StatisticsScreen");
  const RouteDef account = section("/account", "AccountHubScreen", true);
  const RouteDef storeSettings = child(account, "store-settings", "StoreSettingsScreen");
  RouteDef relink = child(storeSettings, "relink", "ConnectComputerScreen");
  relink.signInTheme = true;
  t << account << child(account, "profile", "AccountStoreScreen") << child(account, "about", "AboutScreen")
    << child(account, "printer-settings", "PrinterSettingsScreen")
    << child(account, "product-file-management", "ProductFileManagementScreen")
    << child(account, "catalog-settings", "CatalogSettingsScreen") << storeSettings
    << child(storeSettings, "sellers", "SellersScreen") << child(storeSettings, "lan-host", "LanHostScreen")
    << child(storeSettings, "device-log", "DeviceLogScreen")
    << child(storeSettings, "pending-actions", "PendingActionsScreen") << relink;
  return t;
}

// Skipping empty parts gives "/" no segments at all, so the root pattern fits only a path without
// segments, and doubled slashes count as one.
QStringList segments(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

// Both sides need the same number of segments, and a placeholder takes exactly one. params is
// written only on a full match, so a failed try leaves the caller's map as it was.
bool matchPattern(const QString& pattern, const QStringList& pathSegs, QMap<QString, QString>* params) {
  const QStringList patSegs = segments(pattern);
  if (patSegs.size() != pathSegs.size()) return false;
  QMap<QString, QString> found;
  for (qsizetype i = 0; i < patSegs.size(); ++i) {
    const QString& p = patSegs.at(i);
    if (p.startsWith(QLatin1Char(':')))
      found.insert(p.mid(1), pathSegs.at(i));
    else if (p != pathSegs.at(i))
      return false;
  }
  if (params) *params = found;
  return true;
}

// The reverse of matching: with id = 12, "/products/product-detail/:id" becomes
// "/products/product-detail/12". A parent's placeholders are always found in the child's params,
// because child() starts the child's pattern with the parent's.
QString fillPattern(const QString& pattern, const QMap<QString, QString>& params) {
  QStringList out;
  for (const QString& seg : segments(pattern)) {
    out << (seg.startsWith(QLatin1Char(':')) ? params.value(seg.mid(1)) : seg);
  }
  return QLatin1Char('/') + out.join(QLatin1Char('/'));
}

}  // namespace

// Filled on the first call and never changed after, so the pointers to its entries that findRoute
// and RouteMatch hand out stay valid while the program runs.
const QVector<RouteDef>& routeTable() {
  static const QVector<RouteDef> table = buildTable();
  return table;
}

// Compares the text of the pattern and matches no paths: one with ":id" is found, the same with
// "12" gives null.
const RouteDef* findRoute(const QString& pattern) {
  for (const RouteDef& r : routeTable()) {
    if (r.pattern == pattern) return &r;
  }
  return nullptr;
}

QString locationPath(const QString& location) {
  QString path = location;
  // The cut comes before the trimming so that a slash in front of a query goes too:
  // "/products/?a=1" becomes "/products". A bare "?a=1" leaves nothing and becomes "/".
  const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) path.truncate(cut);
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path.isEmpty()) path = QStringLiteral("/");
  return path;
}

std::optional<RouteMatch> matchLocation(const QString& location) {
  const QString path = locationPath(location);
  const QStringList pathSegs = segments(path);
  for (const RouteDef& r : routeTable()) {
    QMap<QString, QString> params;
    if (!matchPattern(r.pattern, pathSegs, &params)) continue;
    RouteMatch m;
    m.route = &r;
    m.location = location;
    m.path = path;
    m.pattern = r.pattern;
    m.params = params;
    const qsizetype q = location.indexOf(QLatin1Char('?'));
    // "/products?barcode=1#top" yields the query "barcode=1", without the fragment.
    if (q >= 0) m.query = QUrlQuery(location.mid(q + 1).section(QLatin1Char('#'), 0, 0));
    // Climbs from the matched route to its outermost parent, prepending so that the lists start
    // with the outermost. "/products/product-detail/12/stock" gives "/products",
    // "/products/product-detail/12" and the full path.
    for (const RouteDef* at = &r; at; at = at->parentPattern.isEmpty() ? nullptr : findRoute(at->parentPattern)) {
      m.stackPatterns.prepend(at->pattern);
      m.stackPaths.prepend(fillPattern(at->pattern, params));
    }
    return m;
  }
  return std::nullopt;
}

std::optional<LocalPermission> permissionForLocation(const QString& pattern) {
  static const QVector<QPair<QString, LocalPermission>> map = {
      {QStringLiteral("statistics"), LocalPermission::viewReports},
      {QStringLiteral("sale-return"), LocalPermission::returnSale},
      {QStringLiteral("expenses"), LocalPermission::manageExpenses},
      {QStringLiteral("cash-drawer"), LocalPermission::manageExpenses},
      {QStringLiteral("inventory"), LocalPermission::countInventory},
      {QStringLiteral("purchases"), LocalPermission::managePurchases},
      {QStringLiteral("suppliers"), LocalPermission::managePurchases},
      {QStringLiteral("product-create"), LocalPermission::manageProducts},
      {QStringLiteral("product-edit"), LocalPermission::manageProducts},
      {QStringLiteral("catalog-settings"), LocalPermission::manageProducts},
      {QStringLiteral("product-file-management"), LocalPermission::manageProducts},
  };
  const QStringList segs = segments(pattern);
  // Whole segments are compared, so "product-create" needs a permission while "products" does not.
  // The first hit in map order wins, wherever the segment stands in the pattern. With no hit the
  // answer is none, and routeGuard then asks for no permission.
  for (const auto& [word, permission] : map) {
    if (segs.contains(word)) return permission;
  }
  return std::nullopt;
}

}  // namespace pos
