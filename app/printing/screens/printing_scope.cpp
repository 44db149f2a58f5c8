/*
 * Wires printing into the application: one set of printer services per app scope, and the route
 * that opens the settings page. Each visit to the page gets a new controller, but all controllers
 * of a scope work on the same PrinterService, so the printer connection logic is shared while page
 * state is not.
 */
#include "printing/screens/printing_scope.h"

#include "printing/printer_plugin_client.h"
#include "printing/printer_service.h"
#include "printing/printer_settings_controller.h"
#include "printing/printing_texts.h"
#include "printing/screens/printer_settings_screen.h"
#include "shell/feedback/user_feedback.h"
#include "shell/router/app_router.h"
#include "shell/router/router_back.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"

namespace pos {

// Defined here, where the plugin client and the printer service are complete types, as the
// unique_ptr members need for deletion.
PrintingServices::PrintingServices() = default;
PrintingServices::~PrintingServices() = default;

PrintingServices& printingServices(AppScope& scope) {
  auto services = scope.provide<PrintingServices>([](AppScope& s) {
    auto made = std::make_shared<PrintingServices>();
    made->plugin = std::make_unique<PrinterPluginClient>();
    // The service refers to the plugin, so the plugin is made first; member order in the struct
    // also destroys it last.
    made->printer = std::make_unique<PrinterService>(s.preferencesPtr(), *made->plugin);
    // The saved network printer stopped answering and one other host answers
    // on its port: the user says whether it is the same printer.
    made->printer->setMovedPrinterConfirmation([](const PrinterDevice& old, const PrinterDevice& candidate,
                                                  std::function<void(bool)> answer) {
      AppDialogOptions o;
      o.title = printingText(QStringLiteral("printerMovedTitle"));
      o.message = printingText(QStringLiteral("printerMovedText"), {{QStringLiteral("old"), old.deviceKey()},
                                                                    {QStringLiteral("new"), candidate.deviceKey()}});
      o.firstLabel = printingText(QStringLiteral("printerMovedNo"));
      o.secondLabel = printingText(QStringLiteral("printerMovedYes"));
      o.secondAction = [](AppDialog* d) { d->closeWith(true); };
      AppDialog* dialog = nullptr;
      try {
        dialog = openAppDialog(o);
      } catch (const std::exception&) {
        answer(false);  // no window to ask on: not confirmed
        return;
      }
      // Only the second button stores true. A dialog closed without a value yields an empty
      // QVariant, which toBool() reads as false.
      QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer] { answer(dialog->value().toBool()); });
    });
    return made;
  });
  return *services;
}

void registerPrintingScreens(AppComposition& composition, PrintingScreenOptions options) {
  composition.screens().registerScreen(
      QStringLiteral("/account/printer-settings"), [options](const RouteContext& c) -> QWidget* {
        auto* controller = new PrinterSettingsController(*printingServices(*c.scope).printer);
        ReceiptCodeEnv code = options.receiptCode ? options.receiptCode(*c.scope) : ReceiptCodeEnv{};
        // Must come before the move of code below.
        controller->setCodeTakenCheck(code.isCodeTaken);
        auto* screen = new PrinterSettingsScreen(*controller, std::move(code), nullptr,
                                                 routerBackAction(c.router, QStringLiteral("/account")));
        // The screen needs the controller at construction, so ownership can only be handed over
        // afterwards.
        controller->setParent(screen);  // released with the page
        return screen;
      });
}

}  // namespace pos
