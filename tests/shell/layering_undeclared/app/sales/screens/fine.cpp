// The screens may use cash.
#include "cash/drawer.h"
#include "sales/till.h"
