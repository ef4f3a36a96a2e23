// The requester over the real extension manager: which extensions it may start comes from the
// provider manifests and the user's elections, and passkey support from what the manifest
// declares, not from a record the caller hands in.
#include <gtest/gtest.h>

#include <algorithm>

#include "Keystile/Authorization/ConditionalRegistrationExtensions.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using providertest::World;

TEST(ConditionalRegistrationExtensions, EnabledProvidersAndPasskeySupportComeFromTheManager) {
    World world;
    world.addProvider({.app = "com.example.Vault", .capabilities = R"({"ProvidesPasskeys": true})"});
    world.addProvider({.app = "com.example.Notes", .capabilities = R"({"ProvidesPasskeys": false})"});
    world.addProvider({.app = "com.example.Idle", .capabilities = R"({"ProvidesPasskeys": true})"});
    world.start();
    world.elect("com.example.Vault");
    world.elect("com.example.Notes");
    world.scheduler.runUntilIdle();

    auto source = outside::keystile::conditionalRegistrationExtensions(world.manager);
    std::vector<std::string> enabled;
    for (const auto& record : source->getEnabledExtensionsSynchronously()) enabled.push_back(record.bundleIdentifier);
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"com.example.Notes.AutoFill", "com.example.Vault.AutoFill"}));

    auto record = [&](const std::string& app) { return world.extension(app)->record(); };
    EXPECT_TRUE(source->extensionSupportsPasskeys(record("com.example.Vault")));
    EXPECT_FALSE(source->extensionSupportsPasskeys(record("com.example.Notes")));

    // A record claiming passkey support for an extension the registry does not know is not believed.
    outside::desktop::BundleRecord madeUp = record("com.example.Vault");
    madeUp.bundleIdentifier = "com.example.Unknown.AutoFill";
    EXPECT_FALSE(source->extensionSupportsPasskeys(madeUp));
}

}  // namespace
