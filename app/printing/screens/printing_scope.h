#pragma once
// The printer service of the running program, one per app scope, and the
// printer settings page.

#include <memory>

namespace pos {

class AppScope;
class PrinterPluginClient;
class PrinterService;

struct PrintingServices {
  std::unique_ptr<PrinterPluginClient> plugin;
  std::unique_ptr<PrinterService> printer;
  PrintingServices();
  ~PrintingServices();
};

// Made on first use and kept by the scope.
PrintingServices& printingServices(AppScope& scope);

// "/account/printer-settings".
void registerPrintingScreens();

}  // namespace pos
