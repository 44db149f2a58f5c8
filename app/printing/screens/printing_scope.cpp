#include "printing/screens/printing_scope.h"

#include "printing/printer_plugin_client.h"
#include "printing/printer_service.h"
#include "printing/printer_settings_controller.h"
#include "printing/printing_texts.h"
#include "printing/screens/printer_settings_screen.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"

namespace pos {

PrintingServices::PrintingServices() = default;
PrintingServices::~PrintingServices() = default;

PrintingServices& printingServices(AppScope& scope) {
  auto services = scope.provide<PrintingServices>([](AppScope& s) {
    auto made = std::make_shared<PrintingServices>();
    setPrintingTextPreferences(&s.preferences());
    made->plugin = std::make_unique<PrinterPluginClient>();
    made->printer = std::make_unique<PrinterService>(s.preferencesPtr(), *made->plugin);
    return made;
  });
  return *services;
}

void registerPrintingScreens() {
  ScreenRegistry::instance().registerScreen(
      QStringLiteral("/account/printer-settings"), [](const RouteContext& c) -> QWidget* {
        auto* controller = new PrinterSettingsController(*printingServices(*c.scope).printer);
        auto* screen = new PrinterSettingsScreen(*controller);
        controller->setParent(screen);  // released with the page
        return screen;
      });
}

}  // namespace pos
