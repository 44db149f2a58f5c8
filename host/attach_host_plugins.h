#pragma once
// The plug-ins of the desktop (Qt) host on the app's channel registry, in the
// fixed order. What Qt already serves inside the application (sound, file
// dialogs, PDF printing, URL opening, connectivity) needs no channel; the cloud
// kinds are reached by the application's own REST client, so they and app
// attestation and biometrics are absent here.

#include <vector>

#include "start/plugin_kinds.h"

namespace pos {
class ChannelRegistry;
}

namespace pos::host {

std::vector<PluginAttachment> attachHostPlugins(ChannelRegistry& registry);

}  // namespace pos::host
