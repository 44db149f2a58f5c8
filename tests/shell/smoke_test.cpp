/*
 * Checks that the list of translation source files is not empty.
 */
#include <gtest/gtest.h>
#include "shell/i18n/translate.h"
TEST(Smoke, Loads) { EXPECT_FALSE(pos::translationSourceFiles().isEmpty()); }
