/*
 * Names the plug-in kinds and runs their registrations, asking the provider about one kind at a
 * time in the order of kPluginOrder.
 */
#include "start/plugin_kinds.h"

namespace pos::host {

std::string_view pluginKindName(PluginKind kind) {
  switch (kind) {
    case PluginKind::AudioPlayback: return "audio playback";
    case PluginKind::CloudDocuments: return "cloud documents";
    case PluginKind::Connectivity: return "connectivity";
    case PluginKind::WebView: return "web view";
    case PluginKind::FileDialogs: return "file dialogs";
    case PluginKind::CloudAppAttestation: return "cloud app attestation";
    case PluginKind::CloudAuth: return "cloud authentication";
    case PluginKind::CloudCore: return "cloud core";
    case PluginKind::CloudStorage: return "cloud file storage";
    case PluginKind::LocalAuth: return "local authentication";
    case PluginKind::Permissions: return "permissions";
    case PluginKind::DocumentPrinting: return "document printing";
    case PluginKind::Sharing: return "sharing";
    case PluginKind::ReceiptPrinter: return "receipt printer";
    case PluginKind::UrlLauncher: return "URL launcher";
    case PluginKind::WindowToFront: return "window to front";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind lacks a name.
  return "unknown";
}

std::vector<PluginAttachment> attachPlugins(const PluginProvider& provider) {
  std::vector<PluginAttachment> out;
  out.reserve(kPluginOrder.size());
  for (PluginKind kind : kPluginOrder) {
    PluginProvision p = provider(kind);
    PluginStatus status = p.status;
    // A registration's result replaces the status given by the provider; that status counts only
    // when there is no registration. Each registration runs before the provider is asked about the
    // next kind.
    if (p.registration) status = p.registration() ? PluginStatus::Registered : PluginStatus::Absent;
    out.push_back({kind, status});
  }
  return out;
}

}  // namespace pos::host
