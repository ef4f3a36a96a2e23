/*
 * Checks how dotted version strings are compared and cleaned up: parts count as numbers, missing
 * parts as zero, and normalising cuts off whatever follows the leading dotted number.
 */
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/Support/VersionStrings.h"

TEST(VersionStringsTest, ComparesPartByPartAsNumbers) {
    // As text "618.1.10" would sort before "618.1.9"; as numbers 10 is above 9. "x.1" is not above
    // "0.1", since a part that is no number has no more weight than 0.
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
    // Both bounds belong to the range; 614.1.25.1.3 is just past the upper one.
    EXPECT_TRUE(lumora_isVersionStringBetweenVersionStrings("614.1.22", "614.1.22", "614.1.25.1.2"));
    EXPECT_TRUE(lumora_isVersionStringBetweenVersionStrings("614.1.25.1.2", "614.1.22", "614.1.25.1.2"));
    EXPECT_TRUE(lumora_isVersionStringBetweenVersionStrings("614.1.24.9", "614.1.22", "614.1.25.1.2"));
    EXPECT_FALSE(lumora_isVersionStringBetweenVersionStrings("614.1.25.1.3", "614.1.22", "614.1.25.1.2"));
    EXPECT_FALSE(lumora_isVersionStringBetweenVersionStrings("614.1.21", "614.1.22", "614.1.25.1.2"));
}

TEST(VersionStringsTest, NormalisingKeepsTheLeadingDottedNumber) {
    // "1..2" stops at the empty part, a trailing dot is dropped, and text without a leading number
    // gives "0", not an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"17.2 (21C62)", "17.2"}, {"616.1.2.", "616.1.2"}, {"13.10", "13.10"}, {"6.1.0-13-amd64", "6.1.0"}, {"1..2", "1"}, {"beta", "0"}, {"", "0"},
    };
    for (const auto& [version, normalised] : cases) EXPECT_EQ(lumora_stringByNormalizingVersionString(version), normalised) << version;
    EXPECT_TRUE(lumora_isVersionStringGreaterThanOrEqualToVersionString("13.0", "13"));
    EXPECT_FALSE(lumora_isVersionStringGreaterThanOrEqualToVersionString("616.1.1", "616.1.2"));
}
