// A security recommendation resolved, ordered and compared, and the security types it names.
#include <gtest/gtest.h>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Lockwell/Model/VXSecurityType.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using Kind = VXSecurityType::Kind;
using Status = VXSecurityRecommendation::Status;

KRTSavedAccountPtr savedAccount(const std::string& user, const std::string& password = "pw") {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "unique-" + user;
    f.user = user;
    f.password = password;
    outside::marrowin::ProtectionSpace space;
    space.host = user + ".example";
    f.protectionSpaces = {space};
    return KRTSavedAccount::make(std::move(f));
}

VXSecurityRecommendation warned(const std::string& user, KRTPasswordWarningIssueTypes issues, bool onlyOfDomain = false) {
    return VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(savedAccount(user), issues, onlyOfDomain));
}

TEST(VXSecurityRecommendation, AResolvedOneAnswersFromTheSecurityTypeOfTheFixedAccount) {
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised | KRTPasswordWarningIssueTypeReused, true);
    EXPECT_EQ(leaked.headline(), "Compromised Password");
    EXPECT_EQ(leaked.titleWithIssueTypes(), "Compromised password");
    EXPECT_TRUE(leaked.body());
    EXPECT_TRUE(leaked.hasBeenCompromised());

    const auto resolved = leaked.resolved(savedAccount("ann", "a-new-strong-password"));
    EXPECT_EQ(resolved.status(), Status::resolved);
    EXPECT_EQ(resolved.id(), leaked.id());
    EXPECT_NE(resolved, leaked);
    EXPECT_FALSE(resolved.warning());
    EXPECT_FALSE(resolved.body());
    EXPECT_EQ(resolved.issueTypes(), 0u);
    EXPECT_EQ(resolved.issueTypesSurvivingInvalidSavedCredentials(), 0u);
    EXPECT_FALSE(resolved.hasBeenCompromised());
    EXPECT_FALSE(resolved.isSupersededByInvalidSavedCredentials());
    for (bool url : {false, true}) EXPECT_FALSE(resolved.canAutomaticallyChangePassword(outside::Date::now(), url));
    EXPECT_EQ(resolved.resolvedWarning()->securityType, VXSecurityType(Kind::strongPassword));
    EXPECT_EQ(resolved.headline(), "Strong Password");
    EXPECT_EQ(resolved.titleWithIssueTypes(), "Strong Password");
    EXPECT_EQ(resolved.messageWithIssueTypesDescription(), VXSecurityType(Kind::strongPassword).message());
    EXPECT_TRUE(resolved.savedAccountIsOnlySavedAccountForHighLevelDomain());
    EXPECT_EQ(resolved.originalSeverity(), KRTPasswordWarningSeverityHighPriority);
    EXPECT_EQ(resolved.originalSeverityScore(), leaked.warning()->severityScore());

    // Resolved again for an account without a password: a new type, the first facts.
    const auto again = resolved.resolved(savedAccount("ann", ""));
    EXPECT_EQ(again.resolvedWarning()->securityType, VXSecurityType(Kind::noPasswordThereforeNoIssue));
    EXPECT_EQ(again.originalSeverityScore(), leaked.warning()->severityScore());
    EXPECT_TRUE(again.savedAccountIsOnlySavedAccountForHighLevelDomain());
}

TEST(VXSecurityRecommendation, OrdersByTheSeverityScoreThenByTheAccounts) {
    const auto annWeak = warned("ann", KRTPasswordWarningIssueTypeWeak);
    const auto bobWeak = warned("bob", KRTPasswordWarningIssueTypeWeak);
    const auto bobWeakReused = warned("bob", KRTPasswordWarningIssueTypeWeak | KRTPasswordWarningIssueTypeReused);
    const auto catLeaked = warned("cat", KRTPasswordWarningIssueTypeCompromised);
    struct Case {
        const char* name;
        const VXSecurityRecommendation& a;
        const VXSecurityRecommendation& b;
    };
    const Case lessFirst[] = {
        {"same score, by account", annWeak, bobWeak},
        {"more issues are graver", bobWeakReused, annWeak},
        {"a compromise is gravest", catLeaked, bobWeakReused},
        {"a resolved one sorts where its warning did", catLeaked.resolved(catLeaked.savedAccount()).resolved(catLeaked.savedAccount()), annWeak},
    };
    for (const auto& c : lessFirst) {
        EXPECT_TRUE(c.a < c.b) << c.name;
        EXPECT_FALSE(c.b < c.a) << c.name;
        EXPECT_TRUE(c.a <= c.b && c.b > c.a && c.b >= c.a) << c.name;
    }
    EXPECT_FALSE(annWeak < annWeak);
}

