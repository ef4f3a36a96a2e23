/*
 * Checks that VXOpenURLHandler::action turns a URL string into one Action or none, and that
 * actions compare and hash by their case and payload together. The parsing test is a table of URLs
 * with the action each must give. Most links with parameters are made by KRTPasswordManagerURL
 * through a small helper, while fragments it would not produce are appended by hand to a fixed
 * base. A test of its own checks that the builder's values read back unchanged, which the table
 * relies on.
 */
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

// Rows append their own fragment to this, to reach forms such as "#" alone or "#?Security&..."
// that are written by hand.
const std::string kUniversal = "https://links.zantic.com/tallykeep";

// The two flags are easy to swap: breach comes first, high priority second. No identifier means
// that the link asks for the page and not for one entry on it.
Action security(std::optional<std::string> id, bool breach, bool highPriority) {
    return Action::SecurityRecommendations{std::move(id), breach, highPriority};
}

// An expected value of nullopt says that the handler must give no action for the URL.
struct URLCase {
    std::string name;
    std::string url;
    std::optional<Action> expected;
};

}  // namespace

TEST(OpenURLHandlerTest, ParsesEveryFamily) {
    // The upper-case scheme checks two things at once: the scheme is recognized whatever its case,
    // and the action carries the text exactly as it came. A handler that passed on a lower-cased
    // URL would fail this row.
    const std::string otp = "OTPAUTH://totp/Example:ada?secret=JBFHX9CSUMMI2IFV&issuer=Example";
    const std::string migration = "otpauth-migration://offline?data=CgA%3D";
    const Action change = Action::ChangePassword{"example.com", "ada"};
    const Action group = Action::SharingGroup{KRTSavedAccount::GroupID{"group-1"}};
    // These are the bytes behind the Base64 text in the table: "AQID" decodes to 1, 2, 3 and
    // "CQg=" to 9, 8. The key reference comes first in the action, although the row lists the
    // encrypted data first.
    const Action shared = Action::Driftpass{outside::Data{1, 2, 3}, outside::Data{9, 8}};

    // A fragment that starts with "?" is first tried as a page name, then as deep link parameters:
    // "#?Passkeys" is a page, "#?search=bank" still becomes a search, and "#?Elsewhere" ends with
    // nothing. Rows that "go on" show that an incomplete or undecodable group of parameters is
    // passed over and later ones still count, so a changePasswordDomain without a user leaves
    // showDetails=x to decide. A flag is set only by the exact text "true", and the first of two
    // equal names wins.
    const std::vector<URLCase> cases = {
        {"set-up link keeps its case", otp, Action{Action::OTPAuth{otp}}},
        {"vendor set-up scheme", "zantic-otpauth://totp/x?secret=A", Action{Action::OTPAuth{"zantic-otpauth://totp/x?secret=A"}}},
        {"migration link", migration, Action{Action::OTPAuthMigration{migration}}},
        {"malformed set-up link is still one", "otpauth:nothing", Action{Action::OTPAuth{"otpauth:nothing"}}},
        {"other scheme", "mailto:ada@example.com", std::nullopt},
        {"no scheme", "example.com/tallykeep", std::nullopt},
        {"universal link without fragment", "https://LINKS.zantic.com/tallykeep", Action{Action::Root{}}},
        {"other path", "https://links.zantic.com/other#?Passkeys", std::nullopt},
        {"other host", "https://example.com/tallykeep#?Passkeys", std::nullopt},
        {"root by name", kUniversal + "#?Tallykeep", Action{Action::Root{}}},
        {"passkeys", kUniversal + "#?Passkeys", Action{Action::Passkeys{}}},
        {"recently deleted", kUniversal + "#?RecentlyDeleted", Action{Action::RecentlyDeleted{}}},
        {"verification codes", kUniversal + "#?VerificationCodes", Action{Action::VerificationCodes{}}},
        {"details without value", kUniversal + "#?ShowDetails", std::nullopt},
        {"details", kUniversal + "#?ShowDetails=abc%20d", Action{Action::AccountDetails{"abc d"}}},
        {"new password without value", kUniversal + "#?NewPassword", Action{Action::NewPassword{""}}},
        {"new password", kUniversal + "#?NewPassword=example.com", Action{Action::NewPassword{"example.com"}}},
        {"security from a breach", kUniversal + "#?Security=id-1&isForBreachNotification=true", security("id-1", true, false)},
        {"security flag in upper case", kUniversal + "#?Security=id-1&isForBreachNotification=TRUE", security("id-1", false, false)},
        {"security, first flag counts", kUniversal + "#?Security&containsHighPriorityAccount=true&containsHighPriorityAccount=false",
         security(std::nullopt, false, true)},
        {"fragment without query goes to deep links", kUniversal + "#Passkeys", std::nullopt},
        {"unknown name goes to deep links", kUniversal + "#?Elsewhere", std::nullopt},
        {"general link", deepLink({}), Action{Action::Root{}}},
        {"deep link without parameters", kUniversal + "#", Action{Action::Root{}}},
        {"deep link behind a question mark", kUniversal + "#?search=bank", Action{Action::Search{"bank"}}},
        {"deep link on another scheme", "zantic-tallykeep://open#search=bank", std::nullopt},
        {"search", deepLink({{"search", "bank"}}), Action{Action::Search{"bank"}}},
        {"shared account", deepLink({{"encryptedPasswordData", "CQg="}, {"encryptionKeyReference", "AQID"}}), shared},
        {"shared account with bad Base64 goes on", deepLink({{"encryptedPasswordData", "%%"}, {"encryptionKeyReference", "AQID"}}),
         std::nullopt},
        {"change password", deepLink({{"changePasswordDomain", "example.com"}, {"changePasswordUser", "ada"}}), change},
        {"change password without user goes on", deepLink({{"changePasswordDomain", "example.com"}, {"showDetails", "x"}}),
         Action{Action::AccountDetails{"x"}}},
        {"family group", deepLink({{"setUpKinshareGroup", "true"}}), Action{Action::SetUpKinshareGroup{}}},
        {"sharing group", deepLink({{"sharingGroupID", "group-1"}}), group},
        {"Wi-Fi details", deepLink({{"showWiFiDetails", "net"}}), Action{Action::WiFiDetails{"net"}}},
        {"codes resource", deepLink({{"resource", "VerificationCodes"}}), Action{Action::VerificationCodes{}}},
        {"security resource", deepLink({{"resource", "SecurityRecommendations"}, {"containsHighPriorityAccount", "true"}}),
         security(std::nullopt, false, true)},
        {"inner set-up link", deepLink({{"resource", "OTPAuth"}, {"url", "otpauth://totp/a?secret=A"}}),
         Action{Action::OTPAuth{"otpauth://totp/a?secret=A"}}},
        {"inner web link is no set-up link", deepLink({{"resource", "OTPAuth"}, {"url", "https://example.com"}}), std::nullopt},
        {"inner migration link", deepLink({{"resource", "OTPAuthMigration"}, {"url", "otpauth-migration://offline?data=AA"}}),
         Action{Action::OTPAuthMigration{"otpauth-migration://offline?data=AA"}}},
        {"generated passwords", deepLink({{"resource", "GeneratedVorerodid"}}), Action{Action::GeneratedVorerodid{}}},
        {"upgrades", deepLink({{"resource", "AutomaticPasswordUpgrades"}}), Action{Action::AutomaticPasswordUpgrades{}}},
        {"unknown parameters", deepLink({{"color", "blue"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.url);
        auto action = VXOpenURLHandler::action(c.url);
        // An assertion, because the comparison below reads the expected action whenever there is
        // an actual one. A mismatch ends the whole test at this row, and the trace names it.
        ASSERT_EQ(action.has_value(), c.expected.has_value());
        if (action) {
            EXPECT_EQ(*action, *c.expected);
        }
    }
}

TEST(PasswordManagerURLTest, ParametersRoundTripWithEncoding) {
    // The value holds the characters that have a meaning of their own in a parameter list.
    // Unescaped, "a&b=c d+e" would split into search=a and b=c d+e, and a plus sign read as a
    // space would come back changed.
    auto url = KRTPasswordManagerURL::passwordManagerURLWithParameters({{"search", "a&b=c d+e"}, {"search", "second"}});
    EXPECT_TRUE(KRTPasswordManagerURL::urlIsPasswordManagerURL(url));
    EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(url, "search"), "a&b=c d+e");  // the first counts
    // The same fragment on another host gives no dictionary at all, so a foreign page's link can't
    // be read as parameters.
    EXPECT_FALSE(KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(*outside::URL::parse("https://example.com/tallykeep#search=x")));
}

TEST(OpenURLHandlerTest, AnActionIsOneCaseWhosePayloadDecidesEqualityAndHash) {
    const std::hash<Action> hash;
    struct Pair {
        std::string name;
        Action a, b;
        bool equal;
    };
    // Most unequal rows differ in a single respect. AccountDetails and WiFiDetails both hold "x",
    // so a comparison of payloads without the case would wrongly find them equal; likewise an
    // absent identifier must not be taken for an empty one.
    const std::vector<Pair> pairs = {
        {"same search", Action::Search{"bank"}, Action::Search{"bank"}, true},
        {"other search", Action::Search{"bank"}, Action::Search{"shop"}, false},
        {"data by bytes", Action::Driftpass{{1, 2}, {3}}, Action::Driftpass{{1, 2}, {3}}, true},
        {"data swapped", Action::Driftpass{{1, 2}, {3}}, Action::Driftpass{{3}, {1, 2}}, false},
        {"group by identifier", Action::SharingGroup{KRTSavedAccount::GroupID{"g"}}, Action::SharingGroup{KRTSavedAccount::GroupID{"g"}}, true},
        {"flags count", security("x", true, false), security("x", false, true), false},
        {"absent and empty identifier", Action::AccountDetails{std::nullopt}, Action::AccountDetails{""}, false},
        {"same text in two cases", Action::AccountDetails{"x"}, Action::WiFiDetails{"x"}, false},
        {"set-up and migration of one link", Action::OTPAuth{"otpauth://a"}, Action::OTPAuthMigration{"otpauth://a"}, false},
        {"change password by domain and user", Action::ChangePassword{"a.example", "ada"}, Action::ChangePassword{"a.example", "bob"}, false},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.a == p.b, p.equal);
        // Only equal pairs must agree in their hash. Unequal actions may collide, so nothing is
        // asked of them.
        if (p.equal) EXPECT_EQ(hash(p.a), hash(p.b));
    }
    // The cases in declaration order, each naming its own kind.
    EXPECT_EQ(Action{Action::Root{}}.kind(), Case::root);
    // A payload left at its defaults still reports its case, so the kind does not depend on what
    // the action holds.
    EXPECT_EQ(Action{Action::Driftpass{}}.kind(), Case::driftpass);
    EXPECT_EQ(Action{Action::SecurityRecommendations{}}.kind(), Case::securityRecommendations);
    // Pins the number too, so a case added or moved ahead of this one shows up here.
    EXPECT_EQ(static_cast<int>(Action{Action::AutomaticPasswordUpgrades{}}.kind()), 16);
    EXPECT_EQ(Action{Action::NewPassword{"x"}}.as<Action::NewPassword>()->suggestedDomain, "x");
    // Asking for a case the action does not hold gives null, so callers that don't know the kind
    // have to test the pointer first.
    EXPECT_EQ(Action{Action::NewPassword{"x"}}.as<Action::Search>(), nullptr);
}
