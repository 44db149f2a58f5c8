/*
 * Wires the document detail route and the product label printout to the services they need. When
 * the route's factory runs, it builds a new data source, build service and preview controller from
 * the scope, gives the controller its invoice numbering and hands it to a new screen along with
 * navigation callbacks. The label function instead wraps the catalog's send function in a sink
 * that the label printing code can call.
 */
#include "documents/screens/documents_routes.h"

#include "catalog/screens/catalog_scope.h"
#include "catalog/wiring/product_images_wiring.h"
#include "cloud/wiring/cloud_wiring.h"
#include "documents/document_local_data_source.h"
#include "documents/invoice_number_local_data_source.h"
#include "documents/invoice_number_service.h"
#include "documents/screens/document_images.h"
#include "documents/screens/documents_screen.h"
#include "documents/screens/print_labels_dialog.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "users/session_state.h"

namespace pos {

void registerDocumentScreens(AppComposition& composition) {
  composition.screens().registerScreen(
      QStringLiteral("/transactions/transaction-detail/:id"), [](const RouteContext& ctx) -> QWidget* {
        AppScope& scope = *ctx.scope;
        const SessionState& session = scope.session().state();
        auto data = std::make_shared<DatabaseDocumentDataSource>(scope.database());
        auto service = std::make_shared<DocumentBuildService>(scope.preferences(), data, session.user,
                                                              productImageLoader(productImageStore(scope)));
        auto controller = std::make_shared<DocumentPreviewController>(service);
        // Numbering is attached before the screen exists, because the screen asks the controller
        // for an invoice number before it prints, saves or shares an invoice.
        controller->setInvoiceNumbering(
            std::make_shared<InvoiceNumberService>(
                scope.preferences(), std::make_shared<DatabaseInvoiceCounterSource>(scope.database()),
                // The cloud account's wiring provides the counter documents of cloud stores.
                scope.find<CloudCounterDocuments>(), scope.find<InvoiceHostClient>()),
            std::make_shared<DatabaseInvoiceNumberWriter>(scope.database(), cloudGate(scope)));
        DocumentsScreenOptions options;
        options.canReturnSale = session.hasPermission(LocalPermission::returnSale);
        AppRouter* router = ctx.router;
        // Captures the router pointer by value, since ctx is only a reference and this runs later,
        // on a click. For id 42 it pushes /transactions/transaction-detail/42/sale-return.
        options.openSaleReturn = [router](qint64 id) {
          if (router) router->push(QStringLiteral("/transactions/transaction-detail/%1/sale-return").arg(id));
        };
        // The link to the store's page only once a page serves it.
        if (scope.composition().screens().factory(QStringLiteral("/account/profile")))
          options.openStoreProfile = [router] {
            if (router) router->push(QStringLiteral("/account/profile"));
          };
        return new DocumentsScreen(controller, ctx.intParam(), options);
      });
}

void openProductLabels(AppScope& scope, const ProductLabelRequest& request) {
  CatalogServices* svc = &catalogServices(scope);
  // The send function is looked up when a label is sent, not when the sink is made, so one set in
  // between is used. Both paths answer done, the first at once with a failure.
  LabelSink sink = [svc](const QByteArray& bytes, std::function<void(Result<Unit>)> done) {
    if (!svc->sendLabel) {
      done(Failure(translate(QStringLiteral("noPrinterSelected"))));
      return;
    }
    svc->sendLabel(bytes,
                   [done](bool ok, const QString& error) { done(ok ? Success() : Result<Unit>(Failure(error))); });
  };
  printProductLabels(feedbackRoot(), scope.preferences(), sink, request.name, request.price, request.stock,
                     request.barcode, request.barcode2);
}

}  // namespace pos
