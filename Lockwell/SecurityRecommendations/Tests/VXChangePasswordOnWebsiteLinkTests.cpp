// The control for changing an account's password on its website: its titles, its forms and
// how it hands an automatic change to the manager.
#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

namespace {

using Link = VXChangePasswordOnWebsiteLink;
using LinkStyle = Link::ButtonStyle;
using namespace outside::ui;

// A manager that records what it is asked to change and answers as told.
class LinkRecordingManager : public lockwell::testing::RunningAutomaticPasswordChangeManager {
public:
    Availability availability() const override { return Availability::available(); }
    std::optional<VXAccount> accountInProcessing() const override { return processing; }
    // Records the request and then calls done before returning, with whatever answer the test has
    // set. A test can therefore check the outcome of a change as soon as the enqueue has happened,
    // without waiting for a session.
    void enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor, bool, Thrown done) override {
        for (const auto& a : accounts) enqueued.push_back(a.id());
        events.push_back(triggerEvent);
        anchors.push_back(anchor);
        done(answer);
    }
    // The account is ignored: the flag answers for whichever account is asked about.
    bool hasRecentSession(const VXAccount&) const override { return recent; }
    std::optional<VXAccount> processing;
    bool recent = false;
    outside::Result<void> answer = outside::Result<void>();
    std::vector<std::string> enqueued;
    std::vector<TriggerEvent> events;
    std::vector<VXWindowRef> anchors;
};

// Carries the recommendation along with the saved account. Cases that need an account without a
// warning build VXAccount from the saved account alone.
VXAccount linkAccountOf(const VXSecurityRecommendation& r) { return VXAccount(r.savedAccount(), r); }

// The dependency store hands out `manager` while the scope lives.
VXDependencyStoreProxy managing(const std::shared_ptr<LinkRecordingManager>& manager) {
    // The pointer is converted to the interface type first, since the key stands for the interface
    // and not for this recording class.
    return VXDependencyStoreProxy{}.overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(manager));
}

TEST(ChangePasswordOnWebsiteLinkTest, TitlesNameAPasskeyOnlyForAPreviouslySharedPasskeyAlone) {
    const auto passkey = SecurityListFixture::warned("ann", KRTPasswordWarningIssueTypePreviouslySharedPasskey);
    // Issue types are bits that combine: this account has two issues at once, which is enough to
    // bring the password wording back.
    const auto passkeyAndWeak = SecurityListFixture::warned("bob", KRTPasswordWarningIssueTypePreviouslySharedPasskey | KRTPasswordWarningIssueTypeWeak);
    const std::string password = "Change Password on Website…";
    // The website text is expected both from websiteButtonTitle and from the plain button's label,
    // while menuLabel is what the non-prominent menu shows. With no buttonTitle the menu says
    // "Change Password" even for a lone passkey; a given title such as "Fix It" replaces all
    // three.
    struct Case {
        const char* name;
        VXAccount account;
        std::optional<std::string> buttonTitle;
        std::string website;
        std::string menuLabel;
    };
    const Case cases[] = {
        {"a shared passkey", linkAccountOf(passkey), std::nullopt, "Change Passkey on Website…", "Change Password"},
        {"a shared passkey and a weak password", linkAccountOf(passkeyAndWeak), std::nullopt, password, "Change Password"},
        {"no recommendation", VXAccount(passkey.savedAccount()), std::nullopt, password, "Change Password"},
        {"resolved", VXAccount(passkey.savedAccount(), passkey.resolved(passkey.savedAccount())), std::nullopt, password, "Change Password"},
        {"a title of its own", linkAccountOf(passkey), "Fix It", "Fix It", "Fix It"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Link::websiteButtonTitle(c.account, c.buttonTitle), c.website) << c.name;
        EXPECT_EQ(Link::labelTitle(c.account, c.buttonTitle, LinkStyle::plainButton()), c.website) << c.name;
        EXPECT_EQ(Link::labelTitle(c.account, c.buttonTitle, LinkStyle::automaticOrManualMenu(false)), c.menuLabel) << c.name;
    }
    // The prominence flag takes part in comparing styles, so two menus that differ only in it are
    // unequal.
    EXPECT_NE(LinkStyle::automaticOrManualMenu(true), LinkStyle::automaticOrManualMenu(false));
    EXPECT_EQ(LinkStyle::plainButton(), LinkStyle::plainButton());
}

