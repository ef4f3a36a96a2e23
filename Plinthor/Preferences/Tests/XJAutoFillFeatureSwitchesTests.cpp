/*
 * Drives the AutoFill switches through a World, which gives each case its own defaults, registries
 * and extension manager, then checks both what the switches read back and which provider
 * extensions ended up enabled. Providers are added first, start() builds the managers from their
 * manifests, and elections come after it. Where a switch may have changed an extension, the
 * scheduler is drained before the state is read. The last case also replaces two process-wide
 * hooks, the home directory and the authenticator factory, and puts both back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"

#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using providertest::World;

// Looks the extension up afresh on each call. The lookup gives null for an app that was not added
// before start(), and the result is dereferenced here.
bool enabled(World& w, const std::string& app) {
    return XJCredentialProviderExtensionManager::extensionIsEnabled(*w.extension(app));
}

TEST(AutoFillSwitches, TurningOnWithTheAppAndNoExtensionsUsesTheSystemStore) {
    World w;
    w.start(/*tallykeepInstalled=*/true);
    // The key reads as true when nothing is stored, so a false has to be stored first. Without it
    // the expectation would hold even if turning on wrote nothing.
    w.features->setShouldAutoFillVorerodidFromZanticTallykeep(false);
    w.features->setShouldAutoFillVorerodid(true);
    EXPECT_TRUE(w.features->shouldAutoFillVorerodidFromZanticTallykeep());
}

TEST(AutoFillSwitches, TurningOnWithoutTheAppEnablesTheOnlyExtension) {
    World w;
    w.addProvider({.app = "com.example.Only"});
    w.start();
    w.features->setShouldAutoFillVorerodid(true);
    w.scheduler.runUntilIdle();
    EXPECT_TRUE(enabled(w, "com.example.Only"));
}

TEST(AutoFillSwitches, TurningOnNeverEnablesAnExtensionWithoutTheEntitlement) {
    // The entitlement goes to one side at a time: the first pass gives it to the extension but not
    // the app, the second to the app but not the extension. Neither is enough alone.
    for (bool appEntitled : {false, true}) {
        World w;
        w.addProvider({.app = "com.example.Rogue", .appEntitled = appEntitled, .extensionEntitled = !appEntitled});
        w.start();
        w.features->setShouldAutoFillVorerodid(true);
        w.scheduler.runUntilIdle();
        EXPECT_FALSE(enabled(w, "com.example.Rogue"));
    }
}

TEST(AutoFillSwitches, TurningOffDisablesEveryExtensionAndTheSystemStore) {
    World w;
    for (auto app : {"com.example.A", "com.example.B"}) w.addProvider({.app = app});
    w.start(true);
    w.elect("com.example.A");
    w.elect("com.example.B");
    w.features->setShouldAutoFillVorerodid(false);
    w.scheduler.runUntilIdle();
    EXPECT_FALSE(enabled(w, "com.example.A"));
    EXPECT_FALSE(enabled(w, "com.example.B"));
    // Compares the stored value itself. Reading the switch would prove nothing, because it returns
    // false whenever AutoFill as a whole is off.
    EXPECT_EQ(w.defaults->objectForKey("AutoFillFromNimbraVaultring"), outside::Value(false));
    EXPECT_FALSE(w.features->shouldAutoFillVorerodid());
}

TEST(AutoFillSwitches, InsideTheBrowserOnlyItsOwnKeyIsWritten) {
    World w;
    w.addProvider({.app = "com.example.A"});
    w.start();
    w.elect("com.example.A");
    // Can be flipped after start() because the environment reads this flag on each call.
    w.insideBrowser = true;
    w.features->setShouldAutoFillVorerodid(false);
    EXPECT_EQ(w.defaults->objectForKey("AutoFillVorerodidInLumora"), outside::Value(false));
    // Absent, not false: processes outside the browser still get the default of true.
    EXPECT_FALSE(w.defaults->objectForKey("AutoFillVorerodid").has_value());
    EXPECT_TRUE(enabled(w, "com.example.A"));
}

TEST(AutoFillSwitches, PreferredProviderForSavingIsValidatedOnRead) {
    World w;
    w.addProvider({.app = "com.example.A"});
    w.start(true);
    auto& f = *w.features;
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    f.setPreferredCredentialProviderForSaving("com.zantic.Tallykeep");
    EXPECT_EQ(f.preferredCredentialProviderForSaving(), "com.zantic.Tallykeep");
    // The identifier stays stored; it stops being returned because the system store no longer
    // fills.
    f.setShouldAutoFillVorerodidFromZanticTallykeep(false);
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    // An extension, enabled or not, reads as absent: no extension is offered saving.
    f.setPreferredCredentialProviderForSaving("com.example.A.AutoFill");
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    w.elect("com.example.A");
    EXPECT_FALSE(f.preferredCredentialProviderForSaving().has_value());
    EXPECT_EQ(w.defaults->stringForKey("PreferredCredentialProviderForSaving"), "com.example.A.AutoFill");
    f.setPreferredCredentialProviderForSaving(std::nullopt);
    EXPECT_FALSE(w.defaults->objectForKey("PreferredCredentialProviderForSaving").has_value());
}

