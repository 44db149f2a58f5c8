/*
 * Joins the inventory screens to the running application. installInventoryWiring registers the
 * routes and the product detail hooks; when one of them fires, inventoryScreenEnv builds a fresh
 * env of callbacks over the scope, and the screen works through that env alone. The repository and
 * the movement reads behind it come from inventoryServices, so the envs of one scope share them.
 * Printing takes the same path: a screen calls env.print, and printCount sends the count to the
 * print dialog or the receipt printer and reports through done.
 */
#include "inventory/wiring/inventory_wiring.h"

#include "data/db/read_worker.h"

#include <QApplication>

#include "catalog/category_list_notifier.h"
#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/category_dialogs.h"
#include "catalog/screens/product_detail_screen.h"
#include "catalog/stock_movement_writer.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "documents/document_files.h"
#include "documents/screens/document_print.h"
#include "inventory/inventory_documents.h"
#include "inventory/inventory_repository.h"
#include "inventory/screens/inventory_widgets.h"
#include "printing/printer_service.h"
#include "printing/screens/printing_scope.h"
#include "sales/number_texts.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "users/log_contexts.h"

#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

namespace pos {

namespace {

// Without a signed-in user the name and address start empty; a name that is empty or only spaces
// is replaced, so the document has a heading, while an empty address stays empty.
InventoryDocumentStore storeOf(AppScope& scope) {
  InventoryDocumentStore store;
  const SessionState& s = scope.session().state();
  if (s.user) {
    store.name = s.user->storeName.value_or(QString());
    store.address = s.user->address.value_or(QString());
  }
  if (store.name.trimmed().isEmpty()) store.name = QStringLiteral("VYK POS");
  return store;
}

// The A4 document goes to the system print dialog; the receipt to the thermal printer.
void printCount(AppScope& scope, const InventoryCount& count, const CountReview& review, bool a4,
                std::function<void(bool, const QString&)> done) {
  PrinterService& printer = *printingServices(scope).printer;
  const ReceiptTexts texts = printer.receiptTexts();
  // Covers building the document and starting the print, so an exception there reaches the caller
  // as done(false, message). The callbacks below run outside this block when they fire later, and
  // report their failures themselves.
  try {
    if (a4) {
      // Built once: the same bytes are saved to the documents folder and printed on accept, so the
      // file and the paper agree.
      const QByteArray pdf = buildInventoryPdf(count, review, storeOf(scope), texts, QDateTime::currentDateTime());
      // The document is also kept as a file the owner can share.
      const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      if (!folder.isEmpty()) {
        // A file of the same name is replaced without asking. A failed save is only logged, and
        // printing goes on.
        const auto saved = savePdfFile(QDir(folder).filePath(inventoryDocumentJobName(count) + QStringLiteral(".pdf")),
                                       pdf, [](const QString&) { return ExistingFileChoice::replace; });
        if (saved.isFailure())
          writeLog(LogLevel::warning, QStringLiteral("inventory pdf: ") + saved.error().toString());
      }
      // On the heap because open() returns at once: the printer has to live on after this
      // function, until the dialog is gone.
      auto* qprinter = new QPrinter(QPrinter::HighResolution);
      qprinter->setDocName(inventoryDocumentJobName(count));
      qprinter->setPageSize(QPageSize(QPageSize::A4));
      qprinter->setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
      auto* dialog = new QPrintDialog(qprinter, feedbackRoot());
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      // The bytes are captured by value, since the local is gone by the time the user accepts.
      // Cancelling prints nothing and shows no message.
      QObject::connect(dialog, &QDialog::accepted, dialog, [qprinter, pdf] {
        const auto printed = printDocumentPdf(*qprinter, pdf);
        if (printed.isFailure())
          showErrorSnackBar(failureSentence(printed.error(), "printFailed", QStringLiteral("inventory A4")));
      });
      // WA_DeleteOnClose ends the dialog on accept and on cancel alike, so the printer is freed
      // either way. destroyed is emitted from the QObject base destructor, after the print
      // dialog's own destructor has run, so the dialog does not outlive the printer it points to.
      QObject::connect(dialog, &QObject::destroyed, [qprinter] { delete qprinter; });
      dialog->open();
      // Success here means that the dialog was opened, not that pages came out; a later print
      // failure is shown by the accepted handler. The message is empty because the dialog is
      // already visible.
      return done(true, {});
    }
    const QByteArray bytes =
        buildInventoryReceipt(printer.paperSize(), count, review, storeOf(scope), texts, QDateTime::currentDateTime());
    // Here done waits for the printer's result, unlike the A4 branch, and is captured by value to
    // last until then.
    printer.printBytes(bytes, [done](Result<Unit> r) {
      if (r.isFailure())
        return done(false, failureSentence(r.error(), "printFailed", QStringLiteral("inventory receipt")));
      done(true, translate(QStringLiteral("invoiceSentToPrinter")));
    });
  } catch (...) {
    done(false, failureSentence(Error::fromCurrentException(), "printFailed", QStringLiteral("inventory print")));
  }
}

}  // namespace

InventoryServices& inventoryServices(AppScope& scope) {
  auto made = scope.provide<InventoryServices>([](AppScope& s) {
    auto services = std::make_shared<InventoryServices>();
    services->repository =
        std::make_shared<InventoryRepositoryImpl>(std::make_shared<InventoryLocalDataSource>(s.database()));
    // The actor is looked up when a movement is written, not when the services are made, so a
    // change of user is picked up without building them again.
    services->movements = std::make_shared<StockMovementLocalDataSource>(
        s.database(), [db = &s.database()] { return currentActorStamp(*db); });
    return services;
  });
  return *made;
}

// The callbacks keep a plain pointer to the scope, so an env and its copies must not be used after
// the scope is gone. They read the session, the clock and the catalog at the moment of the call,
// which keeps a long-open screen up to date.
InventoryScreenEnv inventoryScreenEnv(AppScope& scope) {
  AppScope* sc = &scope;
  InventoryServices& services = inventoryServices(scope);
  InventoryScreenEnv env;
  InventoryPorts& p = env.ports;
  p.repository = services.repository;
  p.movements = services.movements;
  p.queue = [sc]() -> QueuedActionRepositoryImpl* { return catalogServices(*sc).queue.get(); };
  p.ownerId = [sc] { return currentUserId(*sc); };
  p.isOwner = [sc] { return sc->session().state().isOwner(); };
  // The code is derived from three things: the stored preference, the session's mode and the
  // device id of the log context, which is empty when there is no context.
  p.deviceCode = [sc] {
    const SessionState& s = sc->session().state();
    const auto context = deviceLogContext(sc->database());
    return receiptDeviceCode(sc->preferences().getString(QStringLiteral("receipt_device_code")), s.mode,
                             context ? context->deviceId : QString());
  };
  p.year = [sc] { return sc->clock().now().date().year(); };
  // One page only: the first 40 matches by name, so a 41st product is reached by narrowing the
  // text or the category.
  p.searchProducts = [sc](const QString& owner, const QString& text, std::optional<qint64> category) {
    ProductSearch q;
    q.ownerId = owner;
    q.text = text;
    q.limit = 40;
    q.offset = 0;
    q.categoryId = category;
    q.orderColumn = QStringLiteral("name");
    q.direction = QStringLiteral("ASC");
    return catalogServices(*sc).products->search(q);
  };
  p.findByBarcode = [sc](const QString& owner, const QString& code) {
    return catalogServices(*sc).products->findByBarcode(owner, code);
  };
  p.refreshStockViews = [sc] { refreshStockViews(*sc); };
  // Taken once as the env is built, unlike the callbacks around it.
  p.reads = scope.readWorker();
  env.session = [sc] { return sc->session().state(); };
  env.push = [sc](const QString& location) { sc->router().push(location); };
  // Does nothing on the first page, where there is no page to return to.
  env.back = [sc] {
    if (sc->router().canPop()) sc->router().pop();
  };
  env.info = [](const QString& m) { showInfoSnackBar(m); };
  env.error = [](const QString& m) { showErrorSnackBar(m); };
  // The receiver is the connection's context, so Qt drops the connection when it is destroyed and
  // onChange cannot run for a closed screen.
  env.watchData = [sc](QObject* receiver, std::function<void()> onChange) {
    QObject::connect(sc, &AppScope::dataRevisionChanged, receiver, [onChange] { onChange(); });
  };
  // Gives what the category list holds now and starts no load; loadCategories does that.
  // Categories without an id are left out, as the id is what a choice is made by.
  env.categories = [sc] {
    QList<QPair<qint64, QString>> out;
    for (const Category& c : catalogServices(*sc).categoryList->state().categories)
      if (c.id) out.append({*c.id, c.name});
    return out;
  };
  env.loadCategories = [sc] { catalogServices(*sc).categoryList->load(); };
  env.scanBarcode = [](QWidget* parent, std::function<void(std::optional<QString>)> answer) {
    askBarcodeScan(parent, std::move(answer));
  };
  env.print = [sc](const InventoryCount& c, const CountReview& r, bool a4,
                   std::function<void(bool, const QString&)> done) { printCount(*sc, c, r, a4, std::move(done)); };
  return env;
}

void installInventoryWiring(AppComposition& composition) {
  ScreenRegistry& r = composition.screens();
  r.registerScreen(QStringLiteral("/inventory"),
                   [](const RouteContext& ctx) { return new InventoryCountsScreen(inventoryScreenEnv(*ctx.scope), ctx.parent); });
  r.registerScreen(QStringLiteral("/inventory/:countId"), [](const RouteContext& ctx) {
    return new InventoryCountScreen(inventoryScreenEnv(*ctx.scope), ctx.intParam());
  });
  // The path carries only the product's id, so the name to show arrives as the route's extra.
  r.registerScreen(QStringLiteral("/products/product-detail/:id/stock"), [](const RouteContext& ctx) {
    return new StockCardScreen(inventoryScreenEnv(*ctx.scope), ctx.intParam(), ctx.extra.toString());
  });
  // The product detail's count and stock card, for each scope the program builds.
  composition.addAppWideHolder(QStringLiteral("inventoryDetailHooks"), [](AppScope& scope) -> QObject* {
    // The hooks are set on each scope's own object and capture that scope; the env is built at
    // each use, not here.
    AppScope* sp = &scope;
    ProductDetailHooks& hooks = productDetailHooks(scope);
    hooks.countProduct = [sp](const Product& product) {
      countProductFromDetail(inventoryScreenEnv(*sp), product, feedbackRoot());
    };
    hooks.stockCardSection = [sp](const Product& product, QWidget* parent) -> QWidget* {
      // A product without an id has not been stored and has no movements to look up, so it gets no
      // section.
      if (!product.id) return nullptr;
      return new StockCardSection(inventoryScreenEnv(*sp), product, parent);
    };
    // Setting the hooks is the whole effect; there is no object to hand over.
    return nullptr;
  });
}

}  // namespace pos
