// The domain debugger: when a fetch may start, the error for a domain that makes no address,
// the entries of a fetch over the reliability service asking a session of the test's own, and
// edits while a fetch runs.
#include <gtest/gtest.h>

#include "Lockwell/Diagnostics/Tests/DebugViewsTest.h"
#include "Lockwell/Diagnostics/VXDomainDebuggerView.h"
#include "Lockwell/Tests/Support/VXDomainDebuggerViewTestAccess.h"
#include "Outside/Marrowin/PasswordWarnings/Tests/Helpers/KRTWebsitePasswordChangeURLReliabilityServiceTestAccess.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Entry = VXDomainDebuggerView::Entry;
using ViewState = VXDomainDebuggerView::ViewState;

namespace {

// Answers the reliability service's requests: the change-password page with `changePage` (a
// status or an error), every other address with 404. While `hold` is set the answers wait for
// release(). Keeps the addresses it was asked for.
class AnsweringSession final : public outside::URLSession {
public:
    const outside::URLSessionConfiguration& configuration() const override { return configuration_; }
    const outside::dispatch::QueuePtr& delegateQueue() const override { return queue_; }
    std::shared_ptr<outside::URLSessionDataTask> dataTask(outside::URLRequest request, outside::DataTaskCompletion completion) override {
        return std::make_shared<Task>(*this, std::move(request), std::move(completion));
    }
    void invalidateAndCancel() override {}
    void release() {
        hold = false;
        for (auto& answer : std::exchange(held, {})) answer();
    }

    bool hold = false;
    outside::Result<int> changePage = 200;
    std::vector<std::string> asked;

private:
    struct Task final : outside::URLSessionDataTask {
        Task(AnsweringSession& session, outside::URLRequest request, outside::DataTaskCompletion completion)
            : session(session), request(std::move(request)), completion(std::move(completion)) {}
        void resume() override {
            session.asked.push_back(request.url.absoluteString());
            const outside::Result<int> status = request.url.path() == "/.well-known/change-password" ? session.changePage : outside::Result<int>(404);
            auto answer = [url = request.url, status, completion = completion] {
                if (!status) return completion(status.error());
                completion(std::make_pair(outside::URLResponse{url, status.value(), {}, {}}, outside::Data{}));
            };
            if (session.hold) session.held.push_back(std::move(answer));
            else answer();
        }
        void cancel() override {}
        std::uint64_t taskIdentifier() const override { return 0; }
        const outside::URLRequest& originalRequest() const override { return request; }

        AnsweringSession& session;
        outside::URLRequest request;
        outside::DataTaskCompletion completion;
    };

    outside::URLSessionConfiguration configuration_;
    outside::dispatch::QueuePtr queue_ = outside::dispatch::Queue::main();
    std::vector<std::function<void()>> held;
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
        VXDomainDebuggerViewTestAccess::setService(view, KRTWebsitePasswordChangeURLReliabilityServiceTestAccess::make(session));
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

    std::shared_ptr<AnsweringSession> session = std::make_shared<AnsweringSession>();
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
    EXPECT_TRUE(session->asked.empty());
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
        std::string reliability;
        std::string statusText;
        std::optional<outside::URL> quirked;
        std::string allowlisted;
    };
    for (const Case& c : {Case{"shop.example", 200, "reliable", "200", quirkedPage, "true"},
                          Case{"shop.example", outside::Error::withDescription("Test", 1, "offline"), "not sure", "error (offline)", quirkedPage, "true"},
                          Case{"other.example", 404, "unreliable", "404", std::nullopt, "false"}}) {
        SCOPED_TRACE(c.domain + " " + c.statusText);
        session->changePage = c.status;
        const std::vector<Entry> entries = fetched(c.domain);
        const outside::URL changePage = *outside::URL::parse("https://" + c.domain + "/.well-known/change-password");
        const std::optional<std::string> quirkedText = c.quirked ? std::optional(c.quirked->absoluteString()) : std::nullopt;
        const std::vector<Entry> expected{{"Quirked Website Name", std::string("(database error)"), std::nullopt},
                                          {"Fetched Website Name", std::nullopt, std::nullopt},
                                          {"Well-Known URL Reliability", c.reliability, std::nullopt},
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
    session->hold = true;
    ASSERT_TRUE(ui.byText("Fetch").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(view.state->get().kind, ViewState::Kind::fetching);
    EXPECT_FALSE(ui.byText("Fetch").isEnabled());

    ASSERT_TRUE(ui.byKind(Kind::textField).type("bank.example"));
    EXPECT_EQ(view.state->get().kind, ViewState::Kind::empty);
    session->release();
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
