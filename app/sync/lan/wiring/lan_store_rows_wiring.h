#pragma once
// Gives the LAN subsystem the parts of it that know every table: the host's
// merge of pushed rows and the device's writes of pulled ones (SyncChangeLog)
// and the store copy a newly linked device starts from (the host's endpoint
// and the device's import). UI thread only.

namespace pos {

class AppComposition;

// Call once before the application is built, beside the LAN wiring.
void installLanStoreRowsWiring(AppComposition& composition);

}  // namespace pos
