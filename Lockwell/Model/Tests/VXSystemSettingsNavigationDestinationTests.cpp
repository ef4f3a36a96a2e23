// The settings pane's navigation destinations: equality, hashing and the coded form the
// settings host keeps.
#include <gtest/gtest.h>

#include "Lockwell/Model/VXSystemSettingsNavigationDestination.h"
#include "Outside/Base/Coding.h"

using Destination = VXSystemSettingsNavigationDestination;
using Source = VXRecentlyDeletedAccountsSource;

namespace {

outside::Value navigationJSON(const char* text) { return *outside::json::decode(text); }

const KRTSavedAccount::GroupID kClubGroup{"club-4711"};

}  // namespace

TEST(SystemSettingsNavigationDestination, EveryPageSurvivesItsCodedForm) {
    for (const Destination& destination : {Destination::passwordOptions(), Destination::securityRecommendations(), Destination::myVorerodid(),
                                           Destination::group(kClubGroup), Destination::groupInvitations(), Destination::recentlyDeleted(Source::all()),
                                           Destination::recentlyDeleted(Source::myVorerodid()), Destination::recentlyDeleted(Source::group(kClubGroup)),
                                           Destination::accountDetail("account-ada")}) {
        SCOPED_TRACE(*outside::json::encode(destination.encoded()));
        auto decoded = Destination::decode(destination.encoded());
        ASSERT_TRUE(decoded) << decoded.error().debugDescription();
        EXPECT_EQ(*decoded, destination);
    }
    EXPECT_EQ(Destination::recentlyDeleted(Source::group(kClubGroup)).encoded(), navigationJSON(R"({"recentlyDeleted": {"_0": {"group": {"_0": "club-4711"}}}})"));
    EXPECT_EQ(Destination::groupInvitations().encoded(), navigationJSON(R"({"groupInvitations": {}})"));
}

TEST(SystemSettingsNavigationDestination, DecodingNeedsExactlyOneKnownPageName) {
    struct Case {
        const char* coded;
        std::optional<Destination> expected;
        std::optional<VXDecodingErrorCode> error;
        const char* description;
    };
    const char* const wrongCount = "Invalid number of keys found, expected one.";
    for (const Case& c : {
             Case{R"({})", std::nullopt, VXDecodingErrorCode::typeMismatch, wrongCount},
             Case{R"({"group": {"_0": "a"}, "myVorerodid": {}})", std::nullopt, VXDecodingErrorCode::typeMismatch, wrongCount},
             Case{R"({"passwordOptionz": {}})", std::nullopt, VXDecodingErrorCode::typeMismatch, wrongCount},
             Case{R"({"passwordOptions": {"stray": 1}, "note": 3})", Destination::passwordOptions(), std::nullopt, ""},
             Case{R"({"passwordOptions": "yes"})", std::nullopt, VXDecodingErrorCode::typeMismatch, "Expected a keyed container."},
             Case{R"({"accountDetail": {}})", std::nullopt, VXDecodingErrorCode::keyNotFound, "No value for key _0."},
             Case{R"({"accountDetail": {"_0": 7}})", std::nullopt, VXDecodingErrorCode::typeMismatch, "Expected a String value."},
             Case{R"({"recentlyDeleted": {"_0": {"all": {"stray": 1}}}})", Destination::recentlyDeleted(Source::all()), std::nullopt, ""},
         }) {
        SCOPED_TRACE(c.coded);
        auto decoded = Destination::decode(navigationJSON(c.coded));
        if (c.expected) {
            ASSERT_TRUE(decoded) << decoded.error().debugDescription();
            EXPECT_EQ(*decoded, *c.expected);
            continue;
        }
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().domain, VXSystemSettingsNavigationDestinationDecodingErrorDomain);
        EXPECT_EQ(decoded.error().code, static_cast<std::int64_t>(*c.error));
        EXPECT_EQ(decoded.error().localizedDescription(), c.description);
    }
}

// The recently deleted source inside is read by the source itself, and its failures come out
// exactly as the source reports them: its domain, code, text and coding path.
TEST(SystemSettingsNavigationDestination, PassesOnTheSourcesOwnDecodingFailures) {
    for (const char* source : {R"({"all": {}, "myVorerodid": {}})", R"({"All": {}})", R"({"group": {}})", R"({"group": {"_0": 7}})", R"("all")"}) {
        SCOPED_TRACE(source);
        auto decoded = Destination::decode(navigationJSON((std::string(R"({"recentlyDeleted": {"_0": )") + source + "}}").c_str()));
        auto own = Source::decode(navigationJSON(source), {"recentlyDeleted", "_0"});
        ASSERT_FALSE(decoded);
        ASSERT_FALSE(own);
        EXPECT_EQ(decoded.error().domain, own.error().domain);
        EXPECT_EQ(decoded.error().code, own.error().code);
        EXPECT_EQ(decoded.error().localizedDescription(), own.error().localizedDescription());
        EXPECT_EQ(decoded.error().userInfo.at("codingPath"), own.error().userInfo.at("codingPath"));
        EXPECT_NE(decoded.error().domain, VXSystemSettingsNavigationDestinationDecodingErrorDomain);
    }
}

TEST(SystemSettingsNavigationDestination, ComparesAndHashesByPageThenValue) {
    EXPECT_NE(Destination::recentlyDeleted(Source::all()), Destination::recentlyDeleted(Source::myVorerodid()));
    EXPECT_NE(Destination::myVorerodid(), Destination::recentlyDeleted(Source::myVorerodid()));
    EXPECT_NE(Destination::accountDetail("Account-1"), Destination::accountDetail("account-1"));
    EXPECT_EQ(Destination::accountDetail("caf\u00e9"), Destination::accountDetail("cafe\u0301")) << "canonical equivalents are one text";
    EXPECT_EQ(Destination::accountDetail("caf\u00e9").hash(), Destination::accountDetail("cafe\u0301").hash());
    EXPECT_EQ(Destination::group(kClubGroup), Destination::group(KRTSavedAccount::GroupID{"club-4711"}));
    EXPECT_EQ(Destination::group(kClubGroup).hash(), Destination::group(KRTSavedAccount::GroupID{"club-4711"}).hash());
    EXPECT_NE(Destination::group(kClubGroup), Destination::group(KRTSavedAccount::GroupID{"other"}));
}