TEST(ChangePasswordOnWebsiteLinkTest, WhileTheManagerChangesTheAccountItOffersToCancelWithProgressOnlyInThePlainMenu) {
    const auto leaked = SecurityListFixture::warned("ann", KRTPasswordWarningIssueTypeCompromised);
    auto manager = std::make_shared<LinkRecordingManager>();
    // Has to outlive every link in this test, as they reach the recording manager through the
    // dependency store.
    VXDependencyStoreProxy::Scope scope(managing(manager));
    // Built from the same warning as the links below, so the account in processing is the one each
    // link shows.
    manager->processing = linkAccountOf(leaked);
    struct Case {
        const char* name;
        LinkStyle style;
        bool cancels;
        bool progress;
    };
    // Three of the four styles turn into a cancel control, and of those the non-prominent menu
    // alone adds a progress indicator. The capsule keeps its ordinary button even while the change
    // runs.
    const Case cases[] = {
        {"plain menu", LinkStyle::automaticOrManualMenu(false), true, true},
        {"prominent menu", LinkStyle::automaticOrManualMenu(true), true, false},
        {"plain button", LinkStyle::plainButton(), true, false},
        {"capsule", LinkStyle::capsuleProminent(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link{linkAccountOf(leaked)};
        link.buttonStyle = c.style;
        link.canPerformAutomaticUpgrade = true;
        Inspector ui(link);
        EXPECT_EQ(bool(ui.byText("Cancel Fixing Password")), c.cancels);
        EXPECT_EQ(bool(ui.byKind(Kind::progress)), c.progress);
        // The usual button and the cancel control exclude each other: each style shows exactly one
        // of them.
        EXPECT_EQ(bool(ui.byId("ChangePasswordOnWebsiteButton")), !c.cancels);
    }
    // Here canPerformAutomaticUpgrade is left unset. The manager is still processing the account,
    // so the missing cancel text comes from the link's own permission.
    Link notAllowed{linkAccountOf(leaked)};
    EXPECT_FALSE(Inspector(notAllowed).byText("Cancel Fixing Password")) << "without automatic changes allowed here";
}

// The menu for reporting the last session is for internal builds only, and only while no
// session runs after a recent one of this account where automatic changes are allowed.
TEST(ChangePasswordOnWebsiteLinkTest, TheReportingMenuNeedsAnInternalBuildAndARecentSessionOfTheAccount) {
    const auto leaked = SecurityListFixture::warned("ann", KRTPasswordWarningIssueTypeCompromised);
    auto manager = std::make_shared<LinkRecordingManager>();
    VXDependencyStoreProxy::Scope scope(managing(manager));
    struct Case {
        const char* name;
        bool recent;
        bool running;
        bool allowed;
        bool shown;
    };
    // On a build that is not internal the first row expects no menu either, so all four rows then
    // expect none.
    const bool internal = KRTFeatureAvailability::shouldShowInternalUI();
    // Each later row differs from the first in a single condition, so a menu that appears wrongly
    // points to the condition that was ignored.
    const Case cases[] = {
        {"a recent session", true, false, true, internal},
        {"no recent session", false, false, true, false},
        {"a session running", true, true, true, false},
        {"automatic changes not allowed here", true, false, false, false},
    };
    for (const auto& c : cases) {
        // The same manager serves every row, so both of its answers are set anew before the link
        // is built.
        manager->recent = c.recent;
        manager->setRunning(c.running);
        Link link(linkAccountOf(leaked));
        link.canPerformAutomaticUpgrade = c.allowed;
        EXPECT_EQ(bool(Inspector(link).byId("ChangePasswordOnWebsiteInternalMenu")), c.shown) << c.name;
    }
}

// Adds to the list fixture what a start needs: a home of its own, the automatic changes default
// switched on, and a dependency scope that supplies the recording manager and the fixture's
// account store. Tests press a menu item, run the scheduler and then read what the manager
// recorded and how often the link completed.
class LinkStartTest : public SecurityListFixture {
protected:
    LinkStartTest() {
        // Comes before the default is written, so that the setting belongs to the temporary home
        // and not to the user's.
        outside::xdg::setHomeOverrideForTesting(directory.path());
        vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    }
    ~LinkStartTest() override {
        // Undone in the reverse order of the constructor: the default is removed while the
        // temporary home is still in force.
        vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // Makes a link on which an automatic change is possible, leaving the warning and the manager's
    // state to decide the result. Its completion handler points back at the fixture, so links must
    // not outlive the test.
    Link link(const VXSecurityRecommendation& r, LinkStyle style = LinkStyle::automaticOrManualMenu(false)) {
        Link made{linkAccountOf(r)};
        made.buttonStyle = style;
        made.canPerformAutomaticUpgrade = true;
        made.hasEffectiveChangePasswordURL = true;
        made.onCompletion = [this] { ++completions; };
        return made;
    }

    // Must stay above the scope, whose initializer uses it; members are built in the order they
    // are declared.
    std::shared_ptr<LinkRecordingManager> manager = std::make_shared<LinkRecordingManager>();
    VXDependencyStoreProxy::Scope scope{
        managing(manager).overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))};
    // Shared by every link made in one test, so later expectations include the completions of
    // earlier links.
    int completions = 0;
};

TEST_F(LinkStartTest, ChangingAutomaticallyEnqueuesTheAccountFromTheDetailsThenCompletes) {
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised);
    Link asking = link(leaked);
    std::vector<std::function<void(bool)>> answers;
    // Keeps the answer function and does not call it, which holds the start open until the test
    // decides.
    asking.onWillStartAutomaticUpgrade = [&answers](std::function<void(bool)> answer) { answers.push_back(std::move(answer)); };
    // The window the view is in anchors the manager's prompts.
    auto window = std::make_shared<const VXWindow>("x11:42");
    // Stands in for the host's window lookup and hands over the window at once, so anchoring adds
    // no extra turn.
    const VXWithFocusedMainWindowAction hostWindow = [window](const auto& run) { run(window); };
    Inspector ui(Element(asking).environment(VXWithCurrentWindow, hostWindow));
    ASSERT_TRUE(ui.byId("ChangePasswordAutomaticallyMenuItem").press());
    EXPECT_TRUE(answers.empty()) << "starts on a later turn";
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    // The first start is still waiting for its answer, so this press must neither ask again nor
    // queue a second change.
    ASSERT_TRUE(ui.byId("ChangePasswordAutomaticallyMenuItem").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(answers.size(), 1u) << "a press while the first start runs does nothing";
    EXPECT_TRUE(manager->enqueued.empty()) << "waits for the answer";
    // No scheduler run follows: the enqueue, the manager's answer and the completion all happen
    // within this call.
    answers.front()(true);
    EXPECT_EQ(manager->enqueued, std::vector<std::string>{leaked.id()});
    EXPECT_EQ(manager->anchors, std::vector<VXWindowRef>{window});
    // The trigger tells the manager that the change was asked for from the details and not from
    // another place.
    EXPECT_EQ(manager->events, std::vector<VXAutomaticPasswordChangeManaging::TriggerEvent>{VXAutomaticPasswordChangeManaging::TriggerEvent::detailView});
    EXPECT_EQ(completions, 1);

    // The plain button form starts the change itself, with a text label only.
    Link plain = link(leaked, LinkStyle::plainButton());
    plain.showsIcon = true;
    Inspector button(plain);
    EXPECT_FALSE(button.byKind(Kind::label)) << "no icon";
    ASSERT_TRUE(button.byId("ChangePasswordOnWebsiteButton").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->enqueued.size(), 2u);
}

// The three refusals share one manager and one completion counter. The list stays empty
// throughout, while the counter reaches 1 in the first part and must remain there in the second.
TEST_F(LinkStartTest, NothingIsEnqueuedForAnIneligibleWarningARefusedStartOrARunningSession) {
    // A hidden warning of a compromised password does not qualify for an automatic change,
    // although the menu item can still be pressed.
    const auto hiddenLeak = warned("ann", KRTPasswordWarningIssueTypeCompromised, /*hidden=*/true);
    Inspector ineligible(link(hiddenLeak));
    ASSERT_TRUE(ineligible.byId("ChangePasswordAutomaticallyMenuItem").press());
    scheduler.runUntilIdle();
    EXPECT_TRUE(manager->enqueued.empty());
    EXPECT_EQ(completions, 1) << "completes without a change";

    const auto leaked = warned("bob", KRTPasswordWarningIssueTypeCompromised);
    Link refusing = link(leaked);
    int asked = 0;
    refusing.onWillStartAutomaticUpgrade = [&asked](std::function<void(bool)> answer) {
        ++asked;
        // Answers within the question itself, so the start must cope with a reply that comes
        // before the handler returns.
        answer(false);
    };
    Inspector refused(refusing);
    ASSERT_TRUE(refused.byId("ChangePasswordAutomaticallyMenuItem").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(manager->enqueued.empty());
    EXPECT_EQ(completions, 1) << "a refused start does not complete";

    // The account qualifies and no question is set, so the running session is the one thing that
    // stops this start.
    manager->setRunning(true);
    Inspector running(link(leaked));
    ASSERT_TRUE(running.byId("ChangePasswordAutomaticallyMenuItem").press());
    scheduler.runUntilIdle();
    // The press changes the view's state on a later turn; the view is brought up to date before
    // its alert is read.
    running.update();
    EXPECT_EQ(running.alertTitle(), "Automatic Fix Already in Progress");
    EXPECT_TRUE(manager->enqueued.empty());
}

TEST_F(LinkStartTest, RefusedAccessToVerificationCodesIsToldInItsAlert) {
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised);
    // Domain and code together identify this failure. The change was handed over but the manager
    // answered with an error, and the link still completes once.
    manager->answer = outside::Error(std::string(VXDeliveredVerificationCodesErrorDomain),
                                     static_cast<std::int64_t>(VXVerificationCodesDeniedMessage::userPermissionDenied));
    Inspector ui(link(leaked));
    ASSERT_TRUE(ui.byId("ChangePasswordAutomaticallyMenuItem").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(ui.alertTitle(), "Tallykeep requires access to verification codes to automatically change vorerodid.");
    EXPECT_EQ(completions, 1);
}

TEST_F(LinkStartTest, AnyOtherEnqueueFailureIsOnlyLoggedByItsDomainAndCode) {
    std::vector<outside::log::Record> infos;
    // Keeps Info records alone, the level at which the failure is expected.
    outside::log::setSinkForTesting([&infos](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Info) infos.push_back(r);
    });
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised);
    // The description names both the website and the user, which makes it easy to see whether any
    // of it reaches the log.
    const outside::Error failure = outside::Error::withDescription("com.example.ChangeQueue", 7, "shop.example refused ann");
    manager->answer = failure;
    Inspector ui(link(leaked));
    ASSERT_TRUE(ui.byId("ChangePasswordAutomaticallyMenuItem").press());
    scheduler.runUntilIdle();
    ui.update();
    // The sink refers to the local vector, so it is taken away before that vector goes out of
    // scope, and before the checks that may end the test early.
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(ui.alertTitle(), "") << "only refused code access has an alert";
    EXPECT_EQ(completions, 1);
    // The expected message is a fixed prefix followed by loggerDescription, which identifies the
    // error without its description.
    const std::string expected = "Failed to enqueue account from details view: " + loggerDescription(failure);
    ASSERT_TRUE(std::ranges::any_of(infos, [&](const auto& r) { return r.message == expected; })) << expected;
    // Every collected record is searched, not just the expected one, so the text may not slip out
    // through another message either.
    for (const auto& r : infos) EXPECT_EQ(r.message.find("shop.example"), std::string::npos) << "the error's text is not logged";
}

