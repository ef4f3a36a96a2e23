// Sending one account to a nearby device: the link (when it is on, the reused-password warning,
// the authentication on the current window) and the observer of the transfers that records a
// completed send once.
#include <gtest/gtest.h>

#include "Lockwell/CombinedAccountDetails/VXAccountHistoryModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/GroupSharing/VXDriftpassAccountLink.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Lock/VXWindowAuthenticationSheets.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/ScriptedAuthenticator.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Pinhallow/HZFeatureManager.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::ui;
using outside::desktop::DriftpassSendTransfer;
using outside::desktop::DriftpassTransferClient;
using outside::desktop::DriftpassTransfersSnapshot;
using TransferState = DriftpassSendTransfer::State;

namespace {

// Makes an account for a user at a site named after them, so "ann" belongs to "ann.example". A
// warning of 0 leaves the account without a recommendation, and resolved then has no effect;
// otherwise the recommendation is live, or already resolved for this same account.
VXAccount sharable(const std::string& user, bool oneTimeSharable = true, KRTPasswordWarningIssueTypes warning = 0, bool resolved = false) {
    const KRTSavedAccountPtr saved = lockwell::testing::savedAccountRecord(user, user + ".example", {.oneTimeSharable = oneTimeSharable}).savedAccount();
    std::optional<VXSecurityRecommendation> recommendation;
    if (warning) {
        VXSecurityRecommendation live(std::make_shared<const KRTPasswordWarning>(saved, warning));
        recommendation = resolved ? live.resolved(saved) : live;
    }
    return VXAccount(saved, recommendation);
}

// Cancelling is only noted. The handlers in FakeClient stay callable, so a test can deliver a late
// snapshot to a watch that was cancelled.
struct FakeMonitor : DriftpassTransferClient::Monitor {
    bool cancelled = false;
    void cancel() override { cancelled = true; }
};

// Keeps the handlers and the monitor of each registration at the same index in three lists, so
// index 1 is the second watch throughout. No handler runs until a test calls it, and the size of
// snapshots tells how many watches were started.
struct FakeClient : DriftpassTransferClient {
    std::vector<SnapshotHandler> snapshots;
    std::vector<EndHandler> ends;
    std::vector<std::shared_ptr<FakeMonitor>> monitors;
    std::shared_ptr<Monitor> registerTransfersMonitor(SnapshotHandler snapshot, EndHandler ended) override {
        snapshots.push_back(std::move(snapshot));
        ends.push_back(std::move(ended));
        monitors.push_back(std::make_shared<FakeMonitor>());
        return monitors.back();
    }
};

struct CountingDelegate : VXDriftpassTransfersObserverDelegate {
    int completed = 0;
    void driftpassTransfersObserverDidCompleteTransfer() override { ++completed; }
};

// Fixture with a fake transfer client, a private account store and a log sink. A test starts an
// observer, feeds it snapshots with deliver(), and reads the outcome from recorded, logged and the
// delegate's count. The client maker and the sink are set for the whole process and capture the
// fixture, so TearDown must remove them.
class DriftpassTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Notes each request as "identifier version" and answers with the current client, or with
        // null when offerClient is false. Both are read at the time of the call, so a test that
        // changes them must do so before it makes its observer.
        DriftpassTransferClient::setMaker([this](std::string_view identifier, int version) -> std::shared_ptr<DriftpassTransferClient> {
            made.push_back(std::string(identifier) + " " + std::to_string(version));
            return offerClient ? client : nullptr;
        });
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged.push_back(r.message); });
        ASSERT_TRUE(store);
    }
    void TearDown() override {
        // The fixture's hold on the store goes first and the scheduler then runs, so that work
        // still queued finishes while the temporary home is in force. Only after that are the home
        // override and the hooks taken away.
        store.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
        outside::log::setSinkForTesting(nullptr);
        DriftpassTransferClient::setMaker(nullptr);
    }

    // Makes an observer whose recorder notes the user's name instead of writing to the store. The
    // observer holds its delegate weakly, so the fixture's own pointer is what keeps the counting
    // delegate alive.
    std::shared_ptr<VXDriftpassTransfersObserver> makeObserver() {
        auto observer = std::make_shared<VXDriftpassTransfersObserver>(
            [this](const KRTSavedAccountDriftpassHistoryItem& item, const KRTSavedAccountPtr& account, std::function<void()> done) {
                EXPECT_EQ(item.historyItem().type(), KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass);
                EXPECT_TRUE(item.historyItem().password.empty()) << "a send record keeps no password";
                recorded.push_back(account->user().value_or(""));
                // Reports the write as finished at once, so one run of the scheduler settles both
                // recorded and the delegate's count.
                done();
            },
            store);
        observer->delegate = delegate;
        return observer;
    }
    // Hands one watch a full list of transfers and then runs the work this queues, without which
    // the checks would look too early. The index follows the order of registration, and at()
    // throws if that watch was never started.
    void deliver(std::vector<DriftpassSendTransfer> transfers, std::size_t monitor = 0) {
        client->snapshots.at(monitor)(DriftpassTransfersSnapshot{std::move(transfers)});
        scheduler.runUntilIdle();
    }
    // Compares whole lines, so any change in the wording of a logged message shows up in the
    // tests.
    bool loggedLine(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }

    // Declared first and so destroyed last of these members, after the store and the client.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    // Opened at construction, so that everything the tests make later (defaults too) is under
    // the same home.
    std::shared_ptr<KRTSavedAccountStore> store = lockwell::testing::openPrivateSavedAccountStore(home.path());
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    bool offerClient = true;
    std::vector<std::string> made, logged, recorded;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

TEST_F(DriftpassTest, ACompletedSendIsRecordedOnceAndAnotherAccountStartsAfresh) {
    auto observer = makeObserver();
    // The observer asks for its client when it is made, not when a watch starts, and asks once.
    EXPECT_EQ(made, std::vector<std::string>{"com.zantic.Tallykeep 1"});
    const VXAccount ann = sharable("ann"), ben = sharable("ben");

    observer->startMonitoringTransfers(ann);
    observer->startMonitoringTransfers(ann);
    EXPECT_TRUE(loggedLine("Tranfers observation already started for this account"));
    EXPECT_EQ(client->snapshots.size(), 1u) << "the running watch stays";
    // Stopping names the account. A stop for ben must leave ann's watch running, which
    // currentAccount confirms.
    observer->stopMonitoringTransfers(ben);
    EXPECT_TRUE(loggedLine("Attempted to stop monitoring transfers for account that was not observed by the monitor."));
    ASSERT_TRUE(observer->currentAccount);

    deliver({{"t1", TransferState::sending}});
    EXPECT_TRUE(recorded.empty()) << "still in progress: neither recorded nor remembered";
    EXPECT_TRUE(observer->completedDriftpassTransfers.empty());
    deliver({{"t1", TransferState::completedSuccessfully}});
    // A snapshot repeats transfers that were already reported. "t1" was remembered by its
    // identifier the first time and is now skipped, and "t2" failed, so ann stays recorded once.
    deliver({{"t1", TransferState::completedSuccessfully}, {"t2", TransferState::failed}});
    EXPECT_EQ(recorded, std::vector<std::string>{"ann"});
    EXPECT_EQ(delegate->completed, 1);

    // Drops the lines logged on purpose above, so that the check below sees only what the switch
    // itself logs.
    logged.clear();
    observer->startMonitoringTransfers(ben);
    EXPECT_TRUE(logged.empty()) << "switching accounts is no error";
    EXPECT_TRUE(client->monitors.at(0)->cancelled);
    // The remembered identifiers belong to one account. Were "t1" still remembered from ann, ben's
    // send with the same identifier below would be skipped.
    EXPECT_TRUE(observer->completedDriftpassTransfers.empty());
    ASSERT_EQ(client->snapshots.size(), 2u);
    // Watch 0 was ann's. If its late snapshot were still heard, the send would be recorded a
    // second time, now with ben as the current account.
    deliver({{"t1", TransferState::completedSuccessfully}}, 0);
    EXPECT_EQ(recorded.size(), 1u) << "the stopped watch tells nothing more";
    deliver({{"t1", TransferState::completedSuccessfully}}, 1);
    EXPECT_EQ(recorded, (std::vector<std::string>{"ann", "ben"}));

    // Stopping with the matching account clears both the account and the task.
    observer->stopMonitoringTransfers(ben);
    EXPECT_FALSE(observer->currentAccount);
    EXPECT_FALSE(observer->transfersMonitorWrapperTask);
}

