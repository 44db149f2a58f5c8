/*
 * Builds the catalog's long-lived objects for an app scope and gives its screens a struct of
 * pointers and callbacks through which they reach them and the shell. catalogServices wires the
 * repositories to the database and the offline queue's gate, then the list notifiers to those
 * repositories. catalogScreenEnv builds on that result and wraps the router, message bars and
 * dialogs as functions, and registerCatalogScreens has every route make a fresh env for its page.
 * Many of the callbacks hold a raw pointer to the scope, so an env must not be used after the
 * scope is gone. Questions return at once and deliver their answer through a callback.
 */
#include "catalog/screens/catalog_scope.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "catalog/category_list_notifier.h"
#include "catalog/category_repository.h"
#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/screens/catalog_settings_screen.h"
#include "catalog/screens/category_dialogs.h"
#include "catalog/screens/price_guard_dialog.h"
#include "catalog/screens/product_detail_screen.h"
#include "catalog/screens/product_editor_screen.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/screens/product_scan_screen.h"
#include "catalog/screens/products_screen.h"
#include "catalog/stock_movement_writer.h"
#include "catalog/wiring/product_images_wiring.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/db/later_indexes.h"
#include "data/db/read_worker.h"
#include "data/platform/preferences_store.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/network/network_monitor.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/theme_access.h"
#include "users/permissions.h"

namespace pos {

// Defined here because the unique_ptr members point to types the header merely forward declares;
// destroying them needs the complete types, which the includes above bring in.
CatalogServices::CatalogServices() = default;
CatalogServices::~CatalogServices() = default;

CatalogServices& catalogServices(AppScope& scope) {
  auto services = scope.provide<CatalogServices>([](AppScope& s) {
    auto made = std::make_shared<CatalogServices>();
    AppScope* sp = &s;
    const auto queue = offlineQueuePtr(s);
    const CloudGate gate = queue->gate();
    // The aliasing constructor points at gate.queue but shares the reference count of the holder
    // from offlineQueuePtr, so the holder lives at least as long as this pointer. When the gate
    // has no queue, the field stays null.
    if (gate.queue) made->queue = std::shared_ptr<QueuedActionRepositoryImpl>(queue, gate.queue);
    made->products =
        std::make_shared<ProductRepositoryImpl>(gate, std::make_shared<ProductLocalDataSource>(s.database()),
                                                std::make_shared<StockMovementLocalDataSource>(s.database()));
    // Those a large catalogue of an older copy lacks are built off the UI
    // thread; the lookups answer the same meanwhile, only slower.
    buildIndexesLater(s.database(), &s, ProductLocalDataSource::indexes());
    // Takes the same gate as the product repository, so both see the same cloud setup.
    made->categories =
        std::make_shared<CategoryRepositoryImpl>(gate, std::make_shared<CategoryLocalDataSource>(s.database()));
    // The lists receive a function instead of an id: the user is looked up when they ask, so a
    // sign-in after this point is seen without rebuilding the services.
    auto owner = [sp] { return currentUserId(*sp); };
    made->categoryList = std::make_unique<CategoryListNotifier>(made->categories, owner);
    made->categoryList->setReads(s.readWorker());
    // The read worker is looked up when the inner lambda runs, while the category list above is
    // handed the worker that exists now.
    made->productList = std::make_unique<ProductListNotifier>(
        productListFetchOf(made->products, [sp] { return sp->readWorker(); }), owner);
    made->gridView = std::make_unique<ProductsGridViewNotifier>(s.preferencesPtr().get());
    // Makes a new camera source per call and passes its ownership to the caller.
    made->barcodeSources = [] { return std::make_unique<CameraBarcodeSource>(); };
    ProductListNotifier* list = made->productList.get();
    CategoryListNotifier* categories = made->categoryList.get();
    s.registerReloadable(QStringLiteral("productList"), list, [list] { list->refresh(); });
    // Products a cloud read brought in show, and open carts take their prices.
    CatalogServices* raw = made.get();
    // raw is a plain pointer because made owns products: a shared pointer held in this callback
    // would keep both alive forever. refreshProductDependents is tested when the callback runs, so
    // it may be set long after the services are made.
    made->products->listenCloud(list, [raw] {
      raw->productList->refresh();
      if (raw->refreshProductDependents) raw->refreshProductDependents();
    });
    s.registerReloadable(QStringLiteral("categoryList"), categories, [categories] { categories->load(); });
    return made;
  });
  // The local shared pointer ends here; the reference stays valid because the scope keeps its own.
  return *services;
}

// None when signed out, so callers must test the result before they store it. The session is read
// once, which makes the check and the id come from the same state.
std::optional<QString> CatalogScreenEnv::ownerId() const {
  const SessionState s = currentSession();
  if (!s.user) return std::nullopt;
  return s.user->id;
}

bool CatalogScreenEnv::requirePermission(LocalPermission p) const {
  // The pos:: prefix is needed: inside the member, the plain name finds the member itself and
  // hides the free function. The check hands back a text key, translated here; an env with an
  // empty error callback loses just the message, not the returned result.
  return pos::requirePermission(currentSession(), p, [this](const QString& key) {
    if (error) error(translate(key));
  });
}

namespace {

// Returns as soon as the dialog is opened; answer later gets the chosen date, or none when the
// dialog is rejected.
void askDate(const QDate& initial, std::function<void(std::optional<QDate>)> answer) {
  auto* d = new QDialog(feedbackRoot());
  auto* v = new QVBoxLayout(d);
  auto* calendar = new QCalendarWidget(d);
  // Limits what can be picked, and set before the selection so that an initial date outside the
  // range is moved to its nearest end: 1999-12-31 opens on 2000-01-01.
  calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 12, 31));
  calendar->setSelectedDate(initial);
  v->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  buttons->button(QDialogButtonBox::Ok)->setText(translate(QStringLiteral("confirm")));
  buttons->button(QDialogButtonBox::Cancel)->setText(translate(QStringLiteral("cancel")));
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  // A double click or Enter on a day counts as pressing OK.
  QObject::connect(calendar, &QCalendarWidget::activated, d, &QDialog::accept);
  v->addWidget(buttons);
  // calendar is a child of d, so this callback has to run before the dialog is deleted. Any result
  // other than Accepted, such as Escape or Cancel, answers none.
  openDialog(d, d, [calendar, answer = std::move(answer)](int result) {
    if (!answer) return;
    answer(result == QDialog::Accepted ? std::optional<QDate>(calendar->selectedDate()) : std::nullopt);
  });
}

