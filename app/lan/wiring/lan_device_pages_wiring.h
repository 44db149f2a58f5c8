#pragma once
// The device log page, the page of a store the computer deleted, and what the
// printer settings need of the LAN for the receipt device code. The route of
// the deleted store's page takes the store export dialog from the entry (the
// LAN links no store code). UI thread only.

#include <functional>

namespace pos {

class AppComposition;
class AppScope;
struct DeviceLogScreenEnv;
struct LinkedStoreDeletedEnv;
struct ReceiptCodeEnv;

DeviceLogScreenEnv deviceLogScreenEnv(AppScope& scope);
// openExport opens the store export dialog on the scope; empty: no export.
LinkedStoreDeletedEnv linkedStoreDeletedEnv(AppScope& scope, std::function<void(AppScope&)> openExport);
// Read-only in linked and cloud mode; a letter of a device paired with this
// computer is refused.
ReceiptCodeEnv lanReceiptCodeEnv(AppScope& scope);

// "/account/store-settings/device-log".
void registerDeviceLogScreen(AppComposition& composition);
// "/store-deleted"; a later call replaces the page's export.
void registerLinkedStoreDeletedScreen(AppComposition& composition, std::function<void(AppScope&)> openExport = {});

}  // namespace pos
