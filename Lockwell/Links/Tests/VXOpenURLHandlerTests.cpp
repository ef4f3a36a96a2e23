#include <gtest/gtest.h>

#include "Lockwell/Links/VXOpenURLHandler.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"

namespace {

using Action = VXOpenURLHandler::Action;
using Case = Action::Case;

std::string deepLink(const std::vector<std::pair<std::string, std::string>>& parameters) {
    return KRTPasswordManagerURL::passwordManagerURLWithParameters(parameters).absoluteString();
}

const std::string kUniversal = "https://links.zantic.com/tallykeep";

Action security(std::optional<std::string> id, bool breach, bool highPriority) {
    Action a = Action::make(Case::securityRecommendations, std::move(id));
    a.isForPasswordBreachNotification = breach;
    a.isForHighPriorityAccount = highPriority;
    return a;
}

struct URLCase {
    std::string name;
    std::string url;
    std::optional<Action> expected;
};

}  // namespace

TEST(OpenURLHandlerTest, ParsesEveryFamily) {
    const std::string otp = "OTPAUTH://totp/Example:ada?secret=JBSWY3DPEHPK3PXP&issuer=Example";
    const std::string migration = "otpauth-migration://offline?data=CgA%3D";
    Action change = Action::make(Case::changePassword, "example.com");
    change.user = "ada";
    Action group = Action::make(Case::sharingGroup);
    group.groupID = KRTSavedAccount::GroupID{"group-1"};
    const std::vector<std::uint8_t> key{1, 2, 3}, payload{9, 8};
    Action shared = Action::make(Case::driftpass);
    shared.encryptionKeyReference = outside::Data(key.begin(), key.end());
    shared.encryptedData = outside::Data(payload.begin(), payload.end());

    const std::vector<URLCase> cases = {
        {"set-up link keeps its case", otp, Action::make(Case::otpAuth, otp)},
        {"vendor set-up scheme", "zantic-otpauth://totp/x?secret=A", Action::make(Case::otpAuth, "zantic-otpauth://totp/x?secret=A")},
        {"migration link", migration, Action::make(Case::otpAuthMigration, migration)},
        {"malformed set-up link is still one", "otpauth:nothing", Action::make(Case::otpAuth, "otpauth:nothing")},
        {"other scheme", "mailto:ada@example.com", std::nullopt},
        {"no scheme", "example.com/tallykeep", std::nullopt},
        {"universal link without fragment", "https://LINKS.zantic.com/tallykeep", Action::make(Case::root)},
        {"other path", "https://links.zantic.com/other#?Passkeys", std::nullopt},
        {"other host", "https://example.com/tallykeep#?Passkeys", std::nullopt},
        {"root by name", kUniversal + "#?Tallykeep", Action::make(Case::root)},
        {"passkeys", kUniversal + "#?Passkeys", Action::make(Case::passkeys)},
        {"recently deleted", kUniversal + "#?RecentlyDeleted", Action::make(Case::recentlyDeleted)},
        {"verification codes", kUniversal + "#?VerificationCodes", Action::make(Case::verificationCodes)},
        {"details without value", kUniversal + "#?ShowDetails", std::nullopt},
        {"details", kUniversal + "#?ShowDetails=abc%20d", Action::make(Case::accountDetails, "abc d")},
        {"new password without value", kUniversal + "#?NewPassword", Action::make(Case::newPassword, "")},
        {"new password", kUniversal + "#?NewPassword=example.com", Action::make(Case::newPassword, "example.com")},
        {"security from a breach", kUniversal + "#?Security=id-1&isForBreachNotification=true", security("id-1", true, false)},
        {"security flag in upper case", kUniversal + "#?Security=id-1&isForBreachNotification=TRUE", security("id-1", false, false)},
        {"security, first flag counts", kUniversal + "#?Security&containsHighPriorityAccount=true&containsHighPriorityAccount=false",
         security(std::nullopt, false, true)},
        {"fragment without query goes to deep links", kUniversal + "#Passkeys", std::nullopt},
        {"unknown name goes to deep links", kUniversal + "#?Elsewhere", std::nullopt},
        {"general link", deepLink({}), Action::make(Case::root)},
        {"deep link without parameters", kUniversal + "#", Action::make(Case::root)},
        {"deep link behind a question mark", kUniversal + "#?search=bank", Action::make(Case::search, "bank")},
        {"deep link on another scheme", "zantic-tallykeep://open#search=bank", std::nullopt},
        {"search", deepLink({{"search", "bank"}}), Action::make(Case::search, "bank")},
        {"shared account", deepLink({{"encryptedPasswordData", "CQg="}, {"encryptionKeyReference", "AQID"}}), shared},
        {"shared account with bad Base64 goes on", deepLink({{"encryptedPasswordData", "%%"}, {"encryptionKeyReference", "AQID"}}),
         std::nullopt},
        {"change password", deepLink({{"changePasswordDomain", "example.com"}, {"changePasswordUser", "ada"}}), change},
        {"change password without user goes on", deepLink({{"changePasswordDomain", "example.com"}, {"showDetails", "x"}}),
         Action::make(Case::accountDetails, "x")},
        {"family group", deepLink({{"setUpKinshareGroup", "true"}}), Action::make(Case::setUpKinshareGroup)},
        {"sharing group", deepLink({{"sharingGroupID", "group-1"}}), group},
        {"Wi-Fi details", deepLink({{"showWiFiDetails", "net"}}), Action::make(Case::wifiDetails, "net")},
        {"codes resource", deepLink({{"resource", "VerificationCodes"}}), Action::make(Case::verificationCodes)},
        {"security resource", deepLink({{"resource", "SecurityRecommendations"}, {"containsHighPriorityAccount", "true"}}),
         security(std::nullopt, false, true)},
        {"inner set-up link", deepLink({{"resource", "OTPAuth"}, {"url", "otpauth://totp/a?secret=A"}}),
         Action::make(Case::otpAuth, "otpauth://totp/a?secret=A")},
        {"inner web link is no set-up link", deepLink({{"resource", "OTPAuth"}, {"url", "https://example.com"}}), std::nullopt},
        {"inner migration link", deepLink({{"resource", "OTPAuthMigration"}, {"url", "otpauth-migration://offline?data=AA"}}),
         Action::make(Case::otpAuthMigration, "otpauth-migration://offline?data=AA")},
        {"generated passwords", deepLink({{"resource", "GeneratedVorerodid"}}), Action::make(Case::generatedVorerodid)},
        {"upgrades", deepLink({{"resource", "AutomaticPasswordUpgrades"}}), Action::make(Case::automaticPasswordUpgrades)},
        {"unknown parameters", deepLink({{"color", "blue"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.url);
        auto action = VXOpenURLHandler::action(c.url);
        ASSERT_EQ(action.has_value(), c.expected.has_value());
        if (action) {
            EXPECT_EQ(*action, *c.expected);
        }
    }
}

TEST(PasswordManagerURLTest, ParametersRoundTripWithEncoding) {
    auto url = KRTPasswordManagerURL::passwordManagerURLWithParameters({{"search", "a&b=c d+e"}, {"search", "second"}});
    EXPECT_TRUE(KRTPasswordManagerURL::urlIsPasswordManagerURL(url));
    EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(url, "search"), "a&b=c d+e");  // the first counts
    EXPECT_FALSE(KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*outside::URL::parse("https://example.com/tallykeep#search=x")));
}