// A recorded send is written to the account in the store: the history entry and, for an account
// with a passkey, the last one-time share date its details speak of. A password alone keeps no
// such date.
TEST_F(DriftpassTest, ARecordedSendNotesThePasskeysLastOneTimeShareDate) {
    KRTSavedAccountPtr passkey, password;
    store->_saveUser({"ann", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3}), KRTSavedAccount::PasskeyRelyingPartyID{"ann.example"},
                      "dXNlcg==", outside::Data(32, 7), std::nullopt},
                     [&](KRTSavedAccountPtr made) { passkey = std::move(made); });
    store->saveUser("ben", "pw", "ben.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    [&](KRTSavedAccountPtr made) { password = std::move(made); });
    // The store hands back the new accounts through callbacks that need the scheduler; both
    // pointers may still be null before it runs.
    scheduler.runUntilIdle();
    ASSERT_TRUE(passkey && password);
    // With no recorder given the observer writes the history entry to the store itself, which is
    // what this test reads back.
    auto observer = std::make_shared<VXDriftpassTransfersObserver>(nullptr, store);
    observer->delegate = delegate;
    struct Case {
        KRTSavedAccountPtr account;
        bool dated;
    };
    for (const Case& c : {Case{passkey, true}, Case{password, false}}) {
        SCOPED_TRACE(*c.account->user());
        observer->startMonitoringTransfers(VXAccount(c.account));
        // The last index is the watch just started: 0 for the passkey, 1 for the password. "t1"
        // counts in both rounds because the account changed in between.
        deliver({{"t1", TransferState::completedSuccessfully}}, client->snapshots.size() - 1);
        // Looks the account up again by its identifier, so that the checks see what the store now
        // holds and not the value saved before the send.
        const auto stored = store->savedAccountForUniqueIdentifier(c.account->uniqueIdentifier());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->historyItems().size(), 1u);
        EXPECT_EQ(stored->lastOneTimeShareDateForPasskey().has_value(), c.dated);
    }
    // One completion for each of the two accounts, dated or not.
    EXPECT_EQ(delegate->completed, 2);
}

// A send taken for recording is recorded whole: an observer released while its history entry is
// being written still has the delegate told and the share date noted.
TEST_F(DriftpassTest, ASendTakenIsRecordedWholeWhenTheObserverGoesDuringTheWrite) {
    KRTSavedAccountPtr passkey;
    store->_saveUser({"ann", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3}), KRTSavedAccount::PasskeyRelyingPartyID{"ann.example"},
                      "dXNlcg==", outside::Data(32, 7), std::nullopt},
                     [&](KRTSavedAccountPtr made) { passkey = std::move(made); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(passkey);
    // The recorder below keeps its completion here instead of calling it, which holds the write
    // open until the test calls written().
    std::function<void()> written;
    auto observer = std::make_shared<VXDriftpassTransfersObserver>(
        [&written](const KRTSavedAccountDriftpassHistoryItem&, const KRTSavedAccountPtr&, std::function<void()> done) { written = std::move(done); },
        store);
    observer->delegate = delegate;
    observer->startMonitoringTransfers(VXAccount(passkey));
    deliver({{"t1", TransferState::completedSuccessfully}}, client->snapshots.size() - 1);
    ASSERT_TRUE(written) << "the entry is being written";
    // The watch is stopped, the observer released and the queue emptied before the write
    // completes. Whatever the rest of the recording needs must therefore be held by the pending
    // completion, not by the observer.
    observer->stopMonitoringTransfers(VXAccount(passkey));
    observer.reset();
    scheduler.runUntilIdle();
    // Finishes the write. Telling the delegate and noting the date may queue work, hence the run
    // that follows.
    written();
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->completed, 1);
    const auto stored = store->savedAccountForUniqueIdentifier(passkey->uniqueIdentifier());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->lastOneTimeShareDateForPasskey().has_value());
}