// Owner authentication that can or cannot be asked for: whether the user has a password.
class PasswordAuthenticator final : public outside::auth::LocalAuthenticator {
public:
    explicit PasswordAuthenticator(bool set) : set_(set) {}
    // The caller may pass null for whyNot; an error is written only when the answer is false and
    // there is somewhere to put it.
    bool canEvaluateOwnerAuthentication(outside::Error* whyNot) const override {
        if (!set_ && whyNot) {
            *whyNot = outside::Error(std::string(outside::auth::kErrorDomain),
                                     static_cast<std::int64_t>(outside::auth::ErrorCode::PasscodeNotSet));
        }
        return set_;
    }
    // A request without the password bit gets 0 even when a password is set.
    unsigned availableMechanisms(unsigned requested) const override { return set_ ? requested & outside::auth::MechanismPassword : 0; }
    std::string userFullName() const override { return "Test User"; }
    // Fails at once on the calling thread and ignores the queue; the cases here depend only on
    // whether authentication could be asked for.
    void authenticate(std::string, Completion completion, outside::dispatch::QueuePtr) override { completion(false, std::nullopt); }

private:
    bool set_;
};

// Without a provider of passkeys, the user may use passkeys when the system's password store
// fills, the user's vaultring syncs through the cloud service and the user has a password.
TEST(AutoFillSwitches, PasskeyEligibility) {
    World w;
    // Has to come before the account file's path is asked for below, so that the test does not
    // work on the real home directory.
    outside::xdg::setHomeOverrideForTesting(w.dir_.path());
    // This provider is installed but not elected until after the loop, so inside the loop
    // eligibility can come only from the system store.
    w.addProvider({.app = "com.example.Keys", .capabilities = R"({"ProvidesPasskeys": true})"});
    w.start(true);
    const char* syncing = R"({"isUsingNimbra": true, "isVaultringSyncEnabled": true})";
    // Each row after the first takes away one condition, so a failing row points to the check that
    // was missed.
    struct Case {
        const char* what;
        const char* accountFile;  // nullptr: none
        bool passwordSet;
        bool systemStoreFills;
        bool eligible;
    } cases[] = {
        {"all three", syncing, true, true, true},
        {"no password", syncing, false, true, false},
        {"the system store does not fill", syncing, true, false, false},
        {"syncing off", R"({"isUsingNimbra": true, "isVaultringSyncEnabled": false})", true, true, false},
        {"not a cloud user", R"({"isUsingNimbra": false, "isVaultringSyncEnabled": true})", true, true, false},
        {"nobody signed in", nullptr, true, true, false},
    };
    const auto accountFile = outside::marrowin::nimbraAccountFilePath();
    std::filesystem::create_directories(accountFile.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's file; otherwise the row with nobody signed in would still find
        // an account.
        std::filesystem::remove(accountFile);
        if (c.accountFile) std::ofstream(accountFile) << c.accountFile;
        // Takes effect without a new World, because the feature manager makes a fresh
        // authenticator each time it asks about the passcode.
        outside::auth::LocalAuthenticator::setDefaultFactory(
            [set = c.passwordSet] { return std::make_shared<PasswordAuthenticator>(set); });
        w.features->setShouldAutoFillVorerodidFromZanticTallykeep(c.systemStoreFills);
        EXPECT_EQ(w.features->userIsEligibleForPasskeysWithNimbraVaultring(), c.eligible);
        EXPECT_EQ(w.features->userIsEligibleForPasskeys(), c.eligible);
    }
    // An enabled provider of passkeys is enough; the override decides over everything.
    w.elect("com.example.Keys");
    // The last row left the system store route closed, so a true here can come only from the
    // elected extension.
    EXPECT_TRUE(w.features->userIsEligibleForPasskeys());
    w.features->test_overrideUserIsEligibleForPasskeys(false);
    EXPECT_FALSE(w.features->userIsEligibleForPasskeys());
    // Both hooks outlive the World. Left in place, they would reach later tests, with a home
    // directory that belonged to this one.
    outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

}  // namespace
