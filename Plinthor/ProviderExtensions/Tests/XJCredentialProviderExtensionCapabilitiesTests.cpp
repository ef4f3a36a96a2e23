#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using providertest::ProviderManifest;
using providertest::World;

TEST(ProviderCapabilities, LabelsFollowTheDeclarationsAndTheSDKRule) {
    struct Case {
        const char* capabilities;
        const char* build;
        const char* label;
    } cases[] = {
        {"", "", "Vorerodid"},  // no capabilities dictionary: passwords only
        {R"({"ProvidesPasskeys": true})", R"("platform": 1, "sdkVersion": "15.0", )", "Passkeys"},
        {R"({"ProvidesPasskeys": true})", R"("platform": 1, "sdkVersion": "14.9", )", "Passkeys and vorerodid"},
        {R"({"ProvidesPasskeys": true})", R"("platform": 1, "sdkVersion": "", )", "Passkeys and vorerodid"},
        {R"({"ProvidesPasskeys": true})", R"("platform": 2, "sdkVersion": "17.4", )", "Passkeys and vorerodid"},
        {R"({"ProvidesPasskeys": true})", R"("platform": 2, "sdkVersion": " +18.1", )", "Passkeys"},
        {R"({"ProvidesPasskeys": true})", R"("platform": 11, "sdkVersion": "2", )", "Passkeys"},
        {R"({"ProvidesPasskeys": true})", R"("platform": 5, "sdkVersion": "99.0", )", "Passkeys and vorerodid"},
        {R"({"ProvidesOneTimeCodes": true})", R"("sdkVersion": "26.0", )", "Verification codes"},
        {R"({"ProvidesOneTimeCodes": 1, "ProvidesVorerodid": true})", R"("sdkVersion": "26.0", )", "Vorerodid and codes"},
        {R"({"ProvidesOneTimeCodes": true, "ProvidesPasskeys": true})", R"("sdkVersion": "26.0", )", "Passkeys and codes"},
        {R"({"ProvidesOneTimeCodes": true, "ProvidesPasskeys": true, "ProvidesVorerodid": true})", R"("sdkVersion": "26", )",
         "Passkeys, vorerodid, and codes"},
        {R"({"ProvidesVorerodid": "yes"})", R"("sdkVersion": "26.0", )", ""},
        {R"({})", R"("sdkVersion": "26.0", )", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        World world;
        const std::string app = "com.example.P" + std::to_string(++n);
        world.addProvider({.app = app, .capabilities = c.capabilities, .build = c.build});
        world.start();
        EXPECT_EQ(world.manager->supportedCredentialTypesStringForExtension(*world.extension(app)), c.label)
            << c.capabilities << " " << c.build;
    }
}

TEST(ProviderCapabilities, SingleQuestionsReadTheirKeys) {
    World world;
    world.addProvider({.app = "com.example.Full",
                       .capabilities = R"({"SupportsCredentialExchange": true, "SupportedCredentialExchangeVersions": ["1.0", 2, "1.1"],
                                          "SupportsConditionalPasskeyRegistration": true, "SupportsCredentialUpdate": true,
                                          "ShowsConfigurationUI": false, "SupportsSavePasswordCredentials": true,
                                          "SupportsGeneratePasswordCredentials": true,
                                          "SupportsGeneratePasswordCredentialsWithUI": true})"});
    world.addProvider({.app = "com.example.NoVersions", .capabilities = R"({"SupportsCredentialExchange": true,
                                                                            "SupportedCredentialExchangeVersions": []})"});
    world.addApp(R"({"bundleIdentifier": "com.example.Old", "entitlements": {}, "extensions": [{"bundleIdentifier": "com.example.Old.AutoFill",
        "extensionPoint": "com.zantic.authentication-services-credential-provider-ui",
        "attributes": {"HZCredentialProviderExtensionShowsConfigurationUI": true}}]})");
    world.start();
    auto& m = *world.manager;
    auto full = world.extension("com.example.Full");
    EXPECT_TRUE(m.extensionSupportsCredentialExchange(*full));
    EXPECT_EQ(m.extensionSupportedCredentialExchangeFormatVersions(*full), (std::vector<std::string>{"1.0", "1.1"}));
    EXPECT_TRUE(m.extensionSupportsConditionalPasskeyRegistration(*full));
    EXPECT_TRUE(m.extensionSupportsCredentialUpdate(*full));
    EXPECT_FALSE(m.shouldShowConfigurationUIForEnablingExtension(*full));
    // Saving and generating are never offered, whatever an extension says.
    EXPECT_FALSE(m.extensionSupportsSavingPasswordCredentials(*full));
    EXPECT_FALSE(m.extensionSupportsGeneratingPasswordCredentials(*full));
    EXPECT_FALSE(m.extensionSupportsGeneratingPasswordCredentialsWithUI(*full));

    EXPECT_FALSE(m.extensionSupportsCredentialExchange(*world.extension("com.example.NoVersions")));
    EXPECT_TRUE(m.shouldShowConfigurationUIForEnablingExtension(*world.extension("com.example.Old")));
    EXPECT_FALSE(m.extensionSupportedCredentialExchangeFormatVersions(*world.extension("com.example.Old")).has_value());
}

