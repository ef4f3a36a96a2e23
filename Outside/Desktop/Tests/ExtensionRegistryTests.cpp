#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/AssociatedDomains.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace outside::desktop;

class ExtensionRegistryTest : public ::testing::Test {
protected:
    ExtensionRegistryTest() {
        std::filesystem::create_directories(dir_ / "apps");
        std::ofstream(dir_ / "apps" / "a.json") << R"({"bundleIdentifier": "com.example.A", "teamIdentifier": "T1",
            "associatedDomains": ["webcredentials:*.a.example", {"service": "applinks", "domain": "links.a.example", "approved": false},
                                  {"service": "mystery", "domain": "m.example"}, {"domain": "noservice.example"}, "broken"],
            "extensions": [{"bundleIdentifier": "com.example.A.Ext", "extensionPoint": "p", "platform": 2},
                           {"bundleIdentifier": "com.example.A.Other", "extensionPoint": "q"}]})";
        std::ofstream(dir_ / "apps" / "b.json") << R"({"bundleIdentifier": "com.example.B", "platform": 6,
            "extensions": [{"bundleIdentifier": "com.example.B.Ext", "extensionPoint": "p"}]})";
        apps_ = std::make_shared<ApplicationRegistry>(std::vector<std::filesystem::path>{dir_ / "apps"}, dir_ / "elections.json");
        registry_ = ExtensionRegistry::make(apps_);
    }
    static outside::Value::Dictionary attributes(bool electedOnly, outside::Value::Array platforms = {}) {
        outside::Value::Dictionary d{{std::string(ExtensionRegistry::kExtensionPointKey), outside::Value("p")}};
        if (!platforms.empty()) d.emplace(ExtensionRegistry::kPlatformsKey, outside::Value(std::move(platforms)));
        if (electedOnly) d.emplace(ExtensionRegistry::kUserElectionKey, outside::Value("1"));
        return d;
    }

    outside::dispatch::TestScheduler scheduler_;
    outside::testing::TemporaryDirectory dir_;
    std::shared_ptr<ApplicationRegistry> apps_;
    std::shared_ptr<ExtensionRegistry> registry_;
};

TEST_F(ExtensionRegistryTest, MatchesByPointPlatformAndElection) {
    EXPECT_EQ(registry_->findExtensions(attributes(false))->size(), 2u);
    auto desktopOnly = registry_->findExtensions(attributes(false, {outside::Value(1), outside::Value(6)}));
    ASSERT_EQ(desktopOnly->size(), 1u);
    EXPECT_EQ(desktopOnly->front()->identifier(), "com.example.B.Ext");  // inherits its app's platform
    EXPECT_TRUE(registry_->findExtensions(attributes(true))->empty());
    ASSERT_TRUE(desktopOnly->front()->setUserElection(0x0101).ok());
    EXPECT_EQ(registry_->findExtensions(attributes(true))->size(), 1u);
    EXPECT_EQ(desktopOnly->front(), registry_->findExtensions(attributes(true))->front());  // one object per extension
    // The election survives a reload of the registry.
    ApplicationRegistry reloaded({dir_ / "apps"}, dir_ / "elections.json");
    EXPECT_EQ(reloaded.extensionElection("com.example.B.Ext"), 0x0101);
    EXPECT_TRUE(reloaded.isExtensionElected("com.example.B.Ext"));
}

