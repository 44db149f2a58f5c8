/*
 * Supplies an empty till type and pulls in the row header.
 */
#pragma once
#include "data/row.h"
struct Till {};
