#pragma once
// The printer service of the running program, one per app scope, and the
// printer settings page.

#include <functional>
#include <memory>

#include "printing/screens/device_code_editor.h"

namespace pos {

class AppComposition;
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

struct PrintingScreenOptions {
  // The receipt device code's mode, example and paired-device check; empty:
  // a code typed freely, without an example.
  std::function<ReceiptCodeEnv(AppScope&)> receiptCode;
};

// "/account/printer-settings".
void registerPrintingScreens(AppComposition& composition, PrintingScreenOptions options = {});

}  // namespace pos
