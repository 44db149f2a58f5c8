/*
 * Wires the customer part into the app scope and the router. customerServices() builds the
 * repositories first, then the after-sale update and the notifiers that work on them, and
 * registers both notifiers for reloading. customerScreenEnv() wraps those notifiers, the
 * permission check and the navigation for the screens, and the registered routes build their
 * screens from it. The lambdas keep plain pointers into the scope, so the scope has to outlive the
 * services and the screens.
 */
#include "customers/screens/customer_scope.h"

#include "cloud/wiring/cloud_wiring.h"
#include "customers/screens/customer_account_screen.h"
#include "customers/screens/customer_view_parts.h"
#include "customers/screens/customers_screen.h"
#include "data/db/app_database.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/network/network_monitor.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"
#include "users/log_contexts.h"
#include "users/permissions.h"

namespace pos {

// The reference outlives the local shared_ptr because the scope holds the object too, so it must
// not be kept beyond the scope's life.
CustomerServices& customerServices(AppScope& scope) {
  auto services = scope.provide<CustomerServices>([](AppScope& s) {
    auto made = std::make_shared<CustomerServices>();
    AppScope* sp = &s;
    const CloudGate gate = cloudGate(s);
    made->customers = std::make_unique<CustomerRepositoryImpl>(s.database(), gate);
    // The actor stamp is passed as a function, so it is read from the database when the repository
    // asks for it and not fixed at creation.
    made->accounts = std::make_unique<CustomerAccountRepositoryImpl>(
        s.database(), gate, [db = &s.database()] { return currentActorStamp(*db); });
    // Needs accounts to exist already. CustomerServices destroys its members in reverse order, so
    // the notifiers and this update go before the repositories they use.
    made->afterSale = std::make_unique<UpdateCustomerBalanceAfterSale>(*made->accounts);
    CustomerSession session;
    // Looks at the session on each call, so a change of user is seen without building the services
    // again.
    session.storeAccountId = [sp]() -> std::optional<QString> {
      const auto& user = sp->session().state().user;
      if (!user) return std::nullopt;
      return user->id;
    };
    session.hasPermission = [sp](LocalPermission p) { return sp->session().state().hasPermission(p); };
    made->customersNotifier = std::make_unique<CustomersNotifier>(*made->customers, *made->accounts, session);
    made->customersNotifier->setReads(s.readWorker());
    made->accountNotifier = std::make_unique<CustomerAccountNotifier>(*made->accounts, session);
    // A plain pointer: accountNotifier is declared after customersNotifier, so it is destroyed
    // first and the pointer doesn't dangle.
    made->accountNotifier->setCustomersNotifier(made->customersNotifier.get());
    made->accountNotifier->setReads(s.readWorker());
    CustomersNotifier* list = made->customersNotifier.get();
    CustomerAccountNotifier* account = made->accountNotifier.get();
    s.registerReloadable(QStringLiteral("customerList"), list, [list] { list->refresh(); });
    s.registerReloadable(QStringLiteral("customerAccount"), account, [account] { account->reload(); });
    return made;
  });
  return *services;
}

CustomerScreenEnv customerScreenEnv(AppScope& scope) {
  CustomerServices& services = customerServices(scope);
  CustomerScreenEnv env;
  env.customers = services.customersNotifier.get();
  env.account = services.accountNotifier.get();
  AppScope* sp = &scope;
  env.requirePermission = [sp](LocalPermission p) {
    return requirePermission(sp->session().state(), p, [](const QString& key) { showErrorSnackBar(translate(key)); });
  };
  env.openAccountPage = [sp](const Customer& c) {
    // Without a router this does nothing. The customer travels as the route's extra value and is
    // read back by the route registered below.
    if (sp->hasRouter()) sp->router().push(QStringLiteral("/customers/customer-account"), QVariant::fromValue(c));
  };
  env.closeAccountPage = [sp] {
    if (sp->hasRouter()) sp->router().pop();
  };
  return env;
}

void registerCustomerScreens(AppComposition& composition) {
  ScreenRegistry& registry = composition.screens();
  registry.registerScreen(QStringLiteral("/customers"), [](const RouteContext& ctx) -> QWidget* {
    return new CustomersScreen(customerScreenEnv(*ctx.scope), ctx.parent);
  });
  registry.registerScreen(QStringLiteral("/customers/customer-account"), [](const RouteContext& ctx) -> QWidget* {
    // The account page can't be built without its customer, so opening the path with no Customer
    // as the extra value throws.
    if (!ctx.extra.canConvert<Customer>())
      throw MessageException(QStringLiteral("Required CustomerEntity is not provided!"));
    return new CustomerAccountScreen(customerScreenEnv(*ctx.scope), ctx.extra.value<Customer>(), false, ctx.parent);
  });
}

}  // namespace pos
