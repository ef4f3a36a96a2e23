#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/IdentityStore/Tests/IdentityStoreTestSupport.h"
#include "Plinthor/IdentityStore/XJCredentialIdentityStoreIdentifier.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"

namespace {

using identitytest::await;

TEST(XJCredentialIdentityStoreIdentifier, FromApplicationRefusesNamesThatLeaveTheDirectory) {
    struct Case {
        std::string bundle;
        std::optional<std::string> team;
        std::optional<std::string> identifier;
    } cases[] = {
        {"com.example.Vault", "ABCDE12345", "com.example.Vault (ABCDE12345)"},
        {"com.example.Vault", std::nullopt, "com.example.Vault (UNSIGNED)"},
        {"com.example.Vault", "0000000000", "com.example.Vault (UNSIGNED)"},  // a record's "no team"
        {"com/example", "T", std::nullopt},
        {"..", "T", std::nullopt},
        {".", std::nullopt, std::nullopt},
        {".hidden", "T", std::nullopt},
        {std::string("com.ex\0ample", 12), "T", std::nullopt},
        {"com.example", "../..", std::nullopt},
        {"com.example", "T/x", std::nullopt},
        {"com.example", "", std::nullopt},
        {"", "T", std::nullopt},
        {"line\nbreak", "T", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithApplication(c.bundle, c.team), c.identifier) << c.bundle;
    }
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() {
        std::filesystem::create_directories(dir_ / "apps");
        write("vault.json", R"({"bundleIdentifier": "com.example.Vault", "teamIdentifier": "ABCDE12345",
            "executable": "bin/vault", "localizedName": "Vault",
            "extensions": [{"bundleIdentifier": "com.example.Vault.AutoFill", "executable": "bin/vault-autofill",
                            "extensionPoint": "com.zantic.authentication-services-credential-provider-ui",
                            "attributes": {"ProvidesPasswords": true}}]})");
        write("plain.json", R"({"bundleIdentifier": "org.example.Plain", "executable": "bin/plain"})");
        write("broken.json", "{not json");
        write("zz-again.json", R"({"bundleIdentifier": "com.example.Other", "executable": "bin/other"})");
        write("aa-impostor.json", R"({"bundleIdentifier": "org.example.Plain", "executable": "bin/impostor"})");
        registry_ = std::make_unique<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir_ / "apps"}, dir_ / "elections.json");
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / "apps" / name) << text; }

    outside::testing::TemporaryDirectory dir_;
    std::unique_ptr<outside::desktop::ApplicationRegistry> registry_;
};

TEST_F(RegistryTest, IdentifiersComeFromWhatTheRegistrySaysOfTheExecutable) {
    auto bin = dir_ / "apps" / "bin";
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExecutable(bin / "vault", *registry_),
              "com.example.Vault (ABCDE12345)");
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExecutable(bin / "vault-autofill", *registry_),
              "com.example.Vault (ABCDE12345)");
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExecutable(bin / "other", *registry_),
              "com.example.Other (UNSIGNED)");
    // Two manifests claim org.example.Plain: neither program gets its store, whichever is read first.
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExecutable(bin / "impostor", *registry_), std::nullopt);
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExecutable(bin / "plain", *registry_), std::nullopt);
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExecutable(bin / "unknown", *registry_), std::nullopt);

    auto extension = registry_->recordForBundleIdentifier("com.example.Vault.AutoFill");
    ASSERT_TRUE(extension);
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExtension(*extension, *registry_),
              "com.example.Vault (ABCDE12345)");
    auto orphan = *extension;
    orphan.containingBundleIdentifier = "com.example.Gone";
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithExtension(orphan, *registry_), std::nullopt);
}

TEST_F(RegistryTest, AuditTokensAndConnectionsNameTheStoreOfTheRunningProgram) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    write("self.json", R"({"bundleIdentifier": "com.example.Tests", "teamIdentifier": "TEAM", "executable": ")" +
                           self.string() + "\"}");
    outside::desktop::ApplicationRegistry registry({dir_ / "apps"}, dir_ / "elections.json");
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithAuditToken(outside::ipc::AuditToken::current(), registry),
              "com.example.Tests (TEAM)");
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithAuditToken(outside::ipc::AuditToken::current(), *registry_),
              std::nullopt);
    EXPECT_EQ(XJCredentialIdentityStoreIdentifierCreateWithConnectionToExtension(nullptr), std::nullopt);
}

TEST_F(RegistryTest, ElectionsPersistAcrossLoads) {
    EXPECT_FALSE(registry_->isExtensionElected("com.example.Vault.AutoFill"));
    ASSERT_TRUE(registry_->setExtensionElected("com.example.Vault.AutoFill", true).ok());
    outside::desktop::ApplicationRegistry reloaded({dir_ / "apps"}, dir_ / "elections.json");
    EXPECT_TRUE(reloaded.isExtensionElected("com.example.Vault.AutoFill"));
    ASSERT_TRUE(reloaded.setExtensionElected("com.example.Vault.AutoFill", false).ok());
    EXPECT_FALSE(reloaded.isExtensionElected("com.example.Vault.AutoFill"));
    EXPECT_EQ(reloaded.extensionsForPoint("com.zantic.authentication-services-credential-provider-ui").size(), 1u);
}

class StoreManagerTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir_;
    std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager_ =
        std::make_shared<XJExternalCredentialIdentityStoreManager>(dir_.path());
    using StorePtr = std::shared_ptr<XJExternalCredentialIdentityStore>;
    StorePtr get(std::optional<std::string> identifier) {
        return await<StorePtr>([&](auto done) { manager_->getCredentialIdentityStoreWithIdentifier(identifier, done); });
    }
    std::pair<bool, std::optional<outside::Error>> removeStore(std::optional<std::string> identifier) {
        using R = std::pair<bool, std::optional<outside::Error>>;
        return await<R>([&](auto done) {
            manager_->removeCredentialIdentityStoreWithIdentifier(identifier, [done](bool ok, std::optional<outside::Error> e) {
                done(R{ok, std::move(e)});
            });
        });
    }
};

TEST_F(StoreManagerTest, StoresLiveInTheirIdentifiersDirectory) {
    auto a = get("com.example.Vault (UNSIGNED)");
    auto b = get("com.example.Vault (UNSIGNED)");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->databaseURL(), b->databaseURL());
    EXPECT_EQ(a->databaseURL(), dir_ / "com.zantic.Keystile" / "CredentialProviders" / "com.example.Vault (UNSIGNED)" /
                                    "Identities" / "Identities.db");
    EXPECT_EQ(identitytest::open(a), 0);
    identitytest::close(a);
    EXPECT_TRUE(std::filesystem::exists(a->databaseURL()));

    auto [removed, error] = removeStore("com.example.Vault (UNSIGNED)");
    EXPECT_TRUE(removed);
    EXPECT_FALSE(std::filesystem::exists(a->databaseURL().parent_path()));
    EXPECT_TRUE(std::filesystem::exists(a->databaseURL().parent_path().parent_path())) << "the container stays";
}

// An app without a team once had its store under "(0000000000)": that store is still found,
// moved to the "(UNSIGNED)" name, and removed with the app's store.
TEST_F(StoreManagerTest, AStoreUnderTheEarlierUnsignedNameIsFoundAndRemoved) {
    const auto providers = dir_ / "com.zantic.Keystile" / "CredentialProviders";
    auto earlierFile = [&](const std::string& app) { return providers / (app + " (0000000000)") / "Identities" / "Identities.db"; };
    auto currentFile = [&](const std::string& app) { return providers / (app + " (UNSIGNED)") / "Identities" / "Identities.db"; };
    auto saveAt = [&](const std::filesystem::path& file, const char* user) {
        auto store = std::make_shared<XJExternalCredentialIdentityStore>(file);
        ASSERT_EQ(identitytest::open(store), 0);
        ASSERT_TRUE(identitytest::save(*store, {identitytest::password("example.com", user)}));
        identitytest::close(store);
    };
    auto users = [&](const std::string& app) {
        std::vector<std::string> out;
        auto store = get(app + " (UNSIGNED)");
        EXPECT_EQ(identitytest::open(store, false), 0);
        for (const auto& i : identitytest::all(*store)) out.push_back(i->user());
        identitytest::close(store);
        return out;
    };

    saveAt(earlierFile("org.example.Moved"), "earlier");
    EXPECT_EQ(users("org.example.Moved"), std::vector<std::string>{"earlier"});
    EXPECT_TRUE(std::filesystem::exists(currentFile("org.example.Moved")));
    EXPECT_FALSE(std::filesystem::exists(earlierFile("org.example.Moved").parent_path().parent_path()));

    // A store under the current name wins; the earlier one is left as it is, until removal.
    saveAt(currentFile("org.example.Both"), "current");
    saveAt(earlierFile("org.example.Both"), "earlier");
    EXPECT_EQ(users("org.example.Both"), std::vector<std::string>{"current"});
    EXPECT_TRUE(removeStore("org.example.Both (UNSIGNED)").first);
    EXPECT_FALSE(std::filesystem::exists(currentFile("org.example.Both").parent_path()));
    EXPECT_FALSE(std::filesystem::exists(earlierFile("org.example.Both").parent_path()));

    // Never asked for under its current name: removal finds it all the same.
    saveAt(earlierFile("org.example.Left"), "earlier");
    EXPECT_TRUE(removeStore("org.example.Left (UNSIGNED)").first);
    EXPECT_FALSE(std::filesystem::exists(earlierFile("org.example.Left").parent_path()));
}

TEST_F(StoreManagerTest, RemovingAStoreThatNeverExistedSucceeds) {
    EXPECT_TRUE(removeStore("org.never (T)").first);
}

TEST_F(StoreManagerTest, UnsafeOrMissingIdentifiersGetNoStore) {
    for (std::optional<std::string> bad : {std::optional<std::string>(), std::optional<std::string>(".."),
                                           std::optional<std::string>("a/../../b"), std::optional<std::string>("")}) {
        EXPECT_FALSE(get(bad));
        auto [removed, error] = removeStore(bad);
        EXPECT_FALSE(removed);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(XJExternalCredentialIdentityStoreErrorDomain, 0));
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "com.zantic.Keystile" / "b"));
}

}  // namespace
