/*
 * Gives each store file error enum its constant table of kind names and paired texts, chosen by
 * overload.
 */
#include "sync/store_data/store_errors.h"

namespace pos {

namespace {
// Rows follow the enum's order. parseStoreExport compares kindName() with "storeFileTooLarge", so
// renaming that kind means changing both.
constexpr ErrorKindText kFormatTexts[] = {{"notAStoreFile", "invalidStoreFile"},
                                          {"storeFileTooLarge", "storeFileTooLarge"}};
constexpr ErrorKindTable kFormatErrors{"FormatException", kFormatTexts};
constexpr ErrorKindText kWriteTexts[] = {{"compression", "storeExportFailed"}};
constexpr ErrorKindTable kWriteErrors{"StoreFileException", kWriteTexts};
constexpr ErrorKindText kDataTexts[] = {{"cancelled", "storeImportCancelled"}, {"noDatabase", "storeImportFailed"}};
constexpr ErrorKindTable kDataErrors{"StoreDataException", kDataTexts};
}  // namespace

// Only the argument's type matters, its value is ignored; the table has static storage, so the
// reference stays valid.
const ErrorKindTable& errorKindTable(StoreFileFormatError) { return kFormatErrors; }
const ErrorKindTable& errorKindTable(StoreFileWriteError) { return kWriteErrors; }
const ErrorKindTable& errorKindTable(StoreDataError) { return kDataErrors; }

}  // namespace pos
