#include <gtest/gtest.h>

#include "LumoraBookmarksSync/Support/VersionStrings.h"

TEST(VersionStringsTest, ComparesPartByPartAsNumbers) {
    const struct {
        const char* version;
        const char* other;
        bool greater;
    } cases[] = {
        {"618.1.9", "0.0.0", true},   {"0.0.0", "618.1.9", false}, {"618.1.10", "618.1.9", true}, {"618.1.9", "618.1.9", false},
        {"604.4", "604.4.0", false},  {"604.4.0.1", "604.4", true}, {"625", "625.1.12", false},    {"10.0", "9.99.99", true},
        {"x.1", "0.1", false},        {"", "0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_isVersionStringGreaterThanVersionString(c.version, c.other), c.greater) << c.version << " " << c.other;
    EXPECT_TRUE(lumora_isVersionStringBetweenVersionStrings("614.1.22", "614.1.22", "614.1.25.1.2"));
    EXPECT_TRUE(lumora_isVersionStringBetweenVersionStrings("614.1.25.1.2", "614.1.22", "614.1.25.1.2"));
    EXPECT_TRUE(lumora_isVersionStringBetweenVersionStrings("614.1.24.9", "614.1.22", "614.1.25.1.2"));
    EXPECT_FALSE(lumora_isVersionStringBetweenVersionStrings("614.1.25.1.3", "614.1.22", "614.1.25.1.2"));
    EXPECT_FALSE(lumora_isVersionStringBetweenVersionStrings("614.1.21", "614.1.22", "614.1.25.1.2"));
}
