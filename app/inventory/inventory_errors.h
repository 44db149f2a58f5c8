#pragma once
// Why a count could not be written: nobody is signed in, no open count
// covers the product and the user may not start one, the count is gone, or
// its approval was cancelled (nothing of it was written).

#include "data/result.h"

namespace pos {

enum class InventoryError { notSignedIn, noOpenCount, countNotFound, cancelled };
const ErrorKindTable& errorKindTable(InventoryError);

}  // namespace pos
