// Cash is a dependency of the screens only.
#include "cash/drawer.h"
