#pragma once
// The failures of reading, writing and importing a store file, by kind.

#include "data/error_kind.h"

namespace pos {

// A file that is not a store file, or one past the size a shop's file reaches.
enum class StoreFileFormatError { notAStoreFile, storeFileTooLarge };
const ErrorKindTable& errorKindTable(StoreFileFormatError);

// The store file's deflate stream failed (detail: zlib's code).
enum class StoreFileWriteError { compression };
const ErrorKindTable& errorKindTable(StoreFileWriteError);

// An import stopped by the person, or started without an open store.
enum class StoreDataError { cancelled, noDatabase };
const ErrorKindTable& errorKindTable(StoreDataError);

}  // namespace pos
