// A logic header that includes a screen: refused too.
#pragma once
#include "sales/screens/sale_screen.h"
