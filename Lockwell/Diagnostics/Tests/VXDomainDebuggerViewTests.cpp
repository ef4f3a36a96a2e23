// The domain debugger: when a fetch may start, the error for a domain that makes no address,
// the entries of a fetch over a probing service of the test's own, and edits while a fetch runs.
#include <gtest/gtest.h>

#include "Lockwell/Diagnostics/Tests/DebugViewsTest.h"
#include "Lockwell/Diagnostics/VXDomainDebuggerView.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Entry = VXDomainDebuggerView::Entry;
using ViewState = VXDomainDebuggerView::ViewState;

namespace {

// Answers what the test sets, once the test lets it; keeps the sites it was asked about.
class HeldReliabilityService final : public KRTWebsitePasswordChangeURLReliabilityService {
public:
    void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) override {
        asked.push_back(site.absoluteString());
        pendingReliability = [this, completion] { completion(reliability); };
        if (!hold) answer();
    }
    void wellKnownURLResponseStatusCode(const outside::URL&, StatusCodeCompletion completion) override { completion(status); }
    void answer() {
        if (auto pending = std::exchange(pendingReliability, nullptr)) pending();
    }

    bool hold = false;
    KRTWellKnownURLResponseCodeReliability reliability = KRTWellKnownURLResponseCodeReliability::reliable;
    outside::Result<int> status = 200;
    std::function<void()> pendingReliability;
    std::vector<std::string> asked;
};

class DomainDebuggerTest : public DebugViewsTest {
protected:
    // The quirk tables name shop.example's change-password page and allow automatic password
    // changes there; they name nothing of other domains.
    void SetUp() override {
        DebugViewsTest::SetUp();
        KRTAutoFillQuirksManager::Tables tables;
        tables.changePasswordURLs = {{"shop.example", "https://shop.example/account/password"}};
        tables.automaticPasswordChangeAllowlist = {"shop.example"};
        scope.reset();
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(
            VXDependencyStoreProxy()
                .overriding(VXDependencyKeyPaths::accountStore, accounts)
                .overriding(VXDependencyKeyPaths::debugSettingsManager, manager)
                .overriding(VXDependencyKeyPaths::appDefaults, defaults)
                .overriding(VXDependencyKeyPaths::autoFillQuirksManager, std::make_shared<KRTAutoFillQuirksManager>(std::move(tables))));
        view.service = service;
    }
    std::vector<Entry> fetched(const std::string& domain) {
        Inspector ui{Element(view)};
        EXPECT_TRUE(ui.byKind(Kind::textField).type(domain));
        EXPECT_TRUE(ui.byText("Fetch").press());
        scheduler.runUntilIdle();
        const ViewState state = view.state->get();
        EXPECT_EQ(state.kind, ViewState::Kind::results);
        return state.entries;
    }

    std::shared_ptr<HeldReliabilityService> service = std::make_shared<HeldReliabilityService>();
    VXDomainDebuggerView view;
};

}  // namespace

TEST(DomainDebuggerReliability, NamesTheThreeVerdictsAndShowsAnyOtherValueAsUnknown) {
    for (const auto& [raw, text] : std::vector<std::pair<int, std::string>>{{0, "unreliable"}, {1, "reliable"}, {2, "not sure"}, {7, "unknown (7)"}})
        EXPECT_EQ(VXDomainDebuggerView::reliabilityText(raw), text);
}

TEST(DomainDebuggerFetching, StartsOnlyForADomainWhileNoFetchRuns) {
    EXPECT_FALSE(VXDomainDebuggerView::canFetch("", ViewState{}));
    EXPECT_TRUE(VXDomainDebuggerView::canFetch("shop.example", ViewState{}));
    EXPECT_FALSE(VXDomainDebuggerView::canFetch("shop.example", ViewState::fetching()));
    EXPECT_TRUE(VXDomainDebuggerView::canFetch("shop.example", ViewState::error("x")));
}

