// The values the verification codes service sends: the code's JSON form, the stream options'
// archive, the error type and the alert the agent builds from typed fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"
#include "Keystile/AgentServices/HZOneTimeCodesStreamOptions.h"
#include "Keystile/AgentServices/HZVerificationCode.h"
#include "Keystile/AgentServices/UserNotificationRef.h"
#include "Outside/Base/Coding.h"
#include "Outside/UserNotifications/ModalAlert.h"

namespace {

using outside::Value;
using VerificationError = HZDeliveredVerificationCodesManager::VerificationError;

// Written in lower case on purpose for the encoding test, which expects the same identifier in
// upper case.
const outside::UUID kID = *outside::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

// Views the text's bytes without copying them; the text only has to live until decode() returns.
outside::Result<HZVerificationCode> decodeText(const std::string& text) {
    return HZVerificationCode::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Runs the full circle for a code with the optional member and one without. The counts follow from
// that: id, code, timestamp and embeddedDomains make 4, and a domain makes 5.
TEST(VerificationCode, EncodesItsMembersAndDecodesBackToAnEqualValue) {
    struct Case {
        std::optional<std::string> domain;
        std::vector<std::string> embedded;
        std::size_t members;
    };
    for (const auto& c : {Case{std::nullopt, {}, 4}, Case{"example.com", {"a.example", "b.example"}, 5}}) {
        // 1234.5 has an exact binary form, so the comparisons below can ask for equality without a
        // tolerance.
        HZVerificationCode code("482913", outside::Date{1234.5}, c.domain, c.embedded, kID);
        auto value = code.jsonValue();
        EXPECT_EQ(value.size(), c.members);
        EXPECT_EQ(*value.find("id")->asString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_EQ(value.find("timestamp")->asDouble(), 1234.5);
        auto bytes = code.encoded();
        ASSERT_TRUE(bytes);
        auto back = HZVerificationCode::decode(*bytes);
        ASSERT_TRUE(back) << back.error().debugDescription();
        // The defaulted comparison covers all five fields, so a field lost or altered on the way
        // fails here.
        EXPECT_EQ(*back, code);
    }
}

TEST(VerificationCode, DecodingRequiresEachMemberWithItsTypeAndIgnoresOthers) {
    const std::string id = "\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";
    struct Case {
        std::string text;
        bool decodes;
    };
    // The first text is the smallest that decodes, and the second adds a null domain and an
    // unknown member. The others each break one rule: no embeddedDomains, a timestamp in quotes, a
    // malformed id, no code, a number among the domains, and a root that is an array.
    const Case cases[] = {
        {"{" + id + ",\"code\":\"1\",\"timestamp\":2,\"embeddedDomains\":[]}", true},
        {"{" + id + ",\"code\":\"1\",\"timestamp\":2,\"embeddedDomains\":[],\"domain\":null,\"extra\":7}", true},
        {"{" + id + ",\"code\":\"1\",\"timestamp\":2}", false},
        {"{" + id + ",\"code\":\"1\",\"timestamp\":\"2\",\"embeddedDomains\":[]}", false},
        {"{\"id\":\"not-a-uuid\",\"code\":\"1\",\"timestamp\":2,\"embeddedDomains\":[]}", false},
        {"{" + id + ",\"timestamp\":2,\"embeddedDomains\":[]}", false},
        {"{" + id + ",\"code\":\"1\",\"timestamp\":2,\"embeddedDomains\":[3]}", false},
        {"[1]", false},
    };
    // The text is printed with a failure, since the table's rows have no names of their own.
    for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(decodeText(c.text)), c.decodes) << c.text;
}

// Each variant starts as a copy of the base and changes one field, so an unequal result can come
// from that field alone. The changed id shows that the same code delivered twice gives two
// different values.
TEST(VerificationCode, ValuesDifferingInOneFieldAreNotEqual) {
    const HZVerificationCode base("1", outside::Date{1}, std::nullopt, {}, kID);
    auto otherID = base;
    otherID.id = outside::UUID::random();
    auto otherCode = base;
    otherCode.code = "2";
    auto withDomain = base;
    withDomain.domain = "example.com";
    for (const auto& other : {otherID, otherCode, withDomain}) EXPECT_FALSE(other == base);
}

TEST(OneTimeCodesStreamOptions, CodeTheirDurationUnchangedAndReadAMissingOneAsZero) {
    HZOneTimeCodesStreamOptions::registerClass();
    // Negative and zero durations are in the list to show that archiving neither clamps nor
    // replaces them; -1.0 is also what a default-made object holds.
    for (double duration : {-1.0, 0.0, 42.5, -7.0}) {
        HZOneTimeCodesStreamOptions options(duration, nullptr);
        auto archive = outside::KeyedArchiver::archivedData(options);
        ASSERT_TRUE(archive);
        auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZOneTimeCodesStreamOptions>(
            *archive, {HZOneTimeCodesStreamOptions::className});
        ASSERT_TRUE(back);
        EXPECT_EQ((*back)->preferredDuration(), duration);
    }
    // The default of a new object differs from what a missing entry reads as: -1.0 here, 0.0 at
    // the end of this test.
    EXPECT_EQ(HZOneTimeCodesStreamOptions().preferredDuration(), -1.0);

    // An archive of the class without the entry.
    class Empty : public outside::SecureCoding {
        // Borrowing the real class name makes the unarchiver build an HZOneTimeCodesStreamOptions
        // from an archive that has no duration in it.
        std::string_view archiveClassName() const override { return HZOneTimeCodesStreamOptions::className; }
        void encodeWithCoder(outside::KeyedArchiver&) const override {}
    };
    auto archive = outside::KeyedArchiver::archivedData(Empty());
    ASSERT_TRUE(archive);
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZOneTimeCodesStreamOptions>(*archive, {HZOneTimeCodesStreamOptions::className});
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->preferredDuration(), 0.0);
}

TEST(VerificationError, KeepsAGivenFailureReasonAndOtherwiseUsesTheCodesDefault) {
    // An empty dictionary counts as having no reason, so the default text of the code is filled
    // in.
    EXPECT_EQ(VerificationError(VerificationError::failed, Value::Dictionary{}).failureReason(), "An error occurred.");
    EXPECT_EQ(VerificationError(VerificationError::userPermissionDenied).failureReason(), "The user denied the request.");
    EXPECT_EQ(VerificationError(VerificationError::failed, "Internal error.").failureReason(), "Internal error.");
    Value::Dictionary given{{std::string(outside::ErrorKey::localizedFailureReason), Value("Kept.")}, {"other", Value(1)}};
    auto kept = VerificationError(VerificationError::appIsNotEnabledCredentialProvider, given);
    // A dictionary that already has a reason is kept exactly as given, its unrelated entry
    // included.
    EXPECT_EQ(kept.errorUserInfo, given);
    Value::Dictionary other{{"other", Value(1)}};
    // One entry was given and the default reason is added beside it, which makes 2; the given
    // entry is not replaced.
    EXPECT_EQ(VerificationError(VerificationError::failed, other).errorUserInfo.size(), 2u);
    EXPECT_EQ(kept.errorCode(), 2);
    EXPECT_EQ(kept.error().domain, "com.zantic.Keystile.HZDeliveredVerificationCodesManager.VerificationError");
}

TEST(VerificationError, CodesAndMatchingKnowOnlyTheirOwnDomainAndValues) {
    // The three valid raw values convert to a code and back to the same number; the neighbours on
    // both sides, -1 and 3, give no code.
    for (std::int64_t raw : {0, 1, 2}) EXPECT_EQ(static_cast<std::int64_t>(*VerificationError::codeFromRawValue(raw)), raw);
    for (std::int64_t raw : {3, -1}) EXPECT_FALSE(VerificationError::codeFromRawValue(raw));
    EXPECT_TRUE(VerificationError::matches(VerificationError::failed, VerificationError(VerificationError::failed).error()));
    // Same domain, different code: matching has to compare the code as well.
    EXPECT_FALSE(VerificationError::matches(VerificationError::failed, VerificationError(VerificationError::userPermissionDenied).error()));
    // An error of a foreign domain must not match, whatever its number.
    EXPECT_FALSE(VerificationError::matches(VerificationError::failed, outside::Error("com.example.Other", 0)));
}

TEST(UserNotificationRef, BuildsTheAlertDictionaryFromItsFields) {
    namespace key = outside::notifications::AlertKey;
    namespace icon = outside::notifications::IconServiceKey;
    UserNotificationRef::Fields onlyHeader;
    onlyHeader.alertHeader = "Header";
    // Comparing the whole dictionary shows that unset fields leave no entries behind, not even
    // null ones.
    EXPECT_EQ(UserNotificationRef::dictionary(onlyHeader), (Value::Dictionary{{std::string(key::alertHeader), Value("Header")}}));

    UserNotificationRef::Fields full = onlyHeader;
    full.icon = UserNotificationRef::Icon::bundleIdentifier("com.example.Settings");
    full.alertMessage = "Message";
    full.defaultButtonTitle = "Allow";
    full.alternateButtonTitle = "Don’t Allow";
    auto d = UserNotificationRef::dictionary(full);
    // Five entries: the header, the message, two button titles and the icon configuration. The
    // third button was not set, so its key must be missing.
    EXPECT_EQ(d.size(), 5u);
    EXPECT_EQ(d.at("IconConfiguration"), Value(Value::Dictionary{{std::string(icon::applicationBundleIdentifier), Value("com.example.Settings")}}));
    EXPECT_FALSE(d.contains(key::otherButtonTitle));

    // The application's icon with a second image as its decoration. The position, 4, must arrive
    // in the dictionary as the same number.
    UserNotificationRef::IconConfiguration decorated(UserNotificationRef::IconConfiguration::ImageReference::bundleIdentifier("com.example.App"),
                                                     UserNotificationRef::IconConfiguration::ImageReference::utType("public.folder"), 4);
    EXPECT_EQ(UserNotificationRef::iconDictionary(decorated),
              (Value::Dictionary{{std::string(icon::applicationBundleIdentifier), Value("com.example.App")},
                                 {std::string(icon::decorationType), Value("public.folder")},
                                 {std::string(icon::decorationPosition), Value(4)}}));
}

TEST(UserNotificationRef, MapsLevelsAndTheTwoLowBitsOfAnAnswer) {
    using Level = UserNotificationRef::AlertLevel;
    using Response = UserNotificationRef::Response;
    // The numbers do not follow the order in which the levels are listed here, so each pair is
    // spelled out instead of being computed.
    const std::pair<Level, std::uint64_t> levels[] = {{Level::plain, 3}, {Level::note, 1}, {Level::caution, 2}, {Level::stop, 0}};
    for (auto [level, code] : levels) EXPECT_EQ(UserNotificationRef::flags(level), code);
    // The last pair has a higher bit set: 0x20 | 1 is 33, whose two low bits are 01, so it still
    // reads as the alternate button.
    const std::pair<std::uint64_t, Response> answers[] = {
        {0, Response::default_}, {1, Response::alternate}, {2, Response::other}, {3, Response::cancel}, {0x20 | 1, Response::alternate}};
    for (auto [flags, response] : answers) EXPECT_EQ(UserNotificationRef::response(flags), response) << flags;
}

// create() returns a variant, and a failure is one of its alternatives, not an exception. The
// alternative is asserted before std::get, which would throw on the wrong one.
TEST(UserNotificationRef, AnAlertTheDesktopCannotShowCarriesItsErrorCode) {
    UserNotificationRef::Fields noHeader;
    auto made = UserNotificationRef::create(noHeader);
    ASSERT_TRUE(std::holds_alternative<UserNotificationRef::CreationError>(made));
    EXPECT_EQ(std::get<UserNotificationRef::CreationError>(made).notificationError, outside::notifications::kAlertErrorInvalid);
    // The same through the argument list, allocator first.
    auto listed = UserNotificationRef::create(nullptr, 0, UserNotificationRef::AlertLevel::caution, UserNotificationRef::Icon::bundleIdentifier("com.example.App"),
                                              std::nullopt, std::nullopt, "", "A message", "OK", std::nullopt, std::nullopt);
    // A message and a button title are given this time, and the outcome is still the same error
    // code.
    ASSERT_TRUE(std::holds_alternative<UserNotificationRef::CreationError>(listed));
    EXPECT_EQ(std::get<UserNotificationRef::CreationError>(listed).notificationError, outside::notifications::kAlertErrorInvalid);
}

}  // namespace
