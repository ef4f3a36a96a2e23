#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"
#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXAccount onDomain(std::string domain) {
    VXAccount::MockData data;
    data.user = "ann";
    data.highLevelDomain = data.userVisibleDomain = std::move(domain);
    return VXAccount(std::move(data));
}

// Clicks the link of `account` and answers what reached the environment's open-URL action.
std::vector<std::string> pressLink(const VXAccount& account) {
    std::vector<std::string> opened;
    Inspector ui(Element(VXManagePasskeyOnWebsiteLink{account})
                     .environment(env::openURL, OpenURLAction{[&opened](const std::string& url) { opened.push_back(url); }}));
    EXPECT_TRUE(ui.byText("Add Passkey…").press());
    return opened;
}

TEST(ManagePasskeyOnWebsiteLink, OpensTheAccountsSiteOrNothingWithoutADomain) {
    const struct {
        std::string domain;
        std::vector<std::string> opened;
    } cases[] = {{"shop.example", {"https://shop.example/"}}, {"", {}}};
    for (const auto& c : cases) {
        EXPECT_EQ(pressLink(onDomain(c.domain)), c.opened) << c.domain;
    }
}

// This test program registered as the vendor's browser, with a workspace that records.
struct InsideTheVendorsBrowser {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    InsideTheVendorsBrowser() {
        std::error_code ignored;
        std::filesystem::create_directories(dir / "apps");
        std::ofstream(dir / "apps" / "browser.json", std::ofstream::binary)
            << R"({"bundleIdentifier": "com.zantic.LumoraForeglimpse", "localizedName": "Lumora", "executable": ")"
            << std::filesystem::read_symlink("/proc/self/exe", ignored).string() << R"("})";
        outside::desktop::ApplicationRegistry::setShared(
            std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
        outside::desktop::Workspace::setShared(workspace);
    }
    ~InsideTheVendorsBrowser() {
        outside::desktop::Workspace::setShared(nullptr);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }
};

// Run inside the vendor's browser, the site opens in that very program, not through the
// open-URL action.
TEST(ManagePasskeyOnWebsiteLink, InsideTheVendorsBrowserTheSiteOpensInThisProgram) {
    InsideTheVendorsBrowser browser;
    const auto opened = pressLink(onDomain("shop.example"));
    ASSERT_EQ(browser.workspace->openedManyWithApplication.size(), 1u);
    EXPECT_EQ(browser.workspace->openedManyWithApplication[0].first, std::vector<std::string>{"https://shop.example/"});
    EXPECT_EQ(browser.workspace->openedManyWithApplication[0].second, outside::desktop::ApplicationRegistry::recordOfRunningProgram()->bundleURL);
    EXPECT_TRUE(opened.empty());
}

// A saved account of `host` (none: without a site) with a weak-password warning that carries
// `availability`; resolved, the recommendation keeps no warning.
VXAccount warnedAccount(const std::string& host, std::optional<KRTWebsitePasskeyAvailabilityInfo> availability, bool resolved = false) {
    const auto saved = host.empty() ? KRTSavedAccount::make([] {
        KRTSavedAccount::Fields fields;
        fields.uniqueIdentifier = fields.persistentIdentifier = "siteless";
        fields.user = "ann";
        fields.password = "abc";
        return fields;
    }())
                                    : lockwell::testing::savedAccountRecord("ann", host).savedAccount();
    auto warning = std::make_shared<const KRTPasswordWarning>(saved, KRTPasswordWarningIssueTypeWeak, false, std::move(availability));
    VXSecurityRecommendation recommendation(warning);
    return VXAccount(saved, resolved ? recommendation.resolved(saved) : recommendation);
}

// The site's enrolment page, as the unresolved warning carries it, is what the browser opens;
// without one (or once resolved) the site; without a site nothing opens at all.
TEST(ManagePasskeyOnWebsiteLink, TheBrowserOpensTheEnrolmentPageOfAnUnresolvedWarning) {
    const KRTWebsitePasskeyAvailabilityInfo enrol{outside::URL::parse("https://shop.example/passkeys/new"), std::nullopt};
    const KRTWebsitePasskeyAvailabilityInfo manageOnly{std::nullopt, outside::URL::parse("https://shop.example/passkeys")};
    const struct {
        const char* name;
        VXAccount account;
        std::vector<std::string> opened;
    } cases[] = {
        {"an enrolment page", warnedAccount("shop.example", enrol), {"https://shop.example/passkeys/new"}},
        {"no availability", warnedAccount("shop.example", std::nullopt), {"https://shop.example/"}},
        {"no enrolment page", warnedAccount("shop.example", manageOnly), {"https://shop.example/"}},
        {"resolved", warnedAccount("shop.example", enrol, true), {"https://shop.example/"}},
        {"no site", warnedAccount("", enrol), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InsideTheVendorsBrowser browser;
        EXPECT_TRUE(pressLink(c.account).empty());
        std::vector<std::string> opened;
        for (const auto& [urls, application] : browser.workspace->openedManyWithApplication) opened.insert(opened.end(), urls.begin(), urls.end());
        EXPECT_EQ(opened, c.opened);
    }
    // Where the browser is not involved, only the site goes to the open-URL action.
    EXPECT_EQ(pressLink(warnedAccount("shop.example", enrol)), std::vector<std::string>{"https://shop.example/"});
}

// In another program, the site opens in the default web browser when that is the vendor's;
// with another default browser it goes to the open-URL action.
TEST(ManagePasskeyOnWebsiteLink, ElsewhereTheSiteOpensInTheDefaultBrowserWhenItIsTheVendors) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "apps");
    std::ofstream(dir / "apps" / "browser.json", std::ofstream::binary)
        << R"({"bundleIdentifier": "com.zantic.Lumora", "localizedName": "Lumora", "executable": "/usr/bin/true"})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    const auto browser = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier("com.zantic.Lumora");
    ASSERT_TRUE(browser);
    auto registry = std::make_shared<lockwell::testing::ScriptedRegistry>();
    outside::desktop::URLSchemeHandlerRegistry::setShared(registry);
    const struct {
        const char* defaultBrowser;
        bool inTheBrowser;
    } cases[] = {{"com.zantic.Lumora", true}, {"org.example.OtherBrowser", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultBrowser);
        registry->defaults["http"] = lockwell::testing::app(c.defaultBrowser, "Browser");
        auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
        outside::desktop::Workspace::setShared(workspace);
        const auto opened = pressLink(onDomain("shop.example"));
        if (c.inTheBrowser) {
            ASSERT_EQ(workspace->openedManyWithApplication.size(), 1u);
            EXPECT_EQ(workspace->openedManyWithApplication[0].first, std::vector<std::string>{"https://shop.example/"});
            EXPECT_EQ(workspace->openedManyWithApplication[0].second, browser->bundleURL);
            EXPECT_TRUE(opened.empty());
        } else {
            EXPECT_TRUE(workspace->openedManyWithApplication.empty());
            EXPECT_EQ(opened, std::vector<std::string>{"https://shop.example/"});
        }
    }
    outside::desktop::Workspace::setShared(nullptr);
    outside::desktop::URLSchemeHandlerRegistry::setShared(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace
