// How full the automatic fixing card's gauge is while a run goes on.
#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradePlatter.h"

namespace automatic_security_upgrade_platter_tests {

TEST(AutomaticSecurityUpgradePlatterTest, TheGaugeShowsTheShareOfEntriesWithAResultAndNeverLessThanASliver) {
    struct Case {
        std::size_t done, total;
        double value;
    };
    for (const Case c : {Case{3, 4, 0.75}, Case{0, 0, 0.01}, Case{0, 4, 0.0025}, Case{4, 4, 1.0}, Case{1, 1, 1.0}})
        EXPECT_DOUBLE_EQ(VXAutomaticSecurityUpgradePlatter::gaugeValue(c.done, c.total), c.value) << c.done << " of " << c.total;
}

}  // namespace automatic_security_upgrade_platter_tests
