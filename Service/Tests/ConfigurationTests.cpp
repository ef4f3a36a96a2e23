/*
 * Checks three pure functions of the service against small tables: how a stored setting becomes a
 * server endpoint, which format version each list uses, and how a number of seconds reads as a
 * phrase. The cases share no state, and each failure prints the row it came from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Service/Configuration.h"
#include "Service/DateTimeHelpers.h"
#include "Service/StringConstants.h"

namespace {

using Backend::Configuration;
using Cloakwise::ServerEndpoint;
using outside::Value;

// Whole numbers, integer or real, are cut to their low byte before the endpoint is chosen: 257 is
// 0x101 and gives 1, and -255.0 is -256 + 1 and also gives 1, so both are Local. -1 and UINT64_MAX
// both end in 255, which gives Production, as do 4, text, fractions, NaN and infinity.
TEST(Configuration, StoredEndpointsAreRangeCheckedBeforeConversion) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<Value> stored;
        ServerEndpoint expected;
    } cases[] = {
        {"missing", std::nullopt, ServerEndpoint::Production},
        {"2", Value(2), ServerEndpoint::QA},
        {"257 keeps its low byte", Value(257u), ServerEndpoint::Local},
        {"4", Value(4), ServerEndpoint::Production},
        {"text", Value("2"), ServerEndpoint::Production},
        {"whole real", Value(3.0), ServerEndpoint::Staging},
        {"fraction", Value(1.5), ServerEndpoint::Production},
        {"NaN", Value(std::nan("")), ServerEndpoint::Production},
        {"infinity", Value(inf), ServerEndpoint::Production},
        {"huge real", Value(1e300), ServerEndpoint::Production},
        {"negative whole real", Value(-255.0), ServerEndpoint::Local},
        {"negative", Value(-1), ServerEndpoint::Production},
        {"UINT64_MAX", Value(UINT64_MAX), ServerEndpoint::Production},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Configuration::endpointFromStoredValue(c.stored ? &*c.stored : nullptr), c.expected) << c.name;
}

TEST(Configuration, ListFormatVersions) {
    for (Backend::RemoteList list : Backend::allListTypes) {
        bool v2 = list == Backend::RemoteList::URL_FILTER || list == Backend::RemoteList::QUERY_PARAM;
        EXPECT_EQ(Backend::listFormatVersion(list), v2 ? 2 : 1) << Backend::remoteListName(list);
    }
}

// Units are cut, not rounded: -90 seconds is one and a half minutes and reads "1 minute ago". The
// sign picks "in" or "ago", and huge spans stop at a fixed number of years.
TEST(DateTimeHelpers, RelativePhrases) {
    struct Case {
        double seconds;
        const char* expected;
    } cases[] = {{0, "now"},          {0.5, "now"},           {1, "in 1 second"},     {-90, "1 minute ago"},
                 {7200, "in 2 hours"}, {86400 * 3, "in 3 days"}, {-1e300, "1000000000000000 years ago"},
                 {std::nan(""), "N/A"}};
    for (const Case& c : cases) EXPECT_EQ(Platform::relativeTimePhrase(c.seconds), c.expected) << c.seconds;
}

}  // namespace
