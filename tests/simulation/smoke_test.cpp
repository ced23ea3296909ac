/*
 * Checks on its own that seed 1 first draws 346.
 */
#include <gtest/gtest.h>

#include "simulation/peckers.hpp"

TEST(Generator, SeedOneGivesKnownValues) {
    pecksim::srand(1);
    EXPECT_EQ(pecksim::rand(), 346);
}
