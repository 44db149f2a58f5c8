#pragma once
// The sync on the top floor reads the floors below: fine.
#include "data/row.h"
