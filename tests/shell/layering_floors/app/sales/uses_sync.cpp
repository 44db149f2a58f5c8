// A sale that reaches up into the sync: declared, no cycle, but the arrow
// runs up the floors and the check must refuse it.
#include "data/row.h"
#include "sync/cloud/puller.h"
