#include "catalog/wiring/search_index_wiring.h"

#include <QFileInfo>

#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/screens/catalog_scope.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"

namespace pos {

void installProductSearchIndex(AppComposition& composition) {
  composition.addAppWideHolder(QStringLiteral("productSearchIndex"), [](AppScope& scope) -> QObject* {
    AppDatabase& db = scope.database();
    if (!db.isOpen() || db.filePath().isEmpty()) return nullptr;
    // The store file lives in the data folder; its index goes beside it.
    const QString folder = QFileInfo(db.filePath()).absolutePath();
    auto* index = new ProductSearchIndex(db, folder, scope.readWorker());
    catalogServices(scope).products->local().useSearchIndex(index);
    index->start();
    return index;
  });
}

}  // namespace pos
