#pragma once
// The unsent changes of a cloud store, as the shop sees them: the owner's
// page "/account/store-settings/pending-actions", its row on the store
// settings' sync card, the line above the home pages that tells the cashier
// the sync state, and the page a refused store transfer leads to. UI thread
// only.

class QWidget;

namespace pos {

class AppComposition;
class AppScope;

void installCloudQueueWiring(AppComposition& composition);
// The store settings' sync card with, in cloud mode, the unsent changes and
// the button to their page.
QWidget* withPendingActionsRow(AppScope& scope, QWidget* card);

}  // namespace pos
