#include "suppliers/wiring/suppliers_wiring.h"

#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_list_notifier.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/db/app_database.h"
#include "sales/document_number_service.h"
#include "shell/scope/app_scope.h"
#include "shell/startup/startup_gate.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_detail.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_repository.h"
#include "suppliers/suppliers_notifier.h"
#include "suppliers/wiring/purchase_activity_link.h"
#include "users/log_contexts.h"
#include "users/wiring/users_wiring.h"

namespace pos {

SuppliersServices::SuppliersServices() = default;
SuppliersServices::~SuppliersServices() = default;

SuppliersServices& suppliersServices(AppScope& scope) {
  auto services = scope.provide<SuppliersServices>([](AppScope& s) {
    auto made = std::make_shared<SuppliersServices>();
    AppScope* sp = &s;
    const CloudGate gate = cloudGate(s);
    made->purchases = std::make_shared<PurchaseRepositoryImpl>(
        gate, std::make_shared<PurchaseLocalDataSource>(s.database(), [] { return currentActorStamp(); }));
    made->suppliers = std::make_shared<SupplierRepositoryImpl>(gate, std::make_shared<SupplierLocalDataSource>(s.database()));
    made->numbers = std::make_shared<PurchaseNumbers>(
        made->purchases, DeviceCodeSource::fromSession(s.preferencesPtr(), usersServices(s).sessionStore));
    made->supplierList =
        std::make_unique<SuppliersNotifier>(made->suppliers, made->purchases, [sp] { return currentUserId(*sp); });
    made->cart = std::make_unique<PurchaseCartNotifier>(made->purchases, made->numbers);

    CatalogServices& catalog = catalogServices(s);
    std::shared_ptr<ProductRepositoryImpl> products = catalog.products;
    PurchaseDetailServices detail;
    detail.purchases = made->purchases;
    detail.numbers = made->numbers;
    detail.getProduct = [products](qint64 id) { return products->getById(id); };
    detail.updateProduct = [products](const Product& p) { return products->updateProduct(p); };
    ProductListNotifier* productList = catalog.productList.get();
    detail.productsChanged = [productList, sp] {
      if (productList) productList->refresh();
      if (sp->exists<CatalogServices>() && catalogServices(*sp).refreshProductDependents)
        catalogServices(*sp).refreshProductDependents();
    };
    made->detail = std::make_unique<PurchaseDetailNotifier>(detail);

    std::shared_ptr<PurchaseRepositoryImpl> purchases = made->purchases;
    made->supplierProducts = [purchases, products](const QString& ownerId, const QString& supplierName,
                                                   std::function<void(QList<Product>)> reply) {
      QList<Product> out;
      const auto rows = purchases->getPurchasesByUser(ownerId);
      if (rows.isSuccess()) {
        for (qint64 id : supplierProductIds(rows.data(), supplierName)) {
          const auto p = products->getById(id);
          if (p.isSuccess() && p.data()) out.append(*p.data());
        }
      }
      reply(out);
    };

    s.provide<PurchaseActivityLink>([purchases](AppScope&) {
      auto link = std::make_shared<PurchaseActivityLink>();
      link->load = [purchases](const QString& ownerId) { return purchases->getPurchasesByUser(ownerId); };
      return link;
    });

    SuppliersNotifier* list = made->supplierList.get();
    s.registerReloadable(QStringLiteral("supplierList"), list, [list, sp] {
      if (currentUserId(*sp)) list->reload();
    });
    PurchaseCartNotifier* cart = made->cart.get();
    cart->setStoreAccount(currentUserId(s));
    QObject::connect(&s.session(), &SessionHolder::changed, cart, [cart](const SessionState& state) {
      cart->setStoreAccount(state.user ? std::optional<QString>(state.user->id) : std::nullopt);
    });
    return made;
  });
  return *services;
}

void installSuppliersWiring() {
  registerAppWideHolder(QStringLiteral("suppliers"), [](AppScope& scope) -> QObject* {
    (void)suppliersServices(scope);
    return nullptr;
  });
}

}  // namespace pos
