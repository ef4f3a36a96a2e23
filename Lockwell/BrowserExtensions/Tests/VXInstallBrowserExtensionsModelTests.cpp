/*
 * Checks the order in which the model lists browsers and how it narrows them to those that are
 * installed and have a store. Each test sets the installed identifiers on a recording workspace,
 * makes a model over a fixed set of browsers and reads its lists. The installed list is worked out
 * on the first request and then kept for the model's life, so the workspace has to be set up
 * before that request, and a later change shows only in a new model.
 */
#include <gtest/gtest.h>

#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsModel.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

// Keeps the order, so comparing its result checks the sorting as well as the contents.
std::vector<std::string> identifiers(const std::vector<KRTKnownWebBrowser>& browsers) {
    std::vector<std::string> out;
    for (const auto& b : browsers) out.push_back(b.bundleIdentifier);
    return out;
}

// Puts the recording workspace in place for the length of a test. The body of the constructor can
// already use it because members are initialised first.
class InstallBrowserExtensionsModelTest : public ::testing::Test {
protected:
    InstallBrowserExtensionsModelTest() { outside::desktop::Workspace::setShared(workspace); }
    ~InstallBrowserExtensionsModelTest() override {
        scope.reset();
        outside::desktop::Workspace::setShared(nullptr);
    }

    // A model over a manager of these browsers; the manager stays the dependency's until the
    // next model is made.
    std::shared_ptr<VXInstallBrowserExtensionsModel> makeModel(std::optional<std::string> defaultBrowser = std::nullopt) {
        // Handed over in none of the expected orders, so a model that left the list unsorted would
        // fail.
        auto manager = std::make_shared<KRTKnownWebBrowserManager>(std::vector<KRTKnownWebBrowser>{charlie, bravo, foreglimpse, alpha, lumora},
                                                                   std::move(defaultBrowser));
        // Ends the old override before the new one begins. A plain assignment would build the new
        // scope first and destroy the old one after it, so the two would overlap.
        scope.reset();
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::knownWebBrowserManager, manager));
        return std::make_shared<VXInstallBrowserExtensionsModel>();
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
    const KRTKnownWebBrowser lumora{"com.zantic.Lumora", "Lumora", {"https://apps.example.org/"}, std::nullopt, true};
    const KRTKnownWebBrowser foreglimpse{"com.zantic.LumoraForeglimpse", "Lumora Foreglimpse", {"https://apps.example.org/"}, std::nullopt, true};
    const KRTKnownWebBrowser alpha{"org.example.alpha", "alpha", {"https://addons.mozilla.org/"}};
    const KRTKnownWebBrowser bravo{"org.example.Bravo", "Bravo", {"https://chromewebstore.google.com/"}};
    const KRTKnownWebBrowser charlie{"org.example.Charlie", "Charlie", {}};  // no store serves it
};

// A default browser leads its own group only: Charlie moves ahead of alpha and Bravo but stays
// behind the two system browsers, while Foreglimpse as the default passes Lumora. An unknown
// default changes nothing.
TEST_F(InstallBrowserExtensionsModelTest, TheSystemBrowserLeadsAndTheDefaultBrowserMovesAheadOfItsGroup) {
    struct Case {
        std::optional<std::string> defaultBrowser;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        // Names compare ignoring case: "alpha" before "Bravo".
        {std::nullopt, {"com.zantic.Lumora", "com.zantic.LumoraForeglimpse", "org.example.alpha", "org.example.Bravo", "org.example.Charlie"}},
        {"org.example.Charlie", {"com.zantic.Lumora", "com.zantic.LumoraForeglimpse", "org.example.Charlie", "org.example.alpha", "org.example.Bravo"}},
        {"com.zantic.Lumora", {"com.zantic.Lumora", "com.zantic.LumoraForeglimpse", "org.example.alpha", "org.example.Bravo", "org.example.Charlie"}},
        {"com.zantic.LumoraForeglimpse",
         {"com.zantic.LumoraForeglimpse", "com.zantic.Lumora", "org.example.alpha", "org.example.Bravo", "org.example.Charlie"}},
        {"org.example.Unknown", {"com.zantic.Lumora", "com.zantic.LumoraForeglimpse", "org.example.alpha", "org.example.Bravo", "org.example.Charlie"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultBrowser.value_or("no default"));
        EXPECT_EQ(identifiers(makeModel(c.defaultBrowser)->knownWebBrowsers.get()), c.order);
    }
    // Lower ranks come first. Bravo as the default gets 3, still behind the system browsers' 1 and
    // 2, and Lumora as the default drops from 1 to -1.
    const KRTKnownWebBrowserManager withDefault({lumora, foreglimpse, bravo}, "org.example.Bravo");
    EXPECT_EQ(VXInstallBrowserExtensionsModel::webBrowserSortRank(lumora, withDefault), 1);
    EXPECT_EQ(VXInstallBrowserExtensionsModel::webBrowserSortRank(foreglimpse, withDefault), 2);
    EXPECT_EQ(VXInstallBrowserExtensionsModel::webBrowserSortRank(bravo, withDefault), 3);
    EXPECT_EQ(VXInstallBrowserExtensionsModel::webBrowserSortRank(lumora, KRTKnownWebBrowserManager({lumora}, "com.zantic.Lumora")), -1);
}

TEST_F(InstallBrowserExtensionsModelTest, OnlyInstalledBrowsersThatAStoreServesAreListedAndTheListIsKept) {
    workspace->installed = {"com.zantic.Lumora", "org.example.alpha", "org.example.Charlie"};
    auto model = makeModel();
    EXPECT_FALSE(model->cachedInstalledWebBrowsers.get());
    int notified = 0;
    // Attached before the first request, so it sees the list being stored; the count must then
    // stay at one however often the list is read.
    auto subscription = model->cachedInstalledWebBrowsers.observe([&](const auto&, const auto&) { ++notified; });

    // Bravo is not installed; Charlie is, but no store serves it.
    EXPECT_EQ(identifiers(model->installedWebBrowsers()), (std::vector<std::string>{"com.zantic.Lumora", "org.example.alpha"}));
    EXPECT_EQ(notified, 1);
    // An unchanged number of lookups shows that the second request used the kept list and did not
    // merely arrive at the same result.
    const auto probes = workspace->probed.size();

    workspace->installed.insert("org.example.Bravo");
    EXPECT_EQ(model->installedWebBrowsers().size(), 2u) << "a browser installed meanwhile waits for the next page";
    EXPECT_EQ(workspace->probed.size(), probes);
    EXPECT_EQ(notified, 1);
    // A new model starts without a list, asks again and finds Bravo besides Lumora and alpha;
    // Charlie is still left out.
    EXPECT_EQ(makeModel()->installedWebBrowsers().size(), 3u);
}

// No list yet and an empty list are different states. If the empty list counted as not yet worked
// out, the second request would ask the workspace again and find alpha.
TEST_F(InstallBrowserExtensionsModelTest, NoQualifyingBrowserIsAnEmptyListKeptAsSuch) {
    auto model = makeModel();
    EXPECT_TRUE(model->installedWebBrowsers().empty());
    ASSERT_TRUE(model->cachedInstalledWebBrowsers.get());
    EXPECT_TRUE(model->cachedInstalledWebBrowsers.get()->empty());
    const auto probes = workspace->probed.size();
    workspace->installed = {"org.example.alpha"};
    EXPECT_TRUE(model->installedWebBrowsers().empty());
    EXPECT_EQ(workspace->probed.size(), probes);
}

}  // namespace
