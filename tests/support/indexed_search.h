#pragma once
// The names the product search finds through its index for a text (sorted,
// at most 50), for tests of writers the index's triggers never see.

#include <gtest/gtest.h>

#include <QStringList>

#include "catalog/product_local_data_source.h"
#include "catalog/product_search_index.h"

namespace pos::test {

inline QStringList indexedSearchNames(ProductLocalDataSource& products, const QString& ownerId, const QString& text) {
  EXPECT_TRUE(products.searchIndex() && products.searchIndex()->isReady()) << text.toStdString();
  ProductSearch query;
  query.ownerId = ownerId;
  query.text = text;
  query.limit = 50;
  QStringList names;
  for (const ProductModel& m : products.search(query)) names << m.name;
  names.sort();
  return names;
}

}  // namespace pos::test
