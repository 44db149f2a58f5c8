#pragma once
// Connects inventory counts to the running application: the count
// repository and the stock movement reads live in the root scope, the
// "/inventory", "/inventory/:countId" and stock card pages are registered,
// and the product detail gets its count action and stock card section.
// UI thread only.

#include <memory>

#include "inventory/screens/inventory_screen_env.h"

namespace pos {

class AppComposition;
class AppScope;

struct InventoryServices {
  std::shared_ptr<InventoryRepositoryImpl> repository;
  std::shared_ptr<StockMovementLocalDataSource> movements;
};

InventoryServices& inventoryServices(AppScope& scope);
// The env of the running program over the scope's objects, the router,
// the message bar, the catalog and the printer.
InventoryScreenEnv inventoryScreenEnv(AppScope& scope);

// Registers the pages and the product detail hooks; call once at start.
void installInventoryWiring(AppComposition& composition);

}  // namespace pos
