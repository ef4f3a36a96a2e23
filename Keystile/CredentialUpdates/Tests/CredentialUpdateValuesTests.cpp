/*
 * Checks the value types that credential updates pass around: options and errors in encoded form,
 * AutoFill scopes made from URLs or keyed JSON, and application records read through a registry.
 * Tables of cases drive much of it, with the case's own text attached to failures so that a
 * failing row can be told apart. The scope tests work on plain values, while the record tests
 * write JSON files to a temporary directory and install a registry over it as the process-wide
 * shared one. Those tests therefore depend on order: files first, then the registry, then the
 * lookups, and the shared registry is cleared at the end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Keystile/CredentialUpdates/HZApplicationRecord.h"
#include "Keystile/CredentialUpdates/HZAutoFillScope.h"
#include "Keystile/CredentialUpdates/HZCredentialUpdateOptions.h"
#include "Outside/Base/Coding.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

outside::Data bytes(std::string_view text) { return outside::Data(text.begin(), text.end()); }

// A helper that returns a value cannot use ASSERT_TRUE, which needs a void function. Malformed
// text is therefore recorded as a failure and a default value is returned, and the calling test
// goes on with that.
outside::Value json(std::string_view text) {
    auto value = outside::json::decode(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : outside::Value();
}

TEST(CredentialUpdateOptions, EncodeOnlyTheNotificationMemberAndDecodeRequiresABoolean) {
    // Compares exact bytes, so an additional member, a renamed key or added whitespace in the
    // encoding fails here.
    EXPECT_EQ(HZCredentialUpdateOptions{false}.encoded(), bytes(R"({"shouldShowNotifications":false})"));
    struct Case {
        const char* text;
        // An empty optional means that decoding must fail. A missing member and the string "yes"
        // both fail, so there is no fallback to a default or conversion to a boolean, while an
        // unknown member such as "other" is ignored.
        std::optional<bool> decoded;
    } cases[] = {
        {R"({"shouldShowNotifications":true})", true},
        {R"({"shouldShowNotifications":false,"other":1})", false},
        {"{}", std::nullopt},
        {R"({"shouldShowNotifications":"yes"})", std::nullopt},
        {"[true]", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        auto options = HZCredentialUpdateOptions::decode(bytes(c.text));
        EXPECT_EQ(static_cast<bool>(options), c.decoded.has_value()) << c.text;
        // The check above does not stop the test on a mismatch, so both sides must hold a value
        // before either is dereferenced.
        if (options && c.decoded) {
            EXPECT_EQ(options->shouldShowNotifications, *c.decoded) << c.text;
        }
    }
}

TEST(CredentialUpdateError, FailureReasonsAreTheOnlyTextAndSurviveTheWire) {
    struct Case {
        // The first two rows share code 0 and differ in whether a domain is known, which changes
        // the reason text from "... association with domain example.com" to "... association".
        _HZCredentialUpdateError error;
        std::int64_t code;
        const char* reason;
    } cases[] = {
        {_HZCredentialUpdateError::invalidEntitlement("example.com"), 0, "Unable to verify webcredentials association with domain example.com"},
        {_HZCredentialUpdateError::invalidEntitlement(std::nullopt), 0, "Unable to verify webcredentials association"},
        {_HZCredentialUpdateError::invalidDomain(), 1, "The requested domain is invalid."},
        {_HZCredentialUpdateError::initializationFailed(), 2, "Failed to initialize."},
    };
    for (const auto& c : cases) {
        auto error = c.error.error();
        EXPECT_EQ(error.domain, "Keystile._HZCredentialUpdateError");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.failureReason(), std::optional<std::string>(c.reason));
        // Allows a single entry, so storing the domain under a key of its own would fail here,
        // even though from() must still give the domain back below.
        EXPECT_EQ(error.userInfo.size(), 1u);
        auto back = _HZCredentialUpdateError::from(error);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->code, c.error.code);
        EXPECT_EQ(back->domain, c.error.domain);
    }
    // Code 1 is also the code of invalidDomain, so this shows that from() goes by the error's
    // domain and not by the code alone.
    EXPECT_FALSE(_HZCredentialUpdateError::from(outside::Error("other", 1)));
}

TEST(AutoFillURLScope, IsMadeOnlyFromWebURLsWithAHost) {
    struct Case {
        const char* url;
        // An empty optional means the URL is refused. In the first row the port 8443 is kept,
        // "/sign%20in" is decoded to "/sign in", and the query and fragment are dropped.
        std::optional<HZAutoFillURLScope> scope;
    } cases[] = {
        {"https://login.example.com:8443/sign%20in?next=1#top",
         HZAutoFillURLScope{HZAutoFillURLScope::Scheme::https, "login.example.com", 8443, "/sign in"}},
        // A URL without a path gives the empty path; "/" stays "/".
        {"http://example.com", HZAutoFillURLScope{HZAutoFillURLScope::Scheme::http, "example.com", std::nullopt, ""}},
        {"http://example.com?q=1#f", HZAutoFillURLScope{HZAutoFillURLScope::Scheme::http, "example.com", std::nullopt, ""}},
        {"https://example.com/", HZAutoFillURLScope{HZAutoFillURLScope::Scheme::https, "example.com", std::nullopt, "/"}},
        // Host and port as written: letter case and the scheme's default port kept.
        {"https://Login.Example.com:443/p", HZAutoFillURLScope{HZAutoFillURLScope::Scheme::https, "Login.Example.com", 443, "/p"}},
        {"http://Ex%41mple.com:80", HZAutoFillURLScope{HZAutoFillURLScope::Scheme::http, "ExAmple.com", 80, ""}},
        // The scheme must be exactly "http" or "https".
        {"HTTPS://example.com/", std::nullopt},
        {"Http://example.com/", std::nullopt},
        {"ftp://example.com/file", std::nullopt},
        {"mailto:ann@example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = outside::URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        auto scope = HZAutoFillURLScope::fromURL(*url);
        ASSERT_EQ(scope.has_value(), c.scope.has_value()) << c.url;
        if (scope) {
            // Compared member by member, so a failure shows which part of the scope differs.
            EXPECT_EQ(scope->host, c.scope->host) << c.url;
            EXPECT_EQ(scope->port, c.scope->port) << c.url;
            EXPECT_EQ(scope->path, c.scope->path) << c.url;
            EXPECT_EQ(scope->scheme, c.scope->scheme) << c.url;
        }
    }
    HZAutoFillURLScope noPort{HZAutoFillURLScope::Scheme::https, "example.com", std::nullopt, ""};
    // A missing port is left out of the encoding instead of being written as null. The decoder
    // accepts null as well, as the table in the keyed-form test shows.
    EXPECT_FALSE(noPort.encoded().asDictionary()->contains("port"));
}

TEST(AutoFillURLScope, GivesAURLOnlyWhenThePathStartsWithASlash) {
    HZAutoFillURLScope scope{HZAutoFillURLScope::Scheme::https, "example.com", std::nullopt, "login"};
    // Put straight after the host, "login" would read as part of it, as in "example.comlogin". The
    // scope itself may hold such a path; it is url() that gives nothing for it.
    EXPECT_FALSE(scope.url());
    scope.path = "/login";
    ASSERT_TRUE(scope.url());
    EXPECT_EQ(scope.url()->absoluteString(), "https://example.com/login");
}

TEST(AutoFillScope, CodesAndDecodesAsTheKeyedFormsSay) {
    const HZAutoFillScope website = HZAutoFillScope::website({HZAutoFillURLScope::Scheme::https, "example.com", 443, "/"});
    // The round trip uses port 443 with https, so a coder that dropped the scheme's default port
    // would fail the comparison.
    auto again = HZAutoFillScope::decode(website.encoded());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, website);
    // The case name is the key and its payload is an object, which stays present but empty for a
    // case that carries no values.
    EXPECT_EQ(outside::json::encode(HZAutoFillScope::automatic().encoded()).valueOr(""), R"({"automatic":{}})");
    struct Case {
        const char* text;
        std::optional<HZAutoFillScope> decoded;
        // The message expected on failure, where "" means it is not compared. Two known keys and
        // no known key give the same message, so {"other": {}} counts as zero keys found. Unknown
        // keys inside a case's payload are ignored.
        const char* error;
    } cases[] = {
        {R"({"automatic": {}, "website": {"_0": {"scheme": "https", "host": "a.example", "path": ""}}})", std::nullopt,
         "Invalid number of keys found, expected one."},
        {R"({"other": {}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"automatic": {"ignored": 1}})", HZAutoFillScope::automatic(), ""},
        {R"({"website": {"_0": {"scheme": "HTTPS", "host": "a.example", "path": ""}}})", std::nullopt, ""},
        {R"({"website": {"_0": {"scheme": "https", "host": "a.example", "port": null, "path": "/x"}}})",
         HZAutoFillScope::website({HZAutoFillURLScope::Scheme::https, "a.example", std::nullopt, "/x"}), ""},
    };
    for (const auto& c : cases) {
        auto decoded = HZAutoFillScope::decode(json(c.text));
        ASSERT_EQ(static_cast<bool>(decoded), c.decoded.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(*decoded, *c.decoded) << c.text;
        } else if (*c.error) {
            EXPECT_EQ(decoded.error().localizedDescription(), c.error) << c.text;
        }
    }
}

TEST(AutoFillScope, DecodingErrorsNameTheirKindAndCodingPath) {
    using Code = HZAutoFillScopeDecodingError;
    // The path lists the keys from the outermost container down to the value at fault. A missing
    // key is itself the last element, as in website, _0, host, while a wrong number of cases gives
    // an empty path. A scheme of the wrong type is a typeMismatch, but a string that is no known
    // scheme, such as "Https", is dataCorrupted. A null path is refused although a null port is
    // accepted.
    struct Case {
        const char* text;
        Code code;
        std::vector<std::string> path;
    } cases[] = {
        {R"({"automatic": {}, "website": {}})", Code::typeMismatch, {}},
        {R"([])", Code::typeMismatch, {}},
        {R"({"automatic": 1})", Code::typeMismatch, {"automatic"}},
        {R"({"website": {}})", Code::keyNotFound, {"website", "_0"}},
        {R"({"website": {"_0": {"scheme": "https", "path": ""}}})", Code::keyNotFound, {"website", "_0", "host"}},
        {R"({"website": {"_0": {"scheme": "https", "host": 7, "path": ""}}})", Code::typeMismatch, {"website", "_0", "host"}},
        {R"({"website": {"_0": {"scheme": true, "host": "a.example", "path": ""}}})", Code::typeMismatch, {"website", "_0", "scheme"}},
        {R"({"website": {"_0": {"scheme": "https", "host": "a.example", "path": null}}})", Code::typeMismatch, {"website", "_0", "path"}},
        {R"({"website": {"_0": {"scheme": "Https", "host": "a.example", "path": ""}}})", Code::dataCorrupted, {"website", "_0", "scheme"}},
        {R"({"website": {"_0": {"scheme": "https", "host": "a.example", "path": "", "port": "443"}}})", Code::typeMismatch,
         {"website", "_0", "port"}},
    };
    for (const auto& c : cases) {
        auto decoded = HZAutoFillScope::decode(json(c.text));
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().domain, HZAutoFillScopeDecodingErrorDomain) << c.text;
        EXPECT_EQ(decoded.error().code, static_cast<std::int64_t>(c.code)) << c.text;
        outside::Value::Array path(c.path.begin(), c.path.end());
        auto found = decoded.error().userInfo.find(std::string(HZAutoFillScopeDecodingCodingPathKey));
        ASSERT_NE(found, decoded.error().userInfo.end()) << c.text;
        EXPECT_EQ(found->second, outside::Value(path)) << c.text;
    }
    // A URL scope decoded alone starts its path at its own container.
    auto alone = HZAutoFillURLScope::decode(json(R"({"scheme": "https", "host": ["a"], "path": ""})"));
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().userInfo.at(std::string(HZAutoFillScopeDecodingCodingPathKey)), outside::Value(outside::Value::Array{"host"}));
}

TEST(AutoFillScope, ScopesDifferingOnlyInPortDiffer) {
    auto a = HZAutoFillScope::website({HZAutoFillURLScope::Scheme::https, "example.com", std::nullopt, ""});
    auto b = HZAutoFillScope::website({HZAutoFillURLScope::Scheme::https, "example.com", 443, ""});
    // Port 443 is the default for https, yet a scope without a port is not equal to one that names
    // it: nothing is normalized before comparing.
    EXPECT_NE(a, b);
    EXPECT_NE(a, HZAutoFillScope::automatic());
    // Equal values must hash equally for unordered containers to find them. Unequal hashes are not
    // asserted for different scopes, since collisions are allowed.
    EXPECT_EQ(std::hash<HZAutoFillScope>{}(a), std::hash<HZAutoFillScope>{}(HZAutoFillScope::website(*a.websiteScope())));
}

// Gives each test its own registry directory. A test calls app() for the applications it needs,
// then load(), and then resolves identifiers.
class ApplicationRecordTest : public ::testing::Test {
protected:
    // An ofstream does not create missing directories and reports no error unless asked, so
    // without this app() would write nothing and say nothing.
    void SetUp() override { std::filesystem::create_directories(dir.path() / "apps"); }
    // The shared registry outlives the fixture, while the temporary directory belongs to it.
    // Clearing it keeps later tests from reading a registry over this test's directory.
    void TearDown() override { outside::desktop::ApplicationRegistry::setShared(nullptr); }
    // The text in `extra` follows a comma, so it must hold at least one JSON member or the file is
    // malformed. The bundle identifier is also the file name, so a second call with the same one
    // replaces the first. The stream is a temporary, closed before the function returns.
    void app(const std::string& bundle, const std::string& extra) {
        std::ofstream(dir.path() / "apps" / (bundle + ".json"))
            << R"({"bundleIdentifier": ")" << bundle << R"(", "teamIdentifier": "TEAM000001", "localizedName": "Notes", )" << extra << "}";
    }
    // Call this after the last app(), so that the result does not depend on when the registry
    // reads its directory. The fixture does not create elections.json.
    void load() {
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json"));
    }
    outside::testing::TemporaryDirectory dir;
};

TEST_F(ApplicationRecordTest, InstalledMeansNotRestrictedNotOfTheExcludedInstallTypesAndNotAPlaceholder) {
    struct Case {
        const char* bundle;
        const char* extra;
        // Each row that expects false sets a single excluding property, so every condition is
        // tested by itself. An install type of 1 and a missing one both count as installed.
        bool installed;
        bool browser;
    } cases[] = {
        {"com.example.Plain", R"("installType": 1)", true, false},
        {"com.example.Browser", R"("entitlements": {"com.zantic.developer.web-browser": true})", true, true},
        {"com.example.Restricted", R"("isRestricted": true)", false, false},
        {"com.example.Seven", R"("installType": 7)", false, false},
        {"com.example.Eight", R"("installType": 8)", false, false},
        {"com.example.Nine", R"("installType": 9)", false, false},
        {"com.example.Placeholder", R"("isPlaceholder": true)", false, false},
    };
    for (const auto& c : cases) app(c.bundle, c.extra);
    load();
    HZApplicationRecordResolverImplementation resolver;
    for (const auto& c : cases) {
        // Team identifier, dot, bundle identifier, as in "TEAM000001.com.example.Plain". The
        // prefix must match the teamIdentifier that app() writes.
        const std::string identifier = std::string("TEAM000001.") + c.bundle;
        auto record = resolver.recordForIdentifier(identifier);
        // Restricted and placeholder applications still resolve to a record. Not being installed
        // is a flag in the record, not a lookup error.
        ASSERT_TRUE(record) << c.bundle;
        // The parentheses around the braced record keep the preprocessor from splitting it into
        // several macro arguments at its commas.
        EXPECT_EQ(*record, (HZApplicationRecord{identifier, std::string(c.bundle), "Notes", true, c.browser, c.installed})) << c.bundle;
    }
    // An identifier the registry does not know fails with the registry's own error.
    auto unknown = resolver.recordForIdentifier("TEAM000001.com.example.Unknown");
    ASSERT_FALSE(unknown);
    // Asks the registry directly for the same unknown identifier, so the test compares with the
    // error it really gives and need not repeat its code or text.
    auto registryError = outside::desktop::ApplicationRegistry::bundleRecordForApplicationIdentifier("TEAM000001.com.example.Unknown", true);
    ASSERT_FALSE(registryError);
    EXPECT_EQ(unknown.error(), registryError.error());
    EXPECT_EQ(unknown.error().domain, outside::desktop::kApplicationRegistryErrorDomain);
}

}  // namespace
