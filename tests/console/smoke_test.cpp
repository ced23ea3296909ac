/*
 * Passes once console/menu.hpp compiles here and the test program links.
 */
#include <gtest/gtest.h>

#include "console/menu.hpp"

TEST(Menu, Builds) { SUCCEED(); }