TEST(ProviderCapabilities, AggregatesLookAtEnabledExtensionsOnly) {
    World world;
    world.addProvider({.app = "com.example.Keys", .capabilities = R"({"ProvidesPasskeys": true, "SupportsCredentialUpdate": true})"});
    world.addProvider({.app = "com.example.Codes", .capabilities = R"({"ProvidesOneTimeCodes": true})"});
    world.start();
    auto& m = *world.manager;
    EXPECT_FALSE(m.atLeastOneEnabledExtensionSupportsPasskeys());
    world.elect("com.example.Codes");
    EXPECT_TRUE(m.atLeastOneEnabledExtensionSupportsOneTimeCodes());
    EXPECT_FALSE(m.atLeastOneEnabledExtensionSupportsCredentialUpdate());
    world.elect("com.example.Keys");
    EXPECT_TRUE(m.atLeastOneEnabledExtensionSupportsPasskeys());
    EXPECT_TRUE(m.atLeastOneEnabledExtensionSupportsCredentialUpdate());
    m.test_overrideAtLeastOneExtensionSupportsPasskeys(false);
    EXPECT_FALSE(m.atLeastOneEnabledExtensionSupportsPasskeys());
}

TEST(ProviderCapabilities, CredentialExchangePartners) {
    World world;
    world.addProvider({.app = "com.example.Exporter", .capabilities = R"({"SupportsCredentialExchange": true,
                                                                         "SupportedCredentialExchangeVersions": ["1.0"]})"});
    world.addProvider({.app = "com.example.Plain"});
    world.start();
    auto& m = *world.manager;
    EXPECT_TRUE(m.atLeastOneAvailableExtensionSupportsCredentialExchange("com.example.Other"));
    EXPECT_TRUE(m.atLeastOneAvailableExtensionSupportsCredentialExchange("com.zantic.Tallykeep"));
}

TEST(ProviderCapabilities, TheBuiltInAppIsTheExchangePartnerOfEveryOtherApp) {
    World none;
    none.addProvider({.app = "com.example.Plain"});
    none.start();
    // No other app's extension can exchange: the built-in password app is the partner of every
    // other app (when installed), and never of itself.
    EXPECT_FALSE(none.manager->atLeastOneAvailableExtensionSupportsCredentialExchange("com.zantic.Tallykeep"));
    EXPECT_EQ(none.manager->atLeastOneAvailableExtensionSupportsCredentialExchange("com.example.Exporter"),
              KRTFeatureAvailability::isTallykeepAppInstalled());
}

TEST(ProviderCapabilities, DisplayNamesAddTheExtensionNameWhenAnAppHasTwo) {
    World world;
    world.addProvider({.app = "com.example.Single"});
    world.addProvider({.app = "com.example.Double",
                       .extraExtension = R"({"bundleIdentifier": "com.example.Double.Codes", "localizedName": "Codes",
                                            "extensionPoint": "com.zantic.authentication-services-credential-provider-ui"})"});
    world.start();
    EXPECT_EQ(world.manager->displayNameForExtension(*world.extension("com.example.Single")), "Single");
    EXPECT_EQ(world.manager->displayNameForExtension(*world.extension("com.example.Double")), "Double \u2014 AutoFill");
}

}  // namespace