// Needs an account that is really in the store, as the link has to write to it. The test saves the
// account, stores a refusal on it, starts a change and then reads the account back.
TEST_F(LinkStartTest, ASavedAccountThatRefusedAutomaticChangesIsAllowedThemBeforeItIsEnqueued) {
    KRTSavedAccountPtr saved;
    store->savedAccountStore()->saveUser("eve", "Eve-Strong-Pass-31", "eve.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         [&](KRTSavedAccountPtr a) { saved = std::move(a); });
    // Saving finishes outside the test scheduler's own turns, so the wait runs on real time, with
    // twenty seconds as its limit.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return saved != nullptr; }, std::chrono::seconds(20)));
    // A separate flag is needed for the second save, because the account pointer is already set
    // from the first one.
    bool stored = false;
    // The leading false is the refusal; the two optional fields stay empty.
    store->savedAccountStore()->saveAutomaticSecurityUpgradeInfo(KRTAutomaticSecurityUpgradeInfo{false, std::nullopt, std::nullopt}, saved,
                                                                 [&](KRTSavedAccountPtr a) {
                                                                     // Takes the account as the store returned it, so the
                                                                     // warning built below carries the refusal.
                                                                     saved = std::move(a);
                                                                     stored = true;
                                                                 });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return stored; }, std::chrono::seconds(20)));
    // Built by hand because the warning must refer to this stored account and not to one made by
    // the fixture.
    const VXSecurityRecommendation eve(std::make_shared<const KRTPasswordWarning>(saved, KRTPasswordWarningIssueTypeCompromised));
    Inspector ui(link(eve));
    ASSERT_TRUE(ui.byId("ChangePasswordAutomaticallyMenuItem").press());
    // Waits for the enqueue itself, since the permission is written to the store first and takes
    // real time.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !manager->enqueued.empty(); }, std::chrono::seconds(20)));
    KRTSavedAccountPtr current;
    // The account is looked up again by its identifier, because the pointer held here dates from
    // before the change.
    for (const auto& a : store->savedAccountStore()->savedAccounts())
        if (a->uniqueIdentifier() == saved->uniqueIdentifier()) current = a;
    ASSERT_TRUE(current);
    // A default-made info stands for an account with no refusal, so equality shows that the
    // refusal was withdrawn.
    EXPECT_EQ(current->automaticSecurityUpgradeInfo(), KRTAutomaticSecurityUpgradeInfo{});
}

}  // namespace
