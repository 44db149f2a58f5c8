// Cash does not declare sales.
#include "sales/till.h"