TEST(VXSecurityRecommendation, RecommendationsOfOneWarningAreEqualAndHashAlike) {
    const auto warning = std::make_shared<const KRTPasswordWarning>(savedAccount("ann"), KRTPasswordWarningIssueTypeWeak);
    const VXSecurityRecommendation a(warning), b(warning);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, warned("ann", KRTPasswordWarningIssueTypeWeak)) << "another warning object";
    auto hidden = a;
    hidden.setHidden(true);
    EXPECT_NE(hidden, a);
}

TEST(VXSecurityType, TheKindOfAnAccountFollowsItsCredentialAndItsWarning) {
    VXAccount::MockData passwordOnly;
    passwordOnly.password = "pw";
    VXAccount::MockData passkeyOnly;
    passkeyOnly.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data{1}};
    VXAccount::MockData both = passwordOnly;
    both.passkeyCredentialID = passkeyOnly.passkeyCredentialID;
    struct Case {
        const char* name;
        VXAccount account;
        bool preferPasskey;
        Kind kind;
    };
    const Case cases[] = {
        {"password", VXAccount(passwordOnly), false, Kind::strongPassword},
        {"passkey", VXAccount(passkeyOnly), false, Kind::passkey},
        {"both, password first", VXAccount(both), false, Kind::strongPassword},
        {"both, passkey asked for", VXAccount(both), true, Kind::passkey},
        {"nothing", VXAccount(VXAccount::MockData{}), false, Kind::noPasswordThereforeNoIssue},
        {"weak", VXAccount(savedAccount("ann"), warned("ann", KRTPasswordWarningIssueTypeWeak)), false, Kind::weakPassword},
        // A weak password is named weak, never reused.
        {"weak and reused", VXAccount(savedAccount("ann"), warned("ann", KRTPasswordWarningIssueTypeWeak | KRTPasswordWarningIssueTypeReused)),
         false, Kind::weakPassword},
        {"reused", VXAccount(savedAccount("ann"), warned("ann", KRTPasswordWarningIssueTypeReused)), false, Kind::reusedPassword},
        {"shared passkey and weak",
         VXAccount(savedAccount("ann"), warned("ann", KRTPasswordWarningIssueTypeWeak | KRTPasswordWarningIssueTypePreviouslySharedPasskey)), false,
         Kind::previouslySharedPasskey},
        {"leaked", VXAccount(savedAccount("ann"), warned("ann", KRTPasswordWarningIssueTypeCompromised)), false, Kind::breachedPassword},
        {"leaked elsewhere", VXAccount(savedAccount("ann"), warned("ann", 8)), false, Kind::breachedPassword},
        {"password shared before", VXAccount(savedAccount("ann"), warned("ann", 16 | KRTPasswordWarningIssueTypeReused)), false,
         Kind::previouslySharedPassword},
    };
    for (const auto& c : cases) EXPECT_EQ(credentialSecurityKind(c.account, c.preferPasskey, true).kind(), c.kind) << c.name;
}

