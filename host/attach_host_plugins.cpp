/*
 * Tells attachPlugins(), through a lambda it is handed, how this host provides a given plug-in
 * kind. The answer pairs a status with a callback, which is filled in only for the two kinds that
 * register something on the channel registry.
 */
#include "attach_host_plugins.h"

#include "plugins/printer/receipt_printer_plugin.h"
#include "plugins/share/share_plugin.h"

namespace pos::host {

std::vector<PluginAttachment> attachHostPlugins(ChannelRegistry& registry) {
  return attachPlugins([&registry](PluginKind kind) -> PluginProvision {
    switch (kind) {
      case PluginKind::ReceiptPrinter:
        // The callback holds the registry by reference, so the registry must outlive it.
        return {PluginStatus::Registered, [&registry] {
                  registerReceiptPrinterPlugin(registry);
                  return true;
                }};
      case PluginKind::Sharing:
        return {PluginStatus::Registered, [&registry] {
                  registerSharePlugin(registry);
                  return true;
                }};
      case PluginKind::AudioPlayback:
      case PluginKind::Connectivity:
      case PluginKind::FileDialogs:
      case PluginKind::DocumentPrinting:
      case PluginKind::UrlLauncher:
      case PluginKind::WindowToFront: return {PluginStatus::InApplication, {}};
      case PluginKind::CloudDocuments:
      case PluginKind::CloudAppAttestation:
      case PluginKind::CloudAuth:
      case PluginKind::CloudCore:
      case PluginKind::CloudStorage:
      case PluginKind::LocalAuth:
      case PluginKind::Permissions:
      case PluginKind::WebView: break;
    }
    // Reached by the kinds that break above. With no default label, compilers can warn when a new
    // kind is not listed.
    return {PluginStatus::Absent, {}};
  });
}

}  // namespace pos::host
