#pragma once
// Registers the till's pages with the router's screen registry: "/home"
// (sale screen), "/sale-payment" (checkout), "/barcode-scanner" (camera scan
// to cart), "/wholesale", "/transactions" (history) and its sale return
// page. The app entry calls it once before the application is built.

namespace pos {

class AppComposition;

void registerSalesScreens(AppComposition& composition);

}  // namespace pos
