#pragma once
// The customer objects of the running program, made once in the app scope:
// the two repositories over the store database and the cloud, the after-sale
// update that sales call, and the two app-wide state holders.
//
// Sales after a sale or a return that names a customer (inside their own
// database transaction is fine):
//   customerServices(scope).afterSale->updateCustomerBalanceAfterSale(
//       ownerId, customerId, notes, paid, "cash"|"bank"|"debt", total, transactionId);

#include <memory>

#include "customers/customer_account_notifier.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_notifier.h"
#include "customers/screens/customer_screen_env.h"

namespace pos {

class AppComposition;
class AppScope;

struct CustomerServices {
  std::unique_ptr<CustomerRepositoryImpl> customers;
  std::unique_ptr<CustomerAccountRepositoryImpl> accounts;
  std::unique_ptr<UpdateCustomerBalanceAfterSale> afterSale;
  std::unique_ptr<CustomersNotifier> customersNotifier;
  std::unique_ptr<CustomerAccountNotifier> accountNotifier;
};

CustomerServices& customerServices(AppScope& scope);
// The screen environment over the app scope and its router.
CustomerScreenEnv customerScreenEnv(AppScope& scope);
// Registers "/customers" and "/customers/customer-account" with the router.
void registerCustomerScreens(AppComposition& composition);

}  // namespace pos
