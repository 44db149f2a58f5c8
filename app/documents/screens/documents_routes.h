#pragma once
// Registers the documents screen for "/transactions/transaction-detail/:id"
// in the composition's route registry. The app calls it once at start-up.

namespace pos {

class AppComposition;

void registerDocumentScreens(AppComposition& composition);

}  // namespace pos
