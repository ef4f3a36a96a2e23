/*
 * Checks which stored sizes may answer a later question and what a full cache does, each test
 * building up one cache step by step, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Panemoor/SiteMetadata/KRTViewSizeCache.h"

namespace {

using outside::imaging::Size;
constexpr double viewSizeTestUnbounded = std::numeric_limits<double>::max();

TEST(ViewSizeCache, ReusesAnswersThatStillHold) {
    KRTViewSizeCache cache;
    cache.setHeight(40, 300);
    double height = 0;
    EXPECT_TRUE(cache.getHeight(height, 300));
    EXPECT_EQ(height, 40);
    EXPECT_FALSE(cache.getHeight(height, 500)) << "the view used all the width it was offered";

    cache.removeAllSizes();
    cache.setSize({250, 40}, {300, viewSizeTestUnbounded});
    struct Case {
        double width;
        bool dependent;
        bool reused;
    };
    // Only 250 of the 300 offered was used, so an independent view keeps its size at 500, but 200
    // is less than the 250 it took.
    for (const auto& c : {Case{500, false, true}, Case{200, false, false}, Case{500, true, false}}) {
        Size size;
        EXPECT_EQ(cache.getSize(size, {c.width, 0}, c.dependent), c.reused) << c.width << (c.dependent ? " dependent" : "");
    }
    // The entry measured at 300 cannot answer a dependent view at 500, so the hit comes from this
    // one: 500 lies between 250 and 600.
    cache.setSize({250, 40}, {600, 0});
    Size size;
    EXPECT_TRUE(cache.getSize(size, {500, 0}, true)) << "measured at a wider target";
}

TEST(ViewSizeCache, FillsUpThenStartsOverAndKeepsOlderAnswersFirst) {
    KRTViewSizeCache cache;
    for (int i = 1; i <= 6; ++i) cache.setHeight(i, 100 * i);
    // After six entries the seventh starts the list over; the next answer for 700 then does not
    // displace 99.
    cache.setHeight(99, 700);
    EXPECT_EQ(cache.description().find("[1]") != std::string::npos, true) << cache.description();
    cache.setHeight(10, 700);
    double height = 0;
    ASSERT_TRUE(cache.getHeight(height, 700));
    EXPECT_EQ(height, 99);
    EXPECT_NE(cache.description().find("{700.00, MAX} -> {700.00, 99.00}"), std::string::npos) << cache.description();
}

}  // namespace
