#pragma once
// The suppliers and purchases services of the app scope: the repositories
// over the scope's one offline queue, the supplier list (reloaded as
// "supplierList" after remote changes), the purchase cart (emptied when
// another store is opened) and the purchase detail holder. Made on first
// read, or with the application once installSuppliersWiring ran.

#include <QList>
#include <functional>
#include <memory>

#include "data/entities/product.h"

namespace pos {

class AppComposition;
class AppScope;
class PurchaseCartNotifier;
class PurchaseDetailNotifier;
class PurchaseNumbers;
class PurchaseRepositoryImpl;
class SupplierRepositoryImpl;
class SuppliersNotifier;

struct SuppliersServices {
  std::shared_ptr<PurchaseRepositoryImpl> purchases;
  std::shared_ptr<SupplierRepositoryImpl> suppliers;
  std::shared_ptr<PurchaseNumbers> numbers;
  std::unique_ptr<SuppliersNotifier> supplierList;
  std::unique_ptr<PurchaseCartNotifier> cart;
  std::unique_ptr<PurchaseDetailNotifier> detail;
  // The product picker's purchase mode: the products most bought from a
  // supplier (the first kSupplierProductsShown), newest rows of the catalog;
  // read on the read worker, the answer comes later.
  static constexpr int kSupplierProductsShown = 80;
  std::function<void(const QString& ownerId, const QString& supplierName, std::function<void(QList<Product>)> reply)>
      supplierProducts;

  SuppliersServices();
  ~SuppliersServices();
};

SuppliersServices& suppliersServices(AppScope& scope);

// Makes the services with the application, so the history finds the
// purchases and the cart follows the session from the start, and registers
// the supplier and purchase pages.
void installSuppliersWiring(AppComposition& composition);

struct PurchaseScreenEnv;
// The screens' env of the running program over the scope's objects.
PurchaseScreenEnv purchaseScreenEnv(AppScope& scope);
// "/suppliers", "/purchases", "/purchases/cart", "/purchases/purchase-detail",
// the history's purchase rows and the product detail's "buy" button.
void registerSuppliersScreens(AppComposition& composition);

}  // namespace pos