TEST_F(DomainDebuggerTest, ADomainThatMakesNoAddressShowsTheErrorPlaceholder) {
    Inspector ui{Element(view)};
    ASSERT_TRUE(ui.byKind(Kind::textField).type("[broken"));
    ASSERT_TRUE(ui.byText("Fetch").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(view.state->get(), ViewState::error("Could not create URL from domain"));
    EXPECT_TRUE(ui.byText("Error").exists());
    EXPECT_TRUE(ui.byText("Could not create URL from domain").exists());
    EXPECT_TRUE(service->asked.empty());
}

TEST_F(DomainDebuggerTest, AnEmptyDomainCannotBeFetchedByButtonOrReturn) {
    Inspector ui{Element(view)};
    EXPECT_FALSE(ui.byText("Fetch").isEnabled());
    EXPECT_TRUE(ui.byKind(Kind::textField).submit());
    scheduler.runUntilIdle();
    EXPECT_EQ(view.state->get().kind, ViewState::Kind::empty);
}

TEST_F(DomainDebuggerTest, TheToolbarClosesTheViewWithTheCloseRoleAndEscape) {
    Inspector ui{Element(view)};
    NodeRef close;
    for (const NodeRef& button : ui.root().allByKind(Kind::button))
        if (button.text() == "Close") close = button;
    ASSERT_TRUE(close.exists());
    EXPECT_EQ(close->control()->role, ButtonRole::close);
    const Modifier* shortcut = close->modifier(ModKind::shortcut);
    ASSERT_TRUE(shortcut);
}

TEST_F(DomainDebuggerTest, AFetchListsTheSevenEntriesInOrderAndAPreviewOfTheDomain) {
    const outside::URL quirkedPage = *outside::URL::parse("https://shop.example/account/password");
    struct Case {
        std::string domain;
        outside::Result<int> status;
        std::string statusText;
        std::optional<outside::URL> quirked;
        std::string allowlisted;
    };
    for (const Case& c : {Case{"shop.example", 200, "200", quirkedPage, "true"},
                          Case{"shop.example", outside::Error::withDescription("Test", 1, "offline"), "error (offline)", quirkedPage, "true"},
                          Case{"other.example", 200, "200", std::nullopt, "false"}}) {
        SCOPED_TRACE(c.domain + " " + c.statusText);
        service->status = c.status;
        const std::vector<Entry> entries = fetched(c.domain);
        const outside::URL changePage = *outside::URL::parse("https://" + c.domain + "/.well-known/change-password");
        const std::optional<std::string> quirkedText = c.quirked ? std::optional(c.quirked->absoluteString()) : std::nullopt;
        const std::vector<Entry> expected{{"Quirked Website Name", std::string("(database error)"), std::nullopt},
                                          {"Fetched Website Name", std::nullopt, std::nullopt},
                                          {"Well-Known URL Reliability", std::string("reliable"), std::nullopt},
                                          {"Well-Known Change Password URL", changePage.absoluteString(), changePage},
                                          {"Quirked Change Password URL", quirkedText, c.quirked},
                                          {"Change Password URL Status Code", c.statusText, std::nullopt},
                                          {"On Automatic Password Change Allowlist", c.allowlisted, std::nullopt}};
        EXPECT_EQ(entries, expected);
        const auto account = view.state->get().account;
        ASSERT_TRUE(account);
        EXPECT_TRUE(account->isMock());
        EXPECT_EQ(account->highLevelDomain(), c.domain);
    }
}

TEST_F(DomainDebuggerTest, EditingWhileAFetchRunsClearsTheStateAndTheLaterStepsUseTheEditedDomain) {
    Inspector ui{Element(view)};
    ASSERT_TRUE(ui.byKind(Kind::textField).type("shop.example"));
    service->hold = true;
    ASSERT_TRUE(ui.byText("Fetch").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(view.state->get().kind, ViewState::Kind::fetching);
    EXPECT_FALSE(ui.byText("Fetch").isEnabled());

    ASSERT_TRUE(ui.byKind(Kind::textField).type("bank.example"));
    EXPECT_EQ(view.state->get().kind, ViewState::Kind::empty);
    service->answer();
    scheduler.runUntilIdle();
    const ViewState state = view.state->get();
    ASSERT_EQ(state.kind, ViewState::Kind::results);
    EXPECT_EQ(state.account->highLevelDomain(), "bank.example");
    EXPECT_EQ(state.entries[3].value, std::optional<std::string>("https://shop.example/.well-known/change-password"))
        << "the address was made before the edit";
    EXPECT_TRUE(ui.byText("(null)").exists()) << "entries without a value show a placeholder";
}

// The quirk tables bound where Fetch is pressed answer every step, also those that run after
// that binding has ended, and not the tables bound around the view.
TEST_F(DomainDebuggerTest, EveryStepReadsTheDependenciesBoundWhereTheFetchWasStarted) {
    KRTAutoFillQuirksManager::Tables tables;
    tables.changePasswordURLs = {{"bank.example", "https://bank.example/security/password"}};
    tables.automaticPasswordChangeAllowlist = {"bank.example"};
    VXDependencyStoreProxy started = VXDependencyStoreProxy::current();
    started.overriding(VXDependencyKeyPaths::autoFillQuirksManager, std::make_shared<KRTAutoFillQuirksManager>(std::move(tables)));
    Inspector ui{Element(view)};
    ASSERT_TRUE(ui.byKind(Kind::textField).type("bank.example"));
    {
        VXDependencyStoreProxy::Scope binding(started);
        ASSERT_TRUE(ui.byText("Fetch").press());
    }
    scheduler.runUntilIdle();
    const ViewState state = view.state->get();
    ASSERT_EQ(state.kind, ViewState::Kind::results);
    ASSERT_EQ(state.entries.size(), 7u);
    EXPECT_EQ(state.entries[4].title, "Quirked Change Password URL");
    EXPECT_EQ(state.entries[4].value, std::optional<std::string>("https://bank.example/security/password"));
    EXPECT_EQ(state.entries[6].title, "On Automatic Password Change Allowlist");
    EXPECT_EQ(state.entries[6].value, std::optional<std::string>("true"));
}

TEST_F(DomainDebuggerTest, ALinkShowingItsOwnAddressOffersOnlyToCopyTheValue) {
    fetched("shop.example");
    Inspector ui{Element(view)};
    const std::vector<NodeRef> links = ui.root().allByKind(Kind::link);
    ASSERT_EQ(links.size(), 2u) << "the well-known and the quirked addresses";
    for (const NodeRef& link : links) {
        std::vector<std::string> items;
        for (const NodeRef& item : link.contextMenu()) items.push_back(item.text());
        EXPECT_EQ(items, std::vector<std::string>{"Copy Value"});
    }
}

TEST_F(DomainDebuggerTest, TheTypedDomainIsKeptInTheWindowsSceneStorageAndShownAgain) {
    auto scene = SceneStorage::make();
    {
        Inspector ui(Element(view), EnvironmentValues().with(env::sceneStorage, scene));
        ASSERT_TRUE(ui.byKind(Kind::textField).type("shop.example"));
    }
    EXPECT_EQ(scene->value("VXDomainDebuggerView.domain"), std::optional<std::string>("shop.example"));
    Inspector again(Element(VXDomainDebuggerView{}), EnvironmentValues().with(env::sceneStorage, scene));
    EXPECT_TRUE(again.byText("Fetch").isEnabled()) << "the kept domain can be fetched at once";
}
