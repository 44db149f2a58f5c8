/*
 * Maps route paths to capture-free factories, so registering builds no page and touches no scope.
 * Each factory calls tillEnv on the context's scope, which must not be null; the env is new each
 * time, but its carts, invoices and history are the scope's shared ones.
 */
#include "sales/screens/sales_routes.h"

#include "sales/screens/activity_screen.h"
#include "sales/screens/camera_scan_to_cart_screen.h"
#include "sales/screens/checkout_screen.h"
#include "sales/screens/sale_return_screen.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/wholesale_screen.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"

namespace pos {

void registerSalesScreens(AppComposition& composition) {
  ScreenRegistry& r = composition.screens();
  // The atSaleRoute check in tillEnv compares the router's location with this exact path, so both
  // must change together or it stays false.
  r.registerScreen(QStringLiteral("/home"),
                   [](const RouteContext& ctx) { return new SaleScreen(tillEnv(*ctx.scope), ctx.parent); });
  r.registerScreen(QStringLiteral("/sale-payment"),
                   [](const RouteContext& ctx) { return new CheckoutScreen(tillEnv(*ctx.scope), ctx.parent); });
  r.registerScreen(QStringLiteral("/barcode-scanner"),
                   [](const RouteContext& ctx) { return new CameraScanToCartScreen(tillEnv(*ctx.scope), ctx.parent); });
  r.registerScreen(QStringLiteral("/wholesale"),
                   [](const RouteContext& ctx) { return new WholesaleScreen(tillEnv(*ctx.scope), ctx.parent); });
  r.registerScreen(QStringLiteral("/transactions"),
                   [](const RouteContext& ctx) { return new ActivityScreen(tillEnv(*ctx.scope), ctx.parent); });
  // The sale's id comes from the path: in "/transactions/transaction-detail/42/sale-return" the
  // :id segment is 42.
  r.registerScreen(QStringLiteral("/transactions/transaction-detail/:id/sale-return"), [](const RouteContext& ctx) {
    return new SaleReturnScreen(tillEnv(*ctx.scope), ctx.intParam(), ctx.parent);
  });
}

}  // namespace pos
