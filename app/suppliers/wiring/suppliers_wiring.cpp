#include "suppliers/wiring/suppliers_wiring.h"

#include <QDesktopServices>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/product_units.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/category_dialogs.h"
#include "catalog/screens/price_guard_dialog.h"
#include "catalog/screens/product_detail_screen.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/wiring/product_images_wiring.h"
#include "cloud/wiring/cloud_wiring.h"
#include "customers/screens/customer_view_parts.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/platform/threads.h"
#include "documents/document_build_service.h"
#include "documents/document_files.h"
#include "documents/document_local_data_source.h"
#include "documents/screens/document_images.h"
#include "documents/screens/document_print.h"
#include "printing/receipt_view_data.h"
#include "printing/screens/printing_scope.h"
#include "printing/screens/receipt_image_share.h"
#include "sales/document_number_service.h"
#include "sales/screens/activity_screen.h"
#include "sales/screens/till_env.h"
#include "sales/screens/till_printing.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_detail.h"
#include "suppliers/purchase_notes.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/screens/purchase_cart_screen.h"
#include "suppliers/screens/purchase_detail_screen.h"
#include "suppliers/screens/purchase_screen_env.h"
#include "suppliers/screens/purchases_screen.h"
#include "suppliers/screens/supplier_screens.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_ledger.h"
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
        gate, std::make_shared<PurchaseLocalDataSource>(s.database(),
                                                        [db = &s.database()] { return currentActorStamp(*db); }));
    made->suppliers =
        std::make_shared<SupplierRepositoryImpl>(gate, std::make_shared<SupplierLocalDataSource>(s.database()));
    made->numbers = std::make_shared<PurchaseNumbers>(
        made->purchases, DeviceCodeSource::fromSession(s.preferencesPtr(), usersServices(s).sessionStore,
                                                       [sp] { return cloudServices(*sp).store; }));
    made->supplierList =
        std::make_unique<SuppliersNotifier>(made->suppliers, made->purchases, [sp] { return currentUserId(*sp); });
    made->supplierList->setReads(s.readWorker());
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
    // A year of purchases is weighed on the read worker, not while the
    // window waits (a row picked in the list, a change from another device).
    detail.factsLater = [sp, purchases = made->purchases](QObject* receiver, const Purchase& given,
                                                          std::function<void(Result<PurchaseDetailFacts>)> reply) {
      // Online in cloud mode without the live mirror, the cloud's rows are
      // merged later and the detail is told to load again.
      purchases->startCloudMerge(given.createdById);
      sp->readWorker()->run(
          receiver, QStringLiteral("purchaseDetail"),
          [given](ReadContext& context) {
            return purchaseDetailFacts(given,
                                       PurchaseLocalDataSource::accountRowsOrThrow(context.db(), given.createdById));
          },
          std::move(reply));
    };
    made->detail = std::make_unique<PurchaseDetailNotifier>(detail);

    std::shared_ptr<PurchaseRepositoryImpl> purchases = made->purchases;
    // A supplier's purchases are a year's rows: read on the read worker, the
    // local rows only. A newer question drops the answer of an older one. A
    // year of buying touches most of the catalog: the picker gets the most
    // bought only (a tile per product of 10 000 held the window for minutes).
    made->supplierProducts = [sp](const QString& ownerId, const QString& supplierName,
                                  std::function<void(QList<Product>)> reply) {
      sp->readWorker()->run(
          nullptr, QStringLiteral("supplierProducts"),
          [ownerId, supplierName](ReadContext& context) {
            const QList<qint64> ids =
                supplierProductIds(SupplierLedgerSource::purchasesOfOrThrow(context.db(), ownerId, supplierName),
                                   supplierName)
                    .mid(0, SuppliersServices::kSupplierProductsShown);
            ProductLocalDataSource local(context.db());
            QList<Product> out;
            out.reserve(ids.size());
            for (qint64 id : ids) {
              if (context.isCancelled()) break;
              if (const auto p = local.getById(id)) out.append(Product::fromModel(*p));
            }
            return out;
          },
          [reply](Result<QList<Product>> read) {
            if (read.isFailure()) logError(QStringLiteral("supplierProducts: ") + read.error().toString());
            reply(read.isSuccess() ? read.data() : QList<Product>());
          });
    };

    s.provide<PurchaseActivityLink>([purchases](AppScope& scope) {
      auto link = std::make_shared<PurchaseActivityLink>();
      link->load = [purchases](const QString& ownerId, const std::optional<QString>& search) {
        return activityPurchaseRows(purchases->getPurchasesByUser(ownerId), search);
      };
      AppScope* sp = &scope;
      // The history reads only the pages it shows: a year's purchases held
      // as entries took the window a third of a second at each refresh.
      // Online in cloud mode without the live mirror, the cloud's rows are
      // merged later and `watch` tells the history.
      link->loadPageLater = [sp, purchases](QObject* receiver, const QString& ownerId,
                                            const std::optional<QString>& search,
                                            const ActivityPurchasePageQuery& page,
                                            std::function<void(Result<ActivityPurchasePage>)> reply) {
        if (page.offset == 0) purchases->startCloudMerge(ownerId);
        sp->readWorker()->run(
            receiver, QStringLiteral("historyPurchases"),
            [ownerId, search, page](ReadContext& context) {
              return activityPurchasePageOrThrow(context.db(), ownerId, search, page, &context);
            },
            std::move(reply));
      };
      link->watch = [purchases](QObject* receiver, std::function<void()> onChanged) {
        purchases->cloudRefresh().listen(receiver, std::move(onChanged));
      };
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

namespace {

// The A4 document's inputs: the store read again, today's product details and
// pictures; `ready` runs once the web pictures arrived or their time ran out.
void preparePurchaseA4(AppScope& scope, const Purchase& purchase, std::function<void(PurchaseA4Input)> ready) {
  auto data = std::make_shared<DatabaseDocumentDataSource>(scope.database());
  auto service = std::make_shared<DocumentBuildService>(scope.preferences(), data, scope.session().state().user,
                                                        productImageLoader(productImageStore(scope)));
  PurchaseA4Input in;
  in.purchase = purchase;
  // The store profile read again, so an edit made since sign-in shows.
  const DocumentStoreInfo store = service->loadStoreInfo();
  in.store = PurchaseNoteStore{store.name, store.address.value_or(QString()), store.phone.value_or(QString()),
                               store.mobile.value_or(QString())};
  in.logo = store.logo.value_or(QByteArray());
  in.documentStore = store;
  const auto owner = currentUserId(scope);
  if (const auto supplier =
          findPurchaseSupplier(*suppliersServices(scope).suppliers, owner.value_or(QString()), purchase.supplierName)) {
    in.supplierAddress = supplier->address;
    in.supplierPhone = supplier->phone;
  }
  QHash<qint64, QString> refs;
  for (const PurchaseLine& l : purchase.lines) {
    if (in.productInfo.contains(l.productId)) continue;
    const auto product = data->product(l.productId);
    if (product.isFailure() || !product.data()) continue;
    const Product& p = *product.data();
    in.productInfo.insert(l.productId, ProductPackInfo{p.description, p.retailUnit, p.wholesaleUnit, p.imageUrl});
    if (!p.imageUrl.trimmed().isEmpty()) refs.insert(l.productId, p.imageUrl.trimmed());
  }
  if (!scope.preferences().getBool(QStringLiteral("receipt_show_images")).value_or(true)) refs.clear();
  // Web pictures are downloaded first, in the background.
  service->images().prefetch(refs.values(), kDocumentImagesTimeoutMs,
                             [service, refs, in = std::move(in), ready = std::move(ready)]() mutable {
                               for (auto it = refs.constBegin(); it != refs.constEnd(); ++it)
                                 if (auto image = service->images().load(it.value()))
                                   in.productImages.insert(it.key(), *image);
                               ready(std::move(in));
                             });
}

}  // namespace

PurchaseScreenEnv purchaseScreenEnv(AppScope& scope) {
  AppScope* sp = &scope;
  QPointer<AppScope> guard(sp);
  PurchaseScreenEnv env;
  env.services = &suppliersServices(scope);
  env.catalog = catalogScreenEnv(scope);
  env.ownerId = [sp] { return currentUserId(*sp); };
  env.isOwner = [sp] { return sp->session().state().isOwner(); };
  env.go = [guard](const QString& location) {
    if (guard && guard->hasRouter()) guard->router().go(location);
  };
  env.push = [guard](const QString& location, const QVariant& extra) {
    if (guard && guard->hasRouter()) guard->router().push(location, extra);
  };
  env.pop = [guard] {
    if (guard && guard->hasRouter() && guard->router().canPop()) guard->router().pop();
  };
  env.info = [](const QString& text) { showInfoSnackBar(text); };
  env.error = [](const QString& text) { showErrorSnackBar(text); };
  env.errorDialog = [](const QString& text) { showErrorDialog(text); };
  env.openDialog = [](QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  };
  env.priceGuard = [sp](const QList<PriceIssue>& issues, std::function<void(bool)> answer) {
    askPriceGuard(feedbackRoot(), issues, sp->session().state().isOwner(), std::move(answer));
  };
  // Supplier and purchase saves are short local writes; their cloud sends follow off the UI thread.
  env.withProgress = [](const std::function<void()>& work) { work(); };
  env.askBarcode = [](std::function<void(std::optional<QString>)> answer) {
    askBarcodeScan(feedbackRoot(), std::move(answer));
  };
  env.refreshStockViews = [guard] {
    if (guard) pos::refreshStockViews(*guard);
  };
  env.loadAllPurchases = [sp](QObject* receiver, const QString& ownerId, PurchaseListIndex previous,
                              std::function<void(Result<PurchaseListIndex>)> done) {
    std::shared_ptr<ReadWorker> reads = sp->readWorker();
    auto held = std::make_shared<PurchaseListIndex>(std::move(previous));
    reads->run(
        receiver, QStringLiteral("purchasesList"),
        [ownerId, held](ReadContext& context) {
          // A year's rows take longer than a frame to prepare for the search
          // and to free: neither happens on the UI thread. The new list is
          // read first and the previous one let go on a pool thread after,
          // so the read waits for neither the free nor its allocator locks.
          PurchaseListIndex index;
          index.reset(PurchaseLocalDataSource::listPurchasesOrThrow(context.db(), ownerId), PurchaseListTotals{});
          workPool().start([held] { *held = PurchaseListIndex(); });
          return index;
        },
        [done](Result<PurchaseListIndex> index) { done(std::move(index)); });
  };
  env.loadFirstPage = [sp](QObject* receiver, const QString& ownerId, int limit,
                           std::function<void(Result<PurchaseFirstPage>)> done) {
    // The page, its search texts and its row texts take longer than a frame
    // at a year: the window shows the answer as it comes.
    sp->readWorker()->run(
        receiver, QStringLiteral("purchasesFirstPage"),
        [ownerId, limit](ReadContext& context) {
          QList<Purchase> rows;
          for (PurchaseModel& m : PurchaseLocalDataSource::listPageOrThrow(context.db(), ownerId, limit, 0))
            rows << Purchase::fromModel(std::move(m));
          PurchaseFirstPage page;
          page.rows.reserve(rows.size());
          for (const Purchase& p : std::as_const(rows)) page.rows << purchaseRowDataOf(p);
          page.index.reset(std::move(rows), PurchaseListTotals{});
          return page;
        },
        std::move(done));
  };
  env.loadListTotals = [sp](QObject* receiver, const QString& ownerId, const QDate& today,
                            std::function<void(Result<PurchaseListTotals>)> done) {
    // Every purchase of the history is summed: not while the window waits.
    sp->readWorker()->run(
        receiver, QStringLiteral("purchasesTotals"),
        [ownerId, today](ReadContext& context) {
          return PurchaseLocalDataSource::listTotalsOrThrow(context.db(), ownerId, today);
        },
        std::move(done));
  };
  env.watchData = [sp](QObject* receiver, std::function<void()> onChange) {
    QObject::connect(sp, &AppScope::dataRevisionChanged, receiver, [onChange] { onChange(); });
    // Cloud rows merged after the local ones were shown.
    suppliersServices(*sp).purchases->cloudRefresh().listen(receiver, onChange);
  };
  env.storeName = [sp] { return receiptStoreInfoOf(sp->session().state().user).name; };
  env.storeLogo = [sp] { return receiptStoreInfoOf(sp->session().state().user).logo; };
  env.printThermal = [sp](const Purchase& purchase, std::function<void(std::optional<QString>)> done) {
    const ReceiptStoreInfo info = receiptStoreInfoOf(sp->session().state().user);
    printPurchaseThermalNote(*printingServices(*sp).printer, purchase,
                             PurchaseNoteStore{info.name, info.address, info.phone, {}}, std::move(done));
  };
  env.printA4 = [sp](const Purchase& purchase) -> Result<Unit> {
    QPointer<AppScope> scope(sp);
    preparePurchaseA4(*sp, purchase, [scope, purchase](PurchaseA4Input in) {
      if (!scope) return;
      const auto pdf = buildPurchaseA4For(*printingServices(*scope).printer, std::move(in));
      if (pdf.isFailure()) {
        showErrorSnackBar(failureSentence(pdf.error(), "printFailed", QStringLiteral("purchase A4")));
        return;
      }
      // The print dialog opens without a loop of its own; printing follows its answer.
      auto qprinter = std::make_shared<QPrinter>(QPrinter::HighResolution);
      qprinter->setDocName(purchaseA4JobName(purchase));
      qprinter->setPageSize(QPageSize(QPageSize::A4));
      auto* dialog = new QPrintDialog(qprinter.get(), feedbackRoot());
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      QObject::connect(dialog, &QDialog::accepted, dialog, [qprinter, bytes = pdf.data()] {
        const auto printed = printDocumentPdf(*qprinter, bytes);
        if (printed.isFailure())
          showErrorSnackBar(failureSentence(printed.error(), "printFailed", QStringLiteral("purchase print")));
      });
      dialog->open();
    });
    return Success();
  };
  env.shareImage = [](QWidget& view, const QString& name, const QString& title, const QString& text) -> Result<Unit> {
    const auto r = shareReceiptImage(view, name, title, text);
    if (r.isFailure()) return Failure(r.error());
    return Success();
  };
  env.shareText = [](const QString& subject, const QString& title, const QString& text) {
    return shareCustomerText(subject, title, text);
  };
  env.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return env;
}

namespace {

// One row by its key; one of another store account is as absent as a missing one.
std::optional<Purchase> purchaseById(AppScope& scope, qint64 id) {
  const auto owner = currentUserId(scope);
  if (!owner) return std::nullopt;
  const auto row = suppliersServices(scope).purchases->local().getById(id);
  if (row.isFailure() || !row.data() || row.data()->createdById != *owner) return std::nullopt;
  return Purchase::fromModel(*row.data());
}

}  // namespace

void registerSuppliersScreens(AppComposition& composition) {
  ScreenRegistry& r = composition.screens();
  r.registerScreen(QStringLiteral("/suppliers"),
                   [](const RouteContext& ctx) { return new SuppliersScreen(purchaseScreenEnv(*ctx.scope), ctx.parent); });
  r.registerScreen(QStringLiteral("/purchases"),
                   [](const RouteContext& ctx) { return new PurchasesScreen(purchaseScreenEnv(*ctx.scope), ctx.parent); });
  r.registerScreen(QStringLiteral("/purchases/cart"), [](const RouteContext& ctx) {
    PurchaseScreenEnv env = purchaseScreenEnv(*ctx.scope);
    // A scan's read waits on the disk of a large store off the UI thread, as at the till.
    env.codeLookups = &tillServices(*ctx.scope).sales;
    return new PurchaseCartScreen(env);
  });
  r.registerScreen(QStringLiteral("/purchases/purchase-detail"), [](const RouteContext& ctx) {
    return new PurchaseDetailScreen(purchaseScreenEnv(*ctx.scope), ctx.extra.value<Purchase>());
  });
  // The history's purchase rows: the detail page, or the pane when wide.
  const ScreenFactory history = r.factory(QStringLiteral("/transactions"));
  if (history) {
    r.registerScreen(QStringLiteral("/transactions"), [history](const RouteContext& ctx) -> QWidget* {
      QWidget* page = history(ctx);
      auto* screen = qobject_cast<ActivityScreen*>(page);
      if (!screen || !ctx.scope) return page;
      AppScope* sp = ctx.scope;
      ActivityPurchaseHooks hooks;
      hooks.open = [sp](qint64 id) {
        const auto p = purchaseById(*sp, id);
        if (!p) {
          showErrorSnackBar(translate(QStringLiteral("failed")));
          return;
        }
        if (isPaymentRow(*p)) {
          if (sp->hasRouter()) sp->router().go(QStringLiteral("/suppliers"));
          return;
        }
        if (sp->hasRouter()) sp->router().push(QStringLiteral("/purchases/purchase-detail"), QVariant::fromValue(*p));
      };
      hooks.pane = [sp](qint64 id, QWidget* parent) -> QWidget* {
        const auto p = purchaseById(*sp, id);
        if (!p || isPaymentRow(*p)) return nullptr;
        return purchasePaneFor(purchaseScreenEnv(*sp), *p, parent);
      };
      screen->setPurchaseHooks(std::move(hooks));
      return page;
    });
  }
}

void installSuppliersWiring(AppComposition& composition) {
  registerSuppliersScreens(composition);
  composition.addAppWideHolder(QStringLiteral("suppliers"), [](AppScope& scope) -> QObject* {
    (void)suppliersServices(scope);
    // The product detail's "buy": one pack of the product into this scope's purchase cart.
    AppScope* sp = &scope;
    productDetailHooks(scope).addToPurchaseCart = [sp](const Product& product, qint64 quantity) {
      suppliersServices(*sp).cart->addProduct(product, quantity);
    };
    return nullptr;
  });
}

}  // namespace pos
