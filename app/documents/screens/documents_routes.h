#pragma once
// Registers the documents screen for "/transactions/transaction-detail/:id"
// with the router's screen registry. The app calls it once at start-up.

namespace pos {

void registerDocumentScreens();

}  // namespace pos
