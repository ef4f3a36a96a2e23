// The compact password list as hosts embed it: the front and its inner controller, how a
// choice reaches the host's delegate, how settings reach the one list state of the process,
// and when that state forgets what the user was doing.
#include <gtest/gtest.h>

#include <chrono>

#include "Lockwell/BrowserPanels/VXZadoDiroverozViewController.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

// Derives the other fields from the user name, so accounts for different users differ throughout:
// "ann" gets the identifier "id-ann" and the password "Pw-ann-1".
VXAccount controllerSavedAccount(const std::string& user) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "id-" + user;
    fields.user = user;
    fields.password = "Pw-" + user + "-1";
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// An account made from mock data instead of a KRTSavedAccount, which is the type the host's
// account event takes.
VXAccount controllerSampleAccount() {
    VXAccount::MockData data;
    data.user = "sample";
    data.userVisibleDomain = "sample.example";
    return VXAccount(std::move(data));
}

class ZadoDiroverozViewControllerTest : public ::testing::Test {
protected:
    // The body of a destructor runs before the members are destroyed, so queued work still finds
    // the environment, the stores and the event list alive.
    ~ZadoDiroverozViewControllerTest() override { scheduler.runUntilIdle(); }

    // A host that hears every event, as one line each.
    std::shared_ptr<VXZadoDiroverozViewControllerDelegate> fullHost() {
        // The callbacks capture the fixture and append to its event list. The prefix tells which
        // callback ran, so comparing the list checks route, value and order together.
        auto host = std::make_shared<VXZadoDiroverozViewControllerDelegate>();
        host->vorerodidViewControllerSelectedAccount = [this](VXZadoDiroverozViewController&, const KRTSavedAccountPtr& a) { events.push_back("account:" + a->user().value_or("")); };
        host->vorerodidViewControllerFillUsername = [this](VXZadoDiroverozViewController&, const std::string& v) { events.push_back("username:" + v); };
        host->vorerodidViewControllerFillPassword = [this](VXZadoDiroverozViewController&, const std::string& v) { events.push_back("password:" + v); };
        host->vorerodidViewControllerFillVerificationCode = [this](VXZadoDiroverozViewController&, const std::string& v) { events.push_back("code:" + v); };
        host->vorerodidViewControllerSelectedWiFiNetwork = [this](VXZadoDiroverozViewController&, const std::string& s, const std::string& p) {
            events.push_back("wifi:" + s + "/" + p);
        };
        host->vorerodidViewControllerDidCancel = [this](VXZadoDiroverozViewController&) { events.push_back("cancel"); };
        return host;
    }

    // Member order matters from here on: the scheduler is built first and destroyed last, so the
    // environment and the controllers' stores live entirely within its lifetime.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    LockwellMockEnvironment environment{0};
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>());
    // Built from the environment and the enforcer, so it has to be declared after both. It is also
    // destroyed before them, which ends the override while they still exist.
    VXDependencyStoreProxy::Scope scope{environment.storesProxy().overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)};
    std::vector<std::string> events;
};

// Follows a choice along its whole path: the inner controller tells its delegate, the front, and
// the front calls the matching function of the host.
TEST_F(ZadoDiroverozViewControllerTest, EachChoiceReachesTheHostThroughItsOwnEvent) {
    auto front = VXZadoDiroverozViewController::make();
    auto host = fullHost();
    front->setDelegate(host);
    // Called for its effect: loading the view creates the inner controller, which the next line
    // needs.
    front->view();
    auto inner = front->controller();
    ASSERT_TRUE(inner);
    // The cast turns the front into its delegate base, so that two pointers of the same type are
    // compared.
    EXPECT_EQ(inner->delegate().get(), static_cast<_VXZadoDiroverozViewControllerDelegate*>(front.get())) << "the front is its inner's delegate";
    // The front's view is a plain view holding the inner one, pinned on its four edges; the
    // inner controller is its child and hosts the list.
    const auto& view = front->view();
    EXPECT_FALSE(view->rootContent);
    ASSERT_EQ(view->subviews.size(), 1u);
    EXPECT_EQ(view->subviews[0], inner->view());
    // Left on, the autoresizing mask would add constraints of its own that could conflict with the
    // four edge pins.
    EXPECT_FALSE(inner->view()->translatesAutoresizingMaskIntoConstraints);
    EXPECT_TRUE(view->pinsOnEveryEdge(*inner->view()));
    // One constraint for each edge and no further ones, such as a fixed size that would stop the
    // list from following its host.
    EXPECT_EQ(view->constraints.size(), 4u);
    ASSERT_EQ(front->childViewControllers().size(), 1u);
    EXPECT_EQ(front->childViewControllers()[0], inner);
    EXPECT_TRUE(inner->view()->rootContent);

    inner->didSelectAccount(controllerSavedAccount("ann"));
    // Seven choices are made but six lines are expected: this one leaves no trace, not even an
    // empty "account:" line.
    inner->didSelectAccount(controllerSampleAccount());
    inner->didSelectPartialCredential(VXZadoDiroverozPartialCredential::username("ann"));
    inner->didSelectPartialCredential(VXZadoDiroverozPartialCredential::password("Pw-ann-1"));
    inner->didSelectPartialCredential(VXZadoDiroverozPartialCredential::verificationCode("123456"));
    // Name and password travel together in one event, recorded as "wifi:Home/wifi-pw", and no
    // separate password line may appear.
    inner->didSelectPartialCredential(VXZadoDiroverozPartialCredential::wifiCredential("Home", "wifi-pw"));
    inner->didCancel();
    EXPECT_EQ(events, (std::vector<std::string>{"account:ann", "username:ann", "password:Pw-ann-1", "code:123456", "wifi:Home/wifi-pw", "cancel"}))
        << "an account of sample data is not reported; a network is never a fill";
}