TEST_F(DriftpassTest, HowAWatchEnds) {
    struct Case {
        const char* name;
        std::optional<outside::Error> error;
        std::string line;
    };
    // How the end is logged depends on the error: none means the sequence finished, ECANCELED in
    // the POSIX domain means it was cancelled, and any other error is named by its domain and
    // code, as in "test.client 7". The log is not cleared between cases, but each case looks for a
    // different line.
    const Case cases[] = {
        {"the sequence finished", std::nullopt, "Driftpass transfer monitoring ended"},
        {"cancelled", outside::Error(std::string(outside::kPOSIXErrorDomain), ECANCELED), "Driftpass transfer observer task was cancelled."},
        {"the connection failed", outside::Error("test.client", 7), "Driftpass client connection was interrupted due to: test.client 7"},
    };
    for (const auto& c : cases) {
        // A new client for each case makes index 0 and the count of 1 below refer to this case
        // alone. It must be replaced before makeObserver(), which fetches the client.
        client = std::make_shared<FakeClient>();
        auto observer = makeObserver();
        observer->startMonitoringTransfers(sharable("ann"));
        client->ends.at(0)(c.error);
        scheduler.runUntilIdle();
        EXPECT_TRUE(loggedLine(c.line)) << c.name;
        ASSERT_TRUE(observer->transfersMonitorWrapperTask) << "an ended watch stays: " << c.name;
        EXPECT_TRUE(observer->transfersMonitorWrapperTask->finished) << c.name;
        observer->startMonitoringTransfers(sharable("ann"));
        // The finished task still marks ann as being watched, so a second start for the same
        // account registers nothing.
        EXPECT_EQ(client->snapshots.size(), 1u) << "not started again: " << c.name;
    }
}

TEST_F(DriftpassTest, WithoutAClientNothingIsWatchedAndAReleasedObserverHearsNothing) {
    offerClient = false;
    auto clientless = makeObserver();
    // Tried twice because the first attempt already sets the account. The second must again report
    // the missing client and not that a watch is running.
    for (int i = 0; i < 2; ++i) {
        logged.clear();
        clientless->startMonitoringTransfers(sharable("ann"));
        EXPECT_TRUE(loggedLine("Unable to start transfer monitor; nil Driftpass client.")) << i;
    }
    EXPECT_EQ(clientless->currentAccount->userName(), std::optional<std::string>("ann"));

    offerClient = true;
    auto observer = makeObserver();
    observer->startMonitoringTransfers(sharable("ann"));
    // The client still holds the snapshot handler. That handler must not keep the observer alive,
    // or the send delivered next would be recorded.
    observer.reset();
    // Index 0 is this observer's watch, since the one without a client registered none.
    deliver({{"t1", TransferState::completedSuccessfully}});
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(delegate->completed, 0);
}

TEST_F(DriftpassTest, TheHistoryModelIsTheDelegateOfTheObserverItHolds) {
    auto history = VXAccountHistoryModel::make(sharable("ann"));
    auto first = makeObserver(), second = makeObserver();
    // Setting the observer puts the history model in place of the counting delegate that
    // makeObserver() gave it.
    history->setDriftpassTransfersObserver(first);
    EXPECT_EQ(first->delegate.lock().get(), history.get());
    history->setDriftpassTransfersObserver(second);
    // Replacing the observer must also detach the old one, or its sends would still be reported to
    // this history.
    EXPECT_FALSE(first->delegate.lock());
    EXPECT_EQ(second->delegate.lock().get(), history.get());
}