// Qt's file dialog, window-modal and without a loop of its own; the chosen
// path, or none when closed.
void askImageFile(std::function<void(std::optional<QString>)> answer) {
  auto* d = new QFileDialog(feedbackRoot(), translate(QStringLiteral("pickImage")),
                            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                            QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.bmp *.gif)"));
  // Limits the choice to a single file that already exists.
  d->setFileMode(QFileDialog::ExistingFile);
  d->setAcceptMode(QFileDialog::AcceptOpen);
  openFileDialog(d, d, std::move(answer));
}

}  // namespace

// Each call fills a new struct, but the objects behind it are the scope's shared ones; the first
// call may therefore build the services. The repositories are held by shared pointer, whereas the
// notifiers are borrowed and remain owned by the services.
CatalogScreenEnv catalogScreenEnv(AppScope& scope) {
  CatalogServices& services = catalogServices(scope);
  CatalogScreenEnv env;
  env.products = services.products;
  env.categories = services.categories;
  env.categoryList = services.categoryList.get();
  env.productList = services.productList.get();
  env.gridView = services.gridView.get();
  env.barcodeSources = services.barcodeSources;
  env.images = &productImageStore(scope);
  env.reads = scope.readWorker();
  AppScope* sp = &scope;
  // Reads the state at each call, so a page that stays open across a sign-out sees the new
  // session.
  env.session = [sp] { return sp->session().state(); };
  // Without a router, this and push do nothing.
  env.go = [sp](const QString& location) {
    if (sp->hasRouter()) sp->router().go(location);
  };
  env.push = [sp](const QString& location) {
    if (sp->hasRouter()) sp->router().push(location);
  };
  // Falls back to the product list when there is no page beneath, for instance when the page was
  // reached with go; the result is then dropped, as nobody waits for it.
  env.close = [sp](const QVariant& result) {
    if (!sp->hasRouter()) return;
    if (sp->router().canPop())
      sp->router().pop(result);
    else
      sp->router().go(QStringLiteral("/products"));
  };
  env.info = [](const QString& text) { showInfoSnackBar(text); };
  env.error = [](const QString& text) { showErrorSnackBar(text); };
  env.errorDialog = [](const QString& text) { showErrorDialog(text); };
  env.confirm = [](const ConfirmRequest& request, std::function<void(bool)> answer) {
    AppDialogOptions o;
    o.title = request.title;
    o.message = request.message;
    o.firstLabel = request.cancelLabel;
    o.firstAction = [](AppDialog* d) { d->closeWith(false); };
    o.secondLabel = request.confirmLabel;
    o.secondAction = [](AppDialog* d) { d->closeWith(true); };
    if (request.destructive) {
      o.secondBackground = fixedColors::destructive;
      o.secondForeground = Qt::white;
      // Copies the background set above, so it must come after that assignment.
      o.secondBorder = o.secondBackground;
    }
    AppDialog* dialog = openAppDialog(o);
    // Connecting after the opening works because openAppDialog returns while the dialog is still
    // open; one that ran its own loop would have finished before this connection. An unset
    // QVariant converts to false, so a dialog closed with no value counts as a no.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)] {
      if (answer) answer(dialog->value().toBool());
    });
  };
  env.askNewCategory = [](std::function<void(std::optional<NewCategoryInput>)> answer) {
    askAddCategory(feedbackRoot(), std::move(answer));
  };
  env.askBarcode = [](std::function<void(std::optional<QString>)> answer) {
    askBarcodeScan(feedbackRoot(), std::move(answer));
  };
  // Whether the user is the owner is decided when the question is asked, not when the env is made.
  env.priceGuard = [sp](const QList<PriceIssue>& issues, std::function<void(bool)> answer) {
    askPriceGuard(feedbackRoot(), issues, sp->session().state().isOwner(), std::move(answer));
  };
  CatalogServices* svc = &services;
  // With no port filled, env.printLabels stays empty and screens can test it to see whether
  // printing is offered. The port is copied at this moment; one set later reaches just the envs
  // made after it.
  if (auto print = scope.composition().options<CatalogPorts>().printLabels) {
    env.printLabels = [sp, print](const QString& barcode, const QString& barcode2, const QString& name, qint64 price,
                                  qint64 stock) {
      // The braces fill ProductLabelRequest by position. Neighbouring fields share a type, so
      // swapping barcode with barcode2, or price with stock, would still compile.
      print(*sp, {barcode, barcode2, name, price, stock});
    };
  }
  env.pickImage = [](std::function<void(std::optional<QString>)> answer) { askImageFile(std::move(answer)); };
  env.pickDate = [](const QDate& initial, std::function<void(std::optional<QDate>)> answer) {
    askDate(initial, std::move(answer));
  };
  // Product saves are short local writes; their cloud sends follow off the UI thread.
  env.withProgress = [](const std::function<void()>& work) { work(); };
  // Looks the function up in the services at each call instead of copying it, since it may be set
  // after this env was made.
  env.refreshProductDependents = [svc] {
    if (svc->refreshProductDependents) svc->refreshProductDependents();
  };
  return env;
}

