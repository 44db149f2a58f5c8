#pragma once
#include "catalog/product.h"
