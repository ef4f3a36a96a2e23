// Relative dates: the largest whole unit, before or after, in the locale's own words.
#include "Outside/UI/RelativeDateText.h"

#include <gtest/gtest.h>


using outside::Date;
using outside::ui::relativeDateString;

TEST(RelativeDateText, TellsTheLargestWholeUnitInTheLocalesWords) {
    // Each date is an offset from this fixed instant, so no result depends on the clock.
    const Date now{800000000};
    struct Case {
        const char* locale;
        double secondsFromNow;
        const char* expected;
    };
    // Amounts are cut off, not rounded: 3 hours 59 minutes is 14340 seconds, 3.98 hours, and reads
    // as 3; 59.9 seconds stays 59. The sign picks the wording even when the number becomes zero,
    // so -0.4 is still "ago".
    const Case cases[] = {
        {"en_US", -5, "5 seconds ago"},
        {"en_US", -0.4, "0 seconds ago"},
        {"en_US", -59.9, "59 seconds ago"},
        {"en_US", -60, "1 minute ago"},
        {"en_US", -3 * 3600 - 59 * 60, "3 hours ago"},
        {"en_US", -2 * 86400, "2 days ago"},
        {"en_US", -8 * 86400, "1 week ago"},
        {"en_US", -400 * 86400, "1 year ago"},
        {"en_US", 120, "in 2 minutes"},
        {"de_DE", -5, "vor 5 Sekunden"},
        {"de_DE", -3 * 3600, "vor 3 Stunden"},
        {"fr_FR", -60, "il y a 1 minute"},
        {"fr_FR", 120, "dans 2 minutes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeDateString(now.addingSeconds(c.secondsFromNow), now, c.locale), c.expected) << c.locale << " " << c.secondsFromNow;
}
