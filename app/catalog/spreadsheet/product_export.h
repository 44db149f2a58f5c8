#pragma once
// The product export file: every product of a store account, newest first,
// in the product sheet's columns, as .xlsx bytes. Reads only, so it runs as a
// read job on the ReadWorker's connection.

#include <QByteArray>
#include <QString>

#include "data/result.h"

namespace pos {

class AppDatabase;
class ReadContext;

struct ProductExportFile {
  int products = 0;
  QByteArray bytes;  // empty when there is no product
};

// Throws on a read or encoding error. context (optional) gets progress in
// products and stops the work when cancelled.
ProductExportFile buildProductExport(AppDatabase& db, const QString& ownerId, ReadContext* context = nullptr);

}  // namespace pos
