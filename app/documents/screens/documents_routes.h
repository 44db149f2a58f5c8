#pragma once
// Registers the documents screen for "/transactions/transaction-detail/:id"
// in the composition's route registry. The app calls it once at start-up.

namespace pos {

class AppComposition;
class AppScope;
struct ProductLabelRequest;

void registerDocumentScreens(AppComposition& composition);

// The label sheet of a product, sent to the printer the catalog was given;
// the composition root offers it to the catalog's screens (CatalogPorts).
void openProductLabels(AppScope& scope, const ProductLabelRequest& request);

}  // namespace pos