// Stores factories and builds nothing yet: the services come into being when a page is first
// opened or something else asks for them.
void registerCatalogScreens(AppComposition& composition) {
  ScreenRegistry& registry = composition.screens();
  registry.registerScreen(QStringLiteral("/products"), [](const RouteContext& ctx) -> QWidget* {
    return new ProductsScreen(catalogScreenEnv(*ctx.scope), ctx.parent);
  });
  registry.registerScreen(QStringLiteral("/products/product-create"), [](const RouteContext& ctx) -> QWidget* {
    std::optional<QString> barcode;
    // A missing parameter gives none, while "?barcode=" gives an empty string that counts as
    // present. Full decoding turns escapes back into characters: "AB%2F12" arrives as "AB/12".
    if (ctx.query.hasQueryItem(QStringLiteral("barcode")))
      barcode = ctx.query.queryItemValue(QStringLiteral("barcode"), QUrl::FullyDecoded);
    return new ProductEditorScreen(catalogScreenEnv(*ctx.scope), std::nullopt, barcode);
  });
  // The same editor class serves both routes: creation passes no id, and this one takes it from
  // the route.
  registry.registerScreen(QStringLiteral("/products/product-edit/:id"), [](const RouteContext& ctx) -> QWidget* {
    return new ProductEditorScreen(catalogScreenEnv(*ctx.scope), ProductEditorScreen::productIdOf(ctx));
  });
  registry.registerScreen(QStringLiteral("/products/product-detail/:id"), [](const RouteContext& ctx) -> QWidget* {
    return new ProductDetailScreen(catalogScreenEnv(*ctx.scope), ProductEditorScreen::productIdOf(ctx),
                                   productDetailHooks(*ctx.scope));
  });
  registry.registerScreen(QStringLiteral("/product-barcode-scanner"), [](const RouteContext& ctx) -> QWidget* {
    return new ProductScanScreen(catalogScreenEnv(*ctx.scope));
  });
  registry.registerScreen(QStringLiteral("/account/catalog-settings"), [](const RouteContext& ctx) -> QWidget* {
    return new CatalogSettingsScreen(catalogScreenEnv(*ctx.scope));
  });
}

}  // namespace pos
