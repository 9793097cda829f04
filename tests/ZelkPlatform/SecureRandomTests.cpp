/*
 * Checks that random byte requests return exactly the requested count, zero included, and that two
 * 32-byte draws differ.
 */
#include "ZelkPlatform/Base/SecureRandom.h"

#include <gtest/gtest.h>

TEST(SecureRandom, FillsTheRequestedCountAndDiffers) {
    const auto a = zelk::secureRandomBytes(32);
    const auto b = zelk::secureRandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(zelk::secureRandomBytes(0).empty());
    EXPECT_EQ(zelk::secureRandomBytes(100000).size(), 100000u);
}
