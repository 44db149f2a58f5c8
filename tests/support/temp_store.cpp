/*
 * Opens the store inside the struct's own temporary folder. openStore() reports a failure as an
 * assertion result with its text, and openStoreOrThrow() turns that text into an exception.
 */
#include "support/temp_store.h"

#include <stdexcept>

namespace pos::test {

::testing::AssertionResult TempStore::openStore(const QString& file) {
  // Without a folder there is no path to open, so the database is left untouched.
  if (!dir.isValid())
    return ::testing::AssertionFailure() << "no temporary folder: " << dir.errorString().toStdString();
  const auto opened = db.openAt(dir.filePath(file));
  if (opened.isFailure()) return ::testing::AssertionFailure() << opened.error().toString().toStdString();
  return ::testing::AssertionSuccess();
}

void TempStore::openStoreOrThrow(const QString& file) {
  const ::testing::AssertionResult opened = openStore(file);
  if (!opened) throw std::runtime_error(std::string("the store did not open: ") + opened.message());
}

}  // namespace pos::test
