#pragma once
// The native plug-ins the host registers, in their fixed order. A kind with
// nothing native on this platform is recorded as absent, never stood in for.

#include <array>
#include <functional>
#include <string_view>
#include <vector>

namespace pos::host {

enum class PluginKind {
  AudioPlayback,
  CloudDocuments,
  Connectivity,
  WebView,
  FileDialogs,
  CloudAppAttestation,
  CloudAuth,
  CloudCore,
  CloudStorage,
  LocalAuth,
  Permissions,
  DocumentPrinting,
  Sharing,
  ReceiptPrinter,
  UrlLauncher,
  WindowToFront,
};

inline constexpr std::array<PluginKind, 16> kPluginOrder = {
    PluginKind::AudioPlayback, PluginKind::CloudDocuments,      PluginKind::Connectivity, PluginKind::WebView,
    PluginKind::FileDialogs,   PluginKind::CloudAppAttestation, PluginKind::CloudAuth,    PluginKind::CloudCore,
    PluginKind::CloudStorage,  PluginKind::LocalAuth,           PluginKind::Permissions,  PluginKind::DocumentPrinting,
    PluginKind::Sharing,       PluginKind::ReceiptPrinter,      PluginKind::UrlLauncher,  PluginKind::WindowToFront};

std::string_view pluginKindName(PluginKind kind);

enum class PluginStatus {
  Registered,     // a channel of the host answers the application
  InApplication,  // the toolkit serves it inside the application; no channel
  Absent,         // nothing native here
};

struct PluginAttachment {
  PluginKind kind;
  PluginStatus status;
};

// What the platform has for one kind: a registration to run, or a status
// without one. A registration that returns false leaves the kind absent.
struct PluginProvision {
  PluginStatus status = PluginStatus::Absent;
  std::function<bool()> registration;
};

using PluginProvider = std::function<PluginProvision(PluginKind)>;

// Runs the registrations in the fixed order and says what became of each kind.
std::vector<PluginAttachment> attachPlugins(const PluginProvider& provider);

}  // namespace pos::host