// The link in a window "x11:0x2a" whose view shows the password manager's authentication
// sheets, the user's password checked by a scripted authenticator.
class DriftpassLinkTest : public DriftpassTest {
protected:
    void SetUp() override {
        DriftpassTest::SetUp();
        observer = makeObserver();  // after the client's maker is in place
        service = VXOneTimeSharingService::make(observer);
        // The link is enabled only where this setting is on; tests that need it off overwrite it.
        core->setBool(true, HZFeatureManager::kDriftpassVorerodidAvailableKey);
        // The factory reads the member when it is called, and captures the fixture, so TearDown
        // has to remove it.
        outside::auth::LocalAuthenticator::setDefaultFactory([this] { return authenticator; });
    }
    void TearDown() override {
        outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
        // Removed before the base TearDown lifts the home override, while the temporary home is
        // still in force.
        core->removeObject(HZFeatureManager::kDriftpassVorerodidAvailableKey);
        DriftpassTest::TearDown();
    }
    // Puts the link inside the view that shows authentication sheets for window, and names the
    // same window as the current one in the environment. Both must agree, or a request made for
    // the current window would find no view to show its sheet.
    Element link(const VXAccount& account) {
        VXWithFocusedMainWindowAction withWindow = [window = window](const std::function<void(const VXWindowRef&)>& body) { body(window); };
        return Element(VXWindowAuthenticationSheetsView{window, Element(VXDriftpassAccountLink{account, Text("Share with Driftpass…"), service})})
            .environment(VXWithCurrentWindow, withWindow);
    }
    // Types `password` into the authentication sheet over the window and continues.
    static void answer(Inspector& ui, const std::string& password) {
        // A failed ASSERT leaves only this helper and not the calling test, so callers check the
        // outcome themselves.
        ASSERT_TRUE(ui.sheet().byId("HZLocalAuthenticationSheet.password").type(password));
        ASSERT_TRUE(ui.sheet().byId("HZLocalAuthenticationSheet.continue").press());
    }

    VXWindowRef window = std::make_shared<const VXWindow>("x11:0x2a");
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    // Opened while this class's members are built, after the base has opened its store, and so
    // under the temporary home.
    std::shared_ptr<outside::Defaults> core = *outside::Defaults::forDomain(HZFeatureManager::kDefaultsDomain);
    std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline> trampoline = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
    // Stays in force as long as the fixture lives. It is declared after trampoline, which it
    // refers to.
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::vorerodidImporterExporter, trampoline)};
    std::shared_ptr<VXDriftpassTransfersObserver> observer;
    std::shared_ptr<VXOneTimeSharingService> service;
};

// Sending asks the person for their password with the password manager's authentication sheet
// over the window the link is in, and sends only once they gave it: a wrong password keeps the
// sheet for another try, a cancelled sheet sends nothing, and a window whose view shows no such
// sheets refuses. A user without a password sends at once, as they unlock the app.
TEST_F(DriftpassLinkTest, SendingAsksForThePasswordWithASheetOnTheLinksWindow) {
    struct Case {
        const char* name;
        bool hasPassword;
        bool sheetsOnWindow;
        std::vector<std::string> typed;  // then Continue after each; none left: Cancel
        bool cancel;
        bool sent;
    };
    const Case cases[] = {
        {"the right password", true, true, {"correct horse"}, false, true},
        {"a wrong one, then the right one", true, true, {"wrong", "correct horse"}, false, true},
        {"a wrong one, then Cancel", true, true, {"wrong"}, true, false},
        {"no sheets on the window", true, false, {}, false, false},
        {"a user without a password", false, true, {}, false, true},
    };
    for (const auto& c : cases) {
        // A user without a password is played by an authenticator that is not available.
        authenticator->available = c.hasPassword;
        authenticator->passwords.clear();
        // A new service for each case, so that nothing left from the send before affects this one.
        service = VXOneTimeSharingService::make(observer);
        // The client is shared by all the cases, so a send is told by the growth of this count and
        // not by its value.
        const std::size_t watches = client->snapshots.size();
        // Without sheets the window is still named in the environment, but no view there can show
        // the request. The refusal is thus due to the missing sheets, not to a missing window.
        auto shown = c.sheetsOnWindow ? link(sharable("ann"))
                                      : Element(VXDriftpassAccountLink{sharable("ann"), Text("Share with Driftpass…"), service})
                                            .environment(VXWithCurrentWindow, VXWithFocusedMainWindowAction(
                                                                                  [window = window](const auto& body) { body(window); }));
        Inspector ui(shown);
        ASSERT_TRUE(ui.byId("DriftpassAccountLink").press()) << c.name;
        scheduler.runUntilIdle();
        ui.update();
        // A sheet needs both a password to ask for and a view to show it. The last two cases each
        // lack one of these, yet only the user without a password gets to send.
        EXPECT_EQ(static_cast<bool>(ui.sheet()), c.hasPassword && c.sheetsOnWindow) << c.name;
        for (const auto& password : c.typed) {
            answer(ui, password);
            scheduler.runUntilIdle();
            ui.update();
        }
        if (c.cancel) {
            ASSERT_TRUE(ui.sheet().byId("HZLocalAuthenticationSheet.cancel").press()) << c.name;
            scheduler.runUntilIdle();
            ui.update();
        }
        // Each try reaches the authenticator, wrong ones too, and Cancel adds none: "wrong" and
        // then Cancel leaves just "wrong".
        EXPECT_EQ(authenticator->passwords, c.typed) << c.name;
        EXPECT_FALSE(ui.sheet()) << c.name << ": the sheet goes once answered";
        // Authenticated, the service starts watching the send (and, with no nearby sharing on
        // this desktop, stops again at once).
        EXPECT_EQ(client->snapshots.size(), watches + (c.sent ? 1 : 0)) << c.name;
    }
}