TEST_F(ExtensionRegistryTest, ASessionHearsOnlyChangesOfItsOwnSet) {
    int allReports = 0, electedReports = 0;
    registry_->beginMatchingExtensions(attributes(false), [&](auto, auto) { ++allReports; });
    auto elected = registry_->beginMatchingExtensions(attributes(true), [&](auto list, auto) { (void)list; ++electedReports; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(allReports, 1);
    EXPECT_EQ(electedReports, 1);
    auto ext = registry_->findExtensions(attributes(false))->front();
    ASSERT_TRUE(ext->setUserElection(1).ok());
    scheduler_.runUntilIdle();
    EXPECT_EQ(allReports, 1);
    EXPECT_EQ(electedReports, 2);
    ASSERT_TRUE(ext->setUserElection(0x0101).ok());  // still elected: the set is unchanged
    scheduler_.runUntilIdle();
    EXPECT_EQ(electedReports, 2);
    registry_->endMatchingExtensions(elected);
    ASSERT_TRUE(ext->setUserElection(2).ok());
    scheduler_.runUntilIdle();
    EXPECT_EQ(electedReports, 2);
    EXPECT_EQ(registry_->activeMatchingSessionCount(), 1u);
}

TEST_F(ExtensionRegistryTest, AssociatedDomainsComeFromTheManifest) {
    auto all = AssociatedDomains::serviceDetailsWithServiceSpecifier({}, *apps_);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 4u);  // "broken" is no declaration
    EXPECT_EQ((*all)[0].serviceSpecifier.serviceType, AssociatedDomainServiceType::WebCredentials);
    EXPECT_EQ((*all)[0].serviceSpecifier.domain, "*.a.example");
    EXPECT_EQ((*all)[0].serviceSpecifier.applicationIdentifier, "T1.com.example.A");
    EXPECT_TRUE((*all)[0].isApproved);
    EXPECT_FALSE((*all)[1].isApproved);
    EXPECT_EQ((*all)[2].serviceSpecifier.serviceType, AssociatedDomainServiceType::Unknown);
    EXPECT_FALSE((*all)[3].serviceSpecifier.serviceType.has_value());
    AssociatedDomainServiceSpecifier other;
    other.applicationIdentifier = "com.example.B";
    EXPECT_TRUE(AssociatedDomains::serviceDetailsWithServiceSpecifier(other, *apps_)->empty());
}

// A process's program is looked up by its path as the kernel names it, as another spelling of
// the same path, or through a link to it; the record read in place is the one copied out.
TEST(ApplicationRegistryTest, RecordForExecutableBySpellingOrLink) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "apps");
    std::filesystem::create_directories(dir / "bin");
    for (const char* name : {"a", "b"}) std::ofstream(dir / "bin" / name) << "x";
    std::filesystem::create_symlink(dir / "bin" / "b", dir / "link-to-b");
    const auto bin = std::filesystem::canonical(dir / "bin");
    std::ofstream(dir / "apps" / "a.json") << R"({"bundleIdentifier": "com.example.A", "executable": ")" << (bin / "a").string() << R"("})";
    std::ofstream(dir / "apps" / "b.json") << R"({"bundleIdentifier": "com.example.B", "executable": ")" << (bin / "b").string() << R"("})";
    ApplicationRegistry registry({dir / "apps"}, dir / "elections.json");
    const struct {
        std::filesystem::path asked;
        const char* found;  // null: no record
    } cases[] = {
        {bin / "a", "com.example.A"},
        {bin / "b", "com.example.B"},
        {bin.string() + "//b", "com.example.B"},
        {bin / "." / "a", "com.example.A"},
        {dir / "link-to-b", "com.example.B"},
        {bin / "c", nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.string());
        const BundleRecord* inPlace = registry.recordInPlaceForExecutable(c.asked);
        auto copied = registry.recordForExecutable(c.asked);
        if (!c.found) {
            EXPECT_EQ(inPlace, nullptr);
            EXPECT_FALSE(copied);
            continue;
        }
        ASSERT_NE(inPlace, nullptr);
        ASSERT_TRUE(copied);
        EXPECT_EQ(inPlace->bundleIdentifier, c.found);
        EXPECT_EQ(copied->bundleIdentifier, c.found);
        EXPECT_EQ(registry.recordInPlaceForExecutable(c.asked), inPlace);  // the registry's own record, every time
    }
}

// The workspace answers an application's location with its manifest; the application read
// from there is found by it, and nothing is found at any other file.
TEST(ApplicationRegistryTest, AnApplicationIsFoundAtTheManifestItWasReadFrom) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "apps");
    std::ofstream(dir / "apps" / "a.json") << R"({"bundleIdentifier": "com.example.A",
        "extensions": [{"bundleIdentifier": "com.example.A.Ext", "extensionPointIdentifier": "com.example.point"}]})";
    std::ofstream(dir / "apps" / "p.json") << R"({"bundleIdentifier": "com.example.P", "isPlaceholder": true})";
    ApplicationRegistry registry({dir / "apps"}, dir / "elections.json");
    const struct {
        std::filesystem::path asked;
        const char* found;  // null: no application
    } cases[] = {
        {dir / "apps" / "a.json", "com.example.A"},
        {dir / "apps" / "p.json", nullptr},  // a placeholder cannot run yet
        {dir / "apps" / "b.json", nullptr},
        {dir / "apps", nullptr},
    };
    for (const auto& c : cases) {
        auto found = registry.applicationAtBundleURL(c.asked);
        EXPECT_EQ(found ? std::optional(found->bundleIdentifier) : std::nullopt, c.found ? std::optional<std::string>(c.found) : std::nullopt)
            << c.asked;
    }
}

}  // namespace

namespace {

// Sets an environment variable for one scope, or clears it, and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// An installed program finds the records its installation ships (the password manager's among
// them) under its own prefix, between the user's and the system's; an installation in the
// user's data folder is read once.
TEST(ApplicationRegistryTest, TheDefaultDirectoriesHoldTheInstallationsOwnOnce) {
    ScopedVariable registry("LUMORA_APPLICATION_REGISTRY", nullptr);
    const auto binary = std::filesystem::canonical("/proc/self/exe");
    const auto prefix = binary.parent_path().parent_path();
    const auto installed = prefix / "share" / "lumora" / "applications";
    outside::testing::TemporaryDirectory home;
    const struct {
        std::filesystem::path dataHome;
        std::vector<std::filesystem::path> directories;
    } cases[] = {
        {home.path(), {home.path() / "lumora" / "applications", installed, "/usr/share/lumora/applications"}},
        // The installation is the user's own (its prefix's share is the data folder).
        {prefix / "share", {installed, "/usr/share/lumora/applications"}},
    };
    for (const auto& c : cases) {
        ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome.c_str());
        EXPECT_EQ(ApplicationRegistry::defaultDirectories(), c.directories) << c.dataHome;
    }
}

}  // namespace