TEST_F(ZadoDiroverozViewControllerTest, AHostThatTakesOnlyCancellationsHearsOnlyThoseAndAGoneHostNothing) {
    auto front = VXZadoDiroverozViewController::make();
    auto host = std::make_shared<VXZadoDiroverozViewControllerDelegate>();
    // The other callbacks stay unset, so the front has to pass over them when an account or a
    // password is chosen.
    host->vorerodidViewControllerDidCancel = [this](VXZadoDiroverozViewController&) { events.push_back("cancel"); };
    front->setDelegate(host);
    front->view();
    auto inner = front->controller();
    inner->didSelectAccount(controllerSavedAccount("ann"));
    inner->didSelectPartialCredential(VXZadoDiroverozPartialCredential::password("pw"));
    inner->didCancel();
    EXPECT_EQ(events, std::vector<std::string>{"cancel"});

    // Drops the last owning reference. A front that owned its host would keep it alive, and the
    // next cancel would add a second line.
    host.reset();
    inner->didCancel();
    EXPECT_EQ(events.size(), 1u) << "the delegate is held weakly";
    // The test still holds the inner controller, so it outlives the front and can be called
    // without a delegate.
    front.reset();
    inner->didCancel();  // its delegate, the front, is gone: nothing happens
}

// Covers the three stages of a setting: before a view is loaded, written through one controller,
// and then overwritten through another.
TEST_F(ZadoDiroverozViewControllerTest, SettingsReachTheOneSharedStateOnlyOnceTheViewIsLoaded) {
    auto shared = sharedZadoDiroverozState();
    EXPECT_EQ(sharedZadoDiroverozState(), shared) << "every access gives the same state";
    EXPECT_FALSE(shared->isMenuBarExtra);

    // Its view is not loaded at any point in this test, so its setters have no inner controller to
    // pass a value to.
    auto early = VXZadoDiroverozViewController::make();
    early->setRemoteAppID("com.example.Early");
    early->setAutoFillMode(3);
    // The state belongs to the process and may hold values from an earlier test, so the check is
    // that the new value did not arrive, not that the field is empty.
    EXPECT_NE(shared->appID.get(), std::optional<std::string>("com.example.Early")) << "no inner controller yet: no effect";
    EXPECT_NE(shared->autoFillMode.get(), std::optional<std::int64_t>(3));

    auto first = VXZadoDiroverozViewController::make();
    auto second = VXZadoDiroverozViewController::make();
    first->view();
    second->view();
    first->setRemoteAppID("com.example.Shop");
    first->setRemoteLocalizedAppName("Shop");
    first->setRemoteUnlocalizedAppName("ShopApp");
    first->setExternallyVerifiedAndApprovedWebcredshareDomains({"shop.example"});
    first->setAutoFillMode(1);
    first->setExplicitAutoFillMode(true);
    // Runs whatever the setters may have queued before the values are read. The writes through the
    // second controller below are read straight after the call.
    scheduler.runUntilIdle();
    EXPECT_EQ(shared->appID.get(), "com.example.Shop");
    EXPECT_EQ(shared->localizedAppName.get(), "Shop");
    EXPECT_EQ(shared->unlocalizedAppName.get(), "ShopApp");
    EXPECT_EQ(shared->associatedDomains.get(), std::vector<std::string>{"shop.example"});
    EXPECT_EQ(shared->autoFillMode.get(), std::optional<std::int64_t>(1));
    EXPECT_TRUE(shared->isExplicitAutoFillMode.get());

    // The last one written applies to both; the same identifier again keeps the search.
    second->setAutoFillMode(2);
    EXPECT_EQ(shared->autoFillMode.get(), std::optional<std::int64_t>(2));
    shared->searchText.set("sho");
    // The identifier was set through the first controller, so this shows that the comparison is
    // made against the shared value and not against what this controller was last given.
    second->setRemoteAppID("com.example.Shop");
    EXPECT_EQ(shared->searchText.get(), "sho") << "an equal identifier resets nothing";
    second->setRemoteAppID("com.example.Other");
    EXPECT_EQ(shared->searchText.get(), "") << "a new identifier starts afresh";

    // The state outlives every controller.
    shared->searchText.set("kept");
    first.reset();
    second.reset();
    early.reset();
    // Lets work left over from the controllers' teardown finish first, so a late reset of the
    // search would be noticed below.
    scheduler.runUntilIdle();
    EXPECT_EQ(sharedZadoDiroverozState()->searchText.get(), "kept");
    // The state stays on after this test, so the search is not left behind for the next one.
    sharedZadoDiroverozState()->resetPresentation();
}