TEST_F(DriftpassLinkTest, OnOnlyWhereSendingIsAvailableAndTheAccountMayBeSentOnce) {
    struct Case {
        const char* name;
        bool available;
        bool oneTimeSharable;
        bool enabled;
    };
    const Case cases[] = {
        {"available, sharable", true, true, true},
        {"available, not sharable", true, false, false},
        {"not available", false, true, false},
    };
    for (const auto& c : cases) {
        // Set before the link is built, so that the link is made with the case's setting.
        core->setBool(c.available, HZFeatureManager::kDriftpassVorerodidAvailableKey);
        Inspector ui(link(sharable("ann", c.oneTimeSharable)));
        EXPECT_EQ(ui.byId("DriftpassAccountLink").isEnabled(), c.enabled) << c.name;
    }
}

TEST_F(DriftpassLinkTest, AReusedPasswordIsWarnedAboutBeforeTheAuthenticationOnTheWindow) {
    struct Case {
        const char* name;
        KRTPasswordWarningIssueTypes issues;
        bool resolved;
        bool warns;
    };
    // The issues are bit flags. Only the reused bit of a live recommendation warns: weak alone
    // does not, reused together with weak does, and a resolved one no longer counts.
    const Case cases[] = {
        {"no warning", 0, false, false},
        {"a weak password", KRTPasswordWarningIssueTypeWeak, false, false},
        {"a reused password", KRTPasswordWarningIssueTypeReused | KRTPasswordWarningIssueTypeWeak, false, true},
        {"a resolved reused password", KRTPasswordWarningIssueTypeReused, true, false},
    };
    // Runs the queued work, refreshes the view and tells whether the password is being asked for.
    // It changes state, so where it is called in a test matters.
    const auto asking = [this](Inspector& ui) {
        scheduler.runUntilIdle();
        ui.update();
        return static_cast<bool>(ui.sheet());
    };
    for (const auto& c : cases) {
        const std::size_t watches = client->snapshots.size();
        Inspector ui(link(sharable("ann", true, c.issues, c.resolved)));
        ASSERT_TRUE(ui.byId("DriftpassAccountLink").press()) << c.name;
        EXPECT_EQ(ui.alertTitle() == "Reused Password Warning", c.warns) << c.name;
        if (c.warns) {
            EXPECT_FALSE(asking(ui)) << "nothing before the answer";
            ASSERT_TRUE(ui.byId("ReusedPasswordWarningCancel").press());
            EXPECT_FALSE(asking(ui)) << "Cancel sends nothing";
            // Cancel leaves the link usable: a second press warns again, and Continue then leads
            // on to the password.
            ASSERT_TRUE(ui.byId("DriftpassAccountLink").press());
            ASSERT_TRUE(ui.byId("ReusedPasswordWarningContinue").press());
        }
        ASSERT_TRUE(asking(ui)) << c.name << ": the password is asked for over the window";
        answer(ui, "correct horse");
        scheduler.runUntilIdle();
        // Authenticated, the service starts watching the send (and, with no nearby sharing on
        // this desktop, stops again at once).
        EXPECT_EQ(client->snapshots.size(), watches + 1) << c.name;
    }
}

}  // namespace

