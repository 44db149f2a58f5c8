#pragma once
// The stock movement writer lives with the products it moves; this name stays
// until the cloud sync includes it from there.

#include "catalog/stock_movement_writer.h"
