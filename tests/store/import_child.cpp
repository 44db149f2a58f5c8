// Imports the store file given as the first argument into the database given
// as the second, again and again (another store's file: every run adds all of
// its rows under new ids), printing "ready" once and "imported" after each
// commit, until it is killed. The crash-safety test kills it mid-import.

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "data/db/app_database.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_export_file.h"

using namespace pos;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) return 3;
  const auto file = parseStoreExport(in.readAll());
  if (file.isFailure()) return 4;
  AppDatabase db;
  if (db.openAt(QString::fromLocal8Bit(argv[2])).isFailure()) return 5;
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) {
    const StoreImportPlan plan =
        StoreDataService::planImport(db, file.data(), everyStoreDataPart(), false, QStringLiteral("target"));
    StoreDataService::writePlan(db, plan);
    std::fputs("imported\n", stdout);
    std::fflush(stdout);
  }
}