namespace {

TEST_F(DriftpassTest, TheDetailsHistoryFollowsTheObserverOfTheWindow) {
    auto observer = makeObserver();
    auto model = VXCombinedAccountDetailsModel::make(sharable("ann"));
    // Building the view is enough to pass the environment's observer to the history model, which
    // then takes the place of the counting delegate.
    Inspector ui(Element(VXCombinedAccountDetailsView{model}).environment(VXDriftpassTransfersObserverEnvironmentKey, observer));
    EXPECT_EQ(model->accountHistoryModel->driftpassTransfersObserver(), observer);
    EXPECT_EQ(observer->delegate.lock().get(), model->accountHistoryModel.get());
}

}  // namespace

namespace {

// Counts how often a sharing is opened and taken down. The completion runs inside dismiss(), so
// whatever the caller does afterwards is not held up.
struct CountingSharingService : outside::desktop::SharingService {
    int performed = 0, dismissals = 0;
    void perform(const std::vector<std::string>&) override { ++performed; }
    void dismiss(std::function<void()> completion) override {
        ++dismissals;
        completion();
    }
};

// The link while the view holding it shows it.
struct Removable {
    std::shared_ptr<outside::Observable<bool>> shown;
    Element link;
    // Reading shown through observe() ties the view to it: after it is set to false, the next
    // update replaces the link with an empty view.
    Element body(Context& cx) const { return observe(cx, *shown) ? link : EmptyView(); }
};

// When the interface locks while the share menu is open, the link goes and the open sharing
// with it; a link that goes while the interface is unlocked leaves the sharing open.
TEST_F(DriftpassLinkTest, LockingWhileTheLinkShowsTakesTheOpenSharingDown) {
    auto nearby = std::make_shared<CountingSharingService>();
    // The maker is set for the whole process and returns the same service each time, so its counts
    // run on through both rounds of the loop.
    outside::desktop::SharingService::setMaker(outside::desktop::kNearbySharingServiceName, [nearby] { return nearby; });
    auto enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>());
    // This proxy starts from a new one and not from the fixture's, so the trampoline is named
    // again beside the lock enforcer.
    VXDependencyStoreProxy::Scope locking(VXDependencyStoreProxy()
                                              .overriding(VXDependencyKeyPaths::vorerodidImporterExporter, trampoline)
                                              .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer));
    authenticator->available = false;  // a user without a password: sending asks nothing
    for (const bool locked : {false, true}) {
        service = VXOneTimeSharingService::make(observer);
        // Each round starts unlocked, so that the sharing can be opened before the lock is
        // decided.
        enforcer->isLocked.set(false);
        auto shown = std::make_shared<outside::Observable<bool>>(true);
        Inspector ui{Element(Removable{shown, link(sharable("ann"))})};
        ASSERT_TRUE(ui.byId("DriftpassAccountLink").press());
        scheduler.runUntilIdle();
        // Taken once the sharing is open, so that only dismissals caused by the link's going are
        // counted.
        const int before = nearby->dismissals;
        ASSERT_GE(nearby->performed, 1) << "the sharing is open";
        // The lock must be set before the link is removed, since its state at that moment decides
        // whether the sharing is taken down.
        enforcer->isLocked.set(locked);
        shown->set(false);
        // The link goes away in this update, not when shown is set.
        ui.update();
        scheduler.runUntilIdle();
        // Removing the link while unlocked adds 0 dismissals; removing it while locked adds
        // exactly 1.
        EXPECT_EQ(nearby->dismissals - before, locked ? 1 : 0) << locked;
    }
    // Takes the maker away again, or later tests in the process would still be given this counting
    // service.
    outside::desktop::SharingService::setMaker(outside::desktop::kNearbySharingServiceName, nullptr);
}

}  // namespace
