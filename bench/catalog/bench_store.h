#pragma once
// The store both catalog benchmarks search: 100 000 products whose names mix
// sixteen common words, one in sixteen a "cola", built once per process.

#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "catalog/product_repository.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"

namespace pos::catalog_bench {

inline constexpr int kProducts = 100000;
inline const QString kOwner = QStringLiteral("owner-1");

struct Store {
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<ProductLocalDataSource> local;
  std::shared_ptr<ProductRepositoryImpl> repo;

  Store() {
    setCloudModeActive(false);
    if (db.openAt(dir.filePath(QStringLiteral("bench.db"))).isFailure()) std::abort();
    local = std::make_shared<ProductLocalDataSource>(db);
    repo = std::make_shared<ProductRepositoryImpl>(CloudGate{}, local);
    static const char* words[] = {"cola", "water", "juice", "rice", "sugar", "tea", "coffee", "milk",
                                  "bread", "oil", "soap", "salt", "pasta", "flour", "jam", "beans"};
    db.transaction([&] {
      for (int i = 0; i < kProducts; ++i) {
        ProductModel p;
        p.id = generateRowId();
        p.createdById = kOwner;
        // Every 16th product is a "cola", a fifth of those start with the word.
        const QString word = QString::fromLatin1(words[i % 16]);
        p.name = (i % 80 == 0) ? word + QStringLiteral(" %1").arg(i) : QStringLiteral("Brand %1 %2 1L").arg(i).arg(word);
        p.barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'));
        if (i % 7 == 0) p.barcode2 = QStringLiteral("99%1").arg(i, 8, 10, QLatin1Char('0'));
        p.stock = i % 50;
        p.price = 100 + i % 900;
        p.createdAt = p.updatedAt = QStringLiteral("2024-01-01T00:00:%1.000").arg(i % 60, 2, 10, QLatin1Char('0'));
        local->insert(p);
      }
    });
    db.exec(QStringLiteral("ANALYZE"));
  }
  static Store& get() {
    static Store store;
    return store;
  }
};

}  // namespace pos::catalog_bench
