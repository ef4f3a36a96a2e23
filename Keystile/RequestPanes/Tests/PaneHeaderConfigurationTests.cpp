/*
 * Checks the header configuration that panes are given: which texts and icon each factory fills
 * in, that two configurations compare by value, and that setters notify observers only when a
 * value really changes. The notifications are watched on the raw configuration behind the public
 * object. A second group covers how picker icon types and security key styles turn into header
 * icons.
 */
#include "Keystile/RequestPanes/HZCredentialRequestPaneHeaderConfiguration.h"

#include <gtest/gtest.h>

namespace pane_header_configuration {

using Configuration = HZCredentialRequestPaneHeaderConfiguration;

TEST(PaneHeaderConfiguration, FactoriesGiveTheirTextsAndIcons) {
    struct Case {
        // Only labels a failing row in the output.
        const char* name;
        std::shared_ptr<Configuration> made;
        // Optional, because an absent text and an empty one are different results. An empty
        // service name gives the title "" and not an absent title, while "example.com" gives the
        // full sentence with the name in curly quotes.
        std::optional<std::string> title, subtitle;
        HZTarnIcon icon;
    };
    const Case cases[] = {
        {"no credentials", Configuration::noCredentialsErrorWithServiceName("example.com"), "No passkeys saved for \u201Cexample.com\u201D on this device",
         std::nullopt, HZTarnIcon::symbol("person.badge.key.fill")},
        {"no credentials, no text", Configuration::noCredentialsErrorWithServiceName(""), "", std::nullopt, HZTarnIcon::symbol("person.badge.key.fill")},
        {"sign-in failed", Configuration::signInFailedErrorWithSubtitle("Try again"), "Unable to sign in", "Try again",
         HZTarnIcon::symbol("exclamationmark.triangle")},
        {"passkey", Configuration::passkeyHeaderWithTitle("T", std::nullopt), "T", std::nullopt, HZTarnIcon::symbol("person.badge.key.fill")},
        {"password manager", Configuration::passwordManagerHeaderWithTitle(std::nullopt, "S"), std::nullopt, "S", HZTarnIcon::appIcon(HZAppIcon::passwordManager())},
        {"provider", Configuration::credentialProviderHeaderWithApplicationBundleID("com.other.app", "T", "S"), "T", "S",
         HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier("com.other.app"))},
        {"security key, symbol", Configuration::securityKeyHeaderWithIcon(0, "T", "S"), "T", "S", HZTarnIcon::internalSymbol("security.key")},
        {"security key, image", Configuration::securityKeyHeaderWithIcon(1, "T", "S"), "T", "S", HZTarnIcon::bundleSymbol("SecurityKeysIcon", "Keystile")},
        {"security key, other value", Configuration::securityKeyHeaderWithIcon(2, "T", "S"), "T", "S", HZTarnIcon::internalSymbol("security.key")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.made->title(), c.title) << c.name;
        EXPECT_EQ(c.made->subtitle(), c.subtitle) << c.name;
        EXPECT_EQ(c.made->icon(), c.icon) << c.name;
    }
    // The plain constructors leave the icon absent; only the factories choose one.
    EXPECT_EQ(Configuration().icon(), std::nullopt);
    EXPECT_EQ(Configuration("T", "S").icon(), std::nullopt);
}

TEST(PaneHeaderConfiguration, EqualByValueAndSettersNotifyOnlyChanges) {
    const auto a = Configuration::passkeyHeaderWithTitle("Sign In", "alice");
    const auto b = Configuration::passkeyHeaderWithTitle("Sign In", "alice");
    // The pointers are dereferenced because these are two separate objects; comparing the pointers
    // would test identity.
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->hashValue(), b->hashValue());
    // The texts are the same and only the icon differs, which is enough to make the two unequal.
    EXPECT_FALSE(*a == *Configuration::passwordManagerHeaderWithTitle("Sign In", "alice"));

    int titleChanges = 0, iconChanges = 0;
    auto t = a->rawConfiguration()->title.observe([&](const auto&, const auto&) { ++titleChanges; });
    auto i = a->rawConfiguration()->icon.observe([&](const auto&, const auto&) { ++iconChanges; });
    // Both setters are given the value already held, so neither observer may run.
    a->setTitle("Sign In");
    a->setIcon(HZTarnIcon::symbol("person.badge.key.fill"));
    EXPECT_EQ(titleChanges, 0);
    EXPECT_EQ(iconChanges, 0);
    // Clearing a title that was set is a real change: it notifies once, and the object no longer
    // equals its twin.
    a->setTitle(std::nullopt);
    EXPECT_EQ(titleChanges, 1);
    EXPECT_FALSE(*a == *b);
}

}  // namespace pane_header_configuration

namespace header_icons {

TEST(HeaderIcon, FromPickerIconTypes) {
    using IconType = HZAuthorizationUIContext::IconType;
    EXPECT_EQ(HZTarnIcon::fromIconType(IconType::passkeySymbol()), HZTarnIcon::passkeySymbol());
    EXPECT_EQ(HZTarnIcon::fromIconType(IconType::lockSymbol()), HZTarnIcon::lockSymbol());
    EXPECT_EQ(HZTarnIcon::fromIconType(IconType::vorerodiDymbol()), HZTarnIcon::vorerodiDymbol());
    EXPECT_EQ(HZTarnIcon::fromIconType(IconType::forBiometrics(IconType::Biometrics::irislock)), HZTarnIcon::symbol("irislock"));
    EXPECT_EQ(HZTarnIcon::fromIconType(IconType::forAppIcon(HZAppIcon::passwordManager())), HZTarnIcon::appIcon(HZAppIcon::passwordManager()));
    // Only style 1 selects the bundled image. Any other value tried here, even a negative one,
    // falls back to the internal symbol.
    for (const std::int64_t style : {0, 2, -1}) EXPECT_EQ(HZTarnIcon::securityKeySymbol(style), HZTarnIcon::internalSymbol("security.key"));
    EXPECT_EQ(HZTarnIcon::securityKeySymbol(1), HZTarnIcon::bundleSymbol("SecurityKeysIcon", "Keystile"));
    // The bytes are equal and only the second argument differs, so equality has to take in both.
    EXPECT_NE(HZTarnIcon::appIcon(HZAppIcon::fromData({1}, 2)), HZTarnIcon::appIcon(HZAppIcon::fromData({1}, 3)));
}

}  // namespace header_icons
