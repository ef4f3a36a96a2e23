/*
 * Checks how stored settings become a server endpoint and a base URL, which format version a list
 * asks for, and how time offsets are worded. The first two tests hand values straight to the
 * parsing functions, with a null pointer for a missing setting. The precedence test goes through
 * preference stores instead, under a temporary home and a managed directory named by an
 * environment variable. Its steps share those stores, so a step depends on what the ones before it
 * set or removed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Listkeeper/Configuration.h"
#include "Listkeeper/DateTimeHelpers.h"
#include "Listkeeper/OSVariantHelpers.h"
#include "Listkeeper/StringConstants.h"

namespace {

using Backend::Configuration;
using Cloakwise::ServerEndpoint;
using outside::Value;

// A number is cut to its integer part and the low byte of that picks the endpoint. 257.9 becomes
// 257, which is 0x101, and its low byte 1 is Local; -255 ends in the same byte. -1 ends in 255,
// which names no endpoint, so it falls back to Production, as does text, even "2".
TEST(Configuration, StoredEndpointsAreRangeCheckedBeforeConversion) {
    // Converting an infinity, NaN or 1e300 to an integer type is undefined behaviour in C++, so
    // such reals have to be turned away before the cast.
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
        {"fraction takes its integer value", Value(1.5), ServerEndpoint::Local},
        {"2.5 is 2", Value(2.5), ServerEndpoint::QA},
        {"257.9 keeps the low byte of 257", Value(257.9), ServerEndpoint::Local},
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

// An accepted setting is reduced to scheme, host and port, so the trailing slash after ":8443" is
// dropped. A path, a query or credentials refuse the whole setting rather than being cut off.
TEST(Configuration, AServerURLSettingIsAnHTTPSServerOrALoopbackOne) {
    struct Case {
        std::optional<Value> stored;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {Value("https://lists.example.org"), "https://lists.example.org"},
        {Value("https://lists.example.org:8443/"), "https://lists.example.org:8443"},
        {Value("http://127.0.0.1:8080"), "http://127.0.0.1:8080"},
        {Value("http://localhost:9000"), "http://localhost:9000"},
        {Value("http://lists.example.org"), std::nullopt},  // anyone on the way could answer
        {Value("https://lists.example.org/v1"), std::nullopt},
        {Value("https://lists.example.org/?x=1"), std::nullopt},
        {Value("https://user:pw@lists.example.org"), std::nullopt},
        {Value("file:///etc/passwd"), std::nullopt},
        {Value("ftp://lists.example.org"), std::nullopt},
        {Value("lists.example.org"), std::nullopt},
        {Value(""), std::nullopt},
        {Value(3), std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = Configuration::serverURLFromSetting(c.stored ? &*c.stored : nullptr);
        // A value that is not text has no string to print, so the pointer is tested before it is
        // followed.
        EXPECT_EQ(got, c.expected) << (c.stored && c.stored->asString() ? *c.stored->asString() : "(not text)");
    }
}

TEST(Configuration, TheManagedServerWinsOverThePersonsAndProductionIsTheDefault) {
    outside::testing::TemporaryDirectory home;
    // The override and the environment variable are both process-wide, which is why the end of the
    // test undoes them.
    outside::xdg::setHomeOverrideForTesting(home.path());
    ::setenv("LUMORA_MANAGED_PREFERENCES_DIR", (home / "managed").c_str(), 1);
    const std::string production = Configuration::baseURL(ServerEndpoint::Production);
    // The same steps run on both kinds of build; where the person's settings have no say, the
    // expected server is the production one.
    const bool internal = Platform::isZanticInternalInstall();
    EXPECT_EQ(Configuration::configuredBaseURL(), production);

    // The person's own preferences move the server on internal builds only: any of their
    // processes can write them.
    auto mine = outside::Defaults::forDomain(Backend::kPreferencesDomain);
    ASSERT_TRUE(mine);
    (*mine)->setObject(Value("https://mine.example.org"), Backend::kServerURLKey);
    EXPECT_EQ(Configuration::configuredBaseURL(), internal ? "https://mine.example.org" : production);
    (*mine)->setObject(Value("http://mine.example.org"), Backend::kServerURLKey);
    EXPECT_EQ(Configuration::configuredBaseURL(), production) << "a setting that is not allowed falls back";
    (*mine)->removeObject(Backend::kServerURLKey);
    (*mine)->setInteger(static_cast<std::int64_t>(ServerEndpoint::QA), Backend::kServerEndpointKey);
    // With the person's "ServerURL" removed, the stored endpoint alone picks the server.
    EXPECT_EQ(Configuration::configuredBaseURL(), internal ? Configuration::baseURL(ServerEndpoint::QA) : production);
    (*mine)->removeObject(Backend::kServerEndpointKey);

    // Opened on the directory the environment variable names, so what is written here is what the
    // configuration reads as the managed preferences.
    auto managed = outside::Defaults::makeUnshared(Backend::kPreferencesDomain, home / "managed");
    ASSERT_TRUE(managed);
    (*managed)->setObject(Value("https://managed.example.org"), Backend::kServerURLKey);
    (*mine)->setObject(Value("https://mine.example.org"), Backend::kServerURLKey);
    // No build condition here: the managed value holds on internal and other builds alike.
    EXPECT_EQ(Configuration::configuredBaseURL(), "https://managed.example.org");

    // Either "ServerURL" names the production host only: on internal builds a stored local, QA
    // or staging endpoint keeps its own server, which is the endpoint the status reports.
    struct Case {
        bool managedSet;
        ServerEndpoint stored;
    };
    // The person's "ServerURL" set above stays in place through all the rows, so the last row,
    // with no managed value, expects it on internal builds.
    const Case cases[] = {
        {true, ServerEndpoint::Production}, {true, ServerEndpoint::Local},  {true, ServerEndpoint::QA},
        {true, ServerEndpoint::Staging},    {false, ServerEndpoint::Local}, {false, ServerEndpoint::Production},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "managed " << c.managedSet << ", endpoint " << static_cast<int>(c.stored));
        if (c.managedSet)
            (*managed)->setObject(Value("https://managed.example.org"), Backend::kServerURLKey);
        else
            (*managed)->removeObject(Backend::kServerURLKey);
        (*mine)->setInteger(static_cast<std::int64_t>(c.stored), Backend::kServerEndpointKey);
        const ServerEndpoint inUse = internal ? c.stored : ServerEndpoint::Production;
        EXPECT_EQ(Configuration::serverEndpoint(), inUse);
        std::string expected = Configuration::baseURL(inUse);
        // The managed value is tried first, then the person's. For the managed QA row, an internal
        // build expects QA's own server, while another build has Production in use and so expects
        // the managed one.
        if (inUse == ServerEndpoint::Production && c.managedSet) expected = "https://managed.example.org";
        else if (inUse == ServerEndpoint::Production && internal) expected = "https://mine.example.org";
        EXPECT_EQ(Configuration::configuredBaseURL(), expected);
    }
    (*mine)->removeObject(Backend::kServerEndpointKey);

    (*mine)->removeObject(Backend::kServerURLKey);
    ::unsetenv("LUMORA_MANAGED_PREFERENCES_DIR");
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

// A type added to allListTypes is expected to use version 1 until it is named here too.
TEST(Configuration, ListFormatVersions) {
    for (Backend::RemoteList list : Backend::allListTypes) {
        bool v2 = list == Backend::RemoteList::URL_FILTER || list == Backend::RemoteList::QUERY_PARAM;
        EXPECT_EQ(Backend::listFormatVersion(list), v2 ? 2 : 1) << Backend::remoteListName(list);
    }
}

// The sign picks "in" or "ago", and a unit is cut, not rounded: -90 seconds is one and a half
// minutes and reads "1 minute ago". Anything under a second is "now", and the count of years is
// capped, so -1e300 still gives a finite phrase.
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
