#pragma once
// The product search index of the running program: one per application scope,
// over the scope's store file, its file in the same data folder, checked or
// rebuilt on the scope's ReadWorker, and handed to the catalog's product
// searches (the till, the product list, the inventory picker). UI thread only.

namespace pos {

class AppComposition;

// Registers the app-wide holder that makes and starts it (call once, before
// the application starts).
void installProductSearchIndex(AppComposition& composition);

}  // namespace pos