TEST(VXSecurityType, AWarningsIssueBitsGiveTheGravestIssue) {
    constexpr std::uint64_t weak = KRTPasswordWarningIssueTypeWeak, reused = KRTPasswordWarningIssueTypeReused,
                            leaked = KRTPasswordWarningIssueTypeCompromised, sharedPasskey = KRTPasswordWarningIssueTypePreviouslySharedPasskey;
    struct Case {
        std::uint64_t issues;
        bool upgradesPromoted;
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        {0, true, std::nullopt},
        {leaked | 16 | sharedPasskey, false, Kind::breachedPassword},
        {8, false, Kind::breachedPassword},
        {16 | sharedPasskey, false, Kind::previouslySharedPasswordAndPasskey},
        {16 | weak, false, Kind::previouslySharedPassword},
        {sharedPasskey | weak, false, Kind::previouslySharedPasskey},
        {weak | reused, false, Kind::weakPassword},
        {reused, false, Kind::reusedPassword},
        {64, true, Kind::passkeyUpgradeAvailable},
        {64, false, std::nullopt},
        {64 | reused, true, Kind::reusedPassword},
    };
    for (const Case& c : cases) {
        vx_defaults()->setBool(c.upgradesPromoted, "KRTPromotePasskeyUpgradesEnabled");
        const auto type = securityTypeForIssueTypes(c.issues);
        EXPECT_EQ(type ? std::optional(type->kind()) : std::nullopt, c.kind) << c.issues << " promoted " << c.upgradesPromoted;
    }
    vx_defaults()->removeObject("KRTPromotePasskeyUpgradesEnabled");
}

TEST(VXSecurityType, AnAccountWithoutIssuesIsAPasskeyOrAStrongPasswordWithOrWithoutACode) {
    auto withCode = [](KRTSavedAccount::Fields f) {
        f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ")};
        return f;
    };
    KRTSavedAccount::Fields plain;
    plain.uniqueIdentifier = "unique-ann";
    plain.user = "ann";
    plain.password = "pw";
    KRTSavedAccount::Fields passkey = plain;
    passkey.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data{1}};
    passkey.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"ann.example"};
    VXAccount::MockData demoPasskey;
    demoPasskey.passkeyCredentialID = passkey.passkeyCredentialID;
    struct Case {
        const char* name;
        VXAccount account;
        Kind kind;
    };
    const Case cases[] = {
        {"password", VXAccount(KRTSavedAccount::make(plain)), Kind::strongPassword},
        {"password and code", VXAccount(KRTSavedAccount::make(withCode(plain))), Kind::strongPasswordWithCode},
        {"passkey and code", VXAccount(KRTSavedAccount::make(withCode(passkey))), Kind::passkey},
        {"demonstration passkey", VXAccount(demoPasskey), Kind::passkey},
    };
    for (const Case& c : cases) EXPECT_EQ(baseSecurityType(c.account).kind(), c.kind) << c.name;
}

TEST(VXSecurityType, OnlyAFixablePasswordIssueIsWrappedForAnAutomaticChange) {
    for (Kind kind : {Kind::weakPassword, Kind::reusedPassword, Kind::breachedPassword, Kind::previouslySharedPassword}) {
        const auto wrapped = VXSecurityType::automaticUpgradeAvailable(kind);
        EXPECT_EQ(wrapped.kind(), Kind::automaticUpgradeAvailable);
        EXPECT_EQ(wrapped.underlying(), kind);
        EXPECT_EQ(wrapped.title(), "Automatically Fix Password");
        EXPECT_FALSE(wrapped.message().empty());
        EXPECT_NE(wrapped, VXSecurityType(kind));
    }
    for (Kind kind : {Kind::passkey, Kind::strongPassword, Kind::incorrectPassword}) EXPECT_EQ(VXSecurityType::automaticUpgradeAvailable(kind), VXSecurityType(kind));
    EXPECT_EQ(VXSecurityType(Kind::breachedPassword).title(), "Compromised Password");
    EXPECT_EQ(VXSecurityType(Kind::noPasswordThereforeNoIssue).title(), "");
    EXPECT_EQ(VXSecurityType(Kind::incorrectPassword).message(),
              "Tallykeep determined the password saved for this account is incorrect. If you still use this account, you may need to reset its "
              "password.");
}

}  // namespace