// Shows and hides the list under a controlled clock. The time of hiding is kept in the shared
// state, so a new controller can tell how long the list was away.
TEST_F(ZadoDiroverozViewControllerTest, AListShownAgainAfterThePopoverDurationStartsAfreshAndSoonerKeepsItsSearch) {
    auto state = sharedZadoDiroverozState();
    // Without a date the state looks as if the list had not been shown yet, whatever earlier tests
    // did.
    state->lastActiveDate.reset();
    const struct {
        std::chrono::seconds away;
        // The limit itself still counts as soon: 120 seconds keeps the search and 121 clears it.
        bool kept;
    } cases[] = {{0s, true}, {120s, true}, {121s, false}};
    // The very first showing never resets.
    state->searchText.set("first");
    {
        auto front = VXZadoDiroverozViewController::make();
        // Inspecting the content puts the list on screen, and that is when the state decides
        // whether to reset; the search is therefore read after this line.
        Inspector ui(front->view()->content());
        EXPECT_TRUE(ui.byId("ZadoDiroverozHostedView"));
        EXPECT_EQ(state->searchText.get(), "first");
        // Leaving the screen is what writes the date, so this has to come before the check that a
        // date exists.
        ui.graph().removeFromScreen();
    }
    ASSERT_TRUE(state->lastActiveDate) << "leaving the screen notes when";
    for (const auto& c : cases) {
        state->searchText.set("kept?");
        // Sets the starting point afresh, so each case measures its own absence. In the last one
        // the clock moves 121 seconds past this date, which is over the limit.
        state->lastActiveDate = outside::dispatch::wallNow();
        scheduler.advance(c.away);
        auto front = VXZadoDiroverozViewController::make();
        Inspector ui(front->view()->content());
        EXPECT_EQ(state->searchText.get(), c.kept ? "kept?" : "") << c.away.count() << " s away";
        ui.graph().removeFromScreen();
        // The date moves on to the present whether the search was kept or cleared, so the next
        // absence is counted from this hiding.
        EXPECT_EQ(state->lastActiveDate, outside::dispatch::wallNow());
    }
    state->resetPresentation();
}

TEST_F(ZadoDiroverozViewControllerTest, TheHostedListIs320By350PointsWithTheControllersAppState) {
    auto inner = _VXZadoDiroverozViewController::make();
    auto other = _VXZadoDiroverozViewController::make();
    // Unlike the list state, which the whole process shares, the app state must not leak from one
    // controller to another.
    EXPECT_NE(inner->appState(), other->appState()) << "one app state per controller";
    Inspector ui(inner->view()->content());
    auto hosted = ui.byId("ZadoDiroverozHostedView");
    ASSERT_TRUE(hosted);
    const Modifier* frame = hosted->modifier(ModKind::frame);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->as<Frame>().width, 320.0);
    EXPECT_EQ(frame->as<Frame>().height, 350.0);
    auto list = ui.byId("ZadoDiroverozView");
    ASSERT_TRUE(list);
    // The list takes its app state from the environment, so this shows that the controller put its
    // own there.
    EXPECT_EQ(list->env.get(passwordManagerState), inner->appState());
    ui.graph().removeFromScreen();
}

}  // namespace
