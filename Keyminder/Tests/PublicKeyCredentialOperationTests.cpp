/*
 * Checks that an operation hands at most one selection to the callback of its kind, and that a
 * tear-down answers a callback still waiting with an empty response. Selection calls its callback
 * directly, while tear-down leaves work on the scheduler, so these tests drive the scheduler by
 * hand to decide when that work runs. Two slow tests hold the operation's lock from another thread
 * to reach the path where tear-down times out. The last tests build assertion responses from a
 * stored passkey and from a panel's response.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Keyminder/PublicKeyCredentialOperation.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

namespace {

using namespace outside::keyminder;
using outside::Data;
using Response = std::shared_ptr<WebAuthenticationAssertionResponse>;

// The same text fills the first two arguments, so name() alone tells one response from another in
// the checks.
Response response(std::string name) {
    return std::make_shared<WebAuthenticationAssertionResponse>(name, name, Data{1}, false, "", Data{2}, "group");
}

// Members are built in declaration order and destroyed in reverse, so the scheduler exists before
// the operation and outlives it.
class OperationTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    PublicKeyCredentialOperation operation{"example.com", {}};
    std::vector<std::string> platformCalls;
    std::vector<std::string> securityKeyCalls;

    void setCallbacks() {
        operation.setPlatformAssertionSelectionCallback(
            [this](Response r) { platformCalls.push_back(r ? r->name() : "<none>"); });
        operation.setSecurityKeyAssertionSelectionCallback(
            [this](Response r) { securityKeyCalls.push_back(r ? r->name() : "<none>"); });
    }
};

TEST_F(OperationTest, OnlyTheFirstSelectionReachesItsCallback) {
    setCallbacks();
    operation.selectPlatformAssertion(response("first"));
    operation.selectPlatformAssertion(response("second"));
    // The other kind of selection is refused too: both kinds share one choice, although this
    // callback has not been used yet.
    operation.selectSecurityKeyAssertion(response("third"));
    EXPECT_EQ(platformCalls, std::vector<std::string>{"first"});
    EXPECT_TRUE(securityKeyCalls.empty());
    EXPECT_TRUE(operation.hasSelectedAssertion());
}

// The operation's tracing activity is made with it, under the requester's, and its own
// messages are logged inside it.
TEST(OperationActivityTest, TheOperationLogsInsideAnActivityOfItsOwnUnderTheRequesters) {
    const outside::log::Activity requester("Requester's sign-in");
    PublicKeyCredentialOperation child{"example.com", {}, requester};
    PublicKeyCredentialOperation topLevel{"example.com", {}};
    EXPECT_EQ(child.activity().name(), "PublicKeyCredential operation");
    EXPECT_EQ(child.activity().parentIdentifier(), requester.identifier());
    EXPECT_NE(child.activity().identifier(), requester.identifier());
    // A parent identifier of 0 means the activity has no parent.
    EXPECT_EQ(topLevel.activity().parentIdentifier(), 0u);
    EXPECT_NE(topLevel.activity().identifier(), child.activity().identifier());
    std::vector<outside::log::Record> faults;
    // Keeps faults only, so that records of other levels cannot upset the count below. The lambda
    // refers to a local vector, so the sink has to be taken out before the test returns.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.level == outside::log::Level::Fault) faults.push_back(record);
    });
    // No callback is set on this operation, yet the first selection counts, and the second one is
    // what raises the fault.
    child.selectPlatformAssertion(response("first"));
    child.selectPlatformAssertion(response("second"));
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].message, "Attempted to select assertion response multiple times.");
    EXPECT_EQ(faults[0].activityID, child.activity().identifier());
    EXPECT_EQ(faults[0].parentActivityID, requester.identifier());
}

// A selection whose own callback is missing still uses up the operation's one choice, and it is
// not passed to the callback of the other kind.
TEST_F(OperationTest, SelectionWithoutCallbackIsRecorded) {
    operation.setPlatformAssertionSelectionCallback([this](Response) { platformCalls.push_back("platform"); });
    operation.selectSecurityKeyAssertion(response("key"));
    EXPECT_TRUE(operation.hasSelectedAssertion());
    EXPECT_TRUE(platformCalls.empty());
}

TEST_F(OperationTest, TearDownAnswersCallbacksWithNothingOnceAndCancelsThePanel) {
    setCallbacks();
    auto panel = outside::wev::WevWebAuthenticationPanel::make([] { return std::vector<std::shared_ptr<outside::wev::WevAuthenticatorDevice>>{}; });
    std::optional<outside::Result<std::shared_ptr<outside::wev::WevRegistrationResponse>>> ceremony;
    panel->makeCredential(0, Data(31, 0), {}, [&](auto r) { ceremony = std::move(r); });  // fails at once, panel finished
    operation.panel = panel;
    operation.tearDownIfNecessary();
    // Tear-down has only queued its work here; the callbacks get their empty answer when the
    // scheduler runs.
    EXPECT_FALSE(scheduler.pendingCount() == 0);
    scheduler.runUntilIdle();
    operation.tearDownIfNecessary();
    scheduler.runUntilIdle();
    EXPECT_EQ(platformCalls, std::vector<std::string>{"<none>"});
    EXPECT_EQ(securityKeyCalls, std::vector<std::string>{"<none>"});
    EXPECT_TRUE(operation.hasTornDown());
    // An empty answer from tear-down does not count as a selection.
    EXPECT_FALSE(operation.hasSelectedAssertion());
}

// A key that would answer the assertion, had the ceremony not been cancelled first.
struct AnsweringKey : outside::wev::WevAuthenticatorDevice {
    int cancels = 0;
    outside::Result<std::vector<outside::wev::DeviceAssertion>> getAssertion(const outside::wev::DeviceAssertionRequest&) override {
        // Answers with success, so the error the test expects cannot come from the key refusing.
        return std::vector<outside::wev::DeviceAssertion>{{Data{1}, Data(37, 1), Data{0x30, 1}, Data{1, 1}, "alice", "Alice"}};
    }
    outside::Result<outside::wev::DeviceRegistration> makeCredential(const outside::wev::DeviceRegistrationRequest&) override {
        return outside::Error(std::string(outside::wev::kDeviceErrorDomain), outside::wev::kDeviceErrorOther);
    }
    std::optional<std::uint64_t> pinRetries() override { return std::nullopt; }
    void cancel() override { ++cancels; }
};

TEST_F(OperationTest, TearDownCancelsACeremonyStillRunning) {
    auto key = std::make_shared<AnsweringKey>();
    auto panel = outside::wev::WevWebAuthenticationPanel::make([key] { return std::vector<std::shared_ptr<outside::wev::WevAuthenticatorDevice>>{key}; });
    std::vector<outside::Result<std::shared_ptr<outside::wev::WevAssertionResponse>>> results;
    outside::wev::WevRequestOptions options;
    options.relyingPartyIdentifier = "example.com";
    // Nothing drives the scheduler between this call and the tear-down. Running it earlier would
    // let the key answer before the cancellation.
    panel->getAssertion(0, Data(32, 0x42), options, [&](auto result) { results.push_back(std::move(result)); });
    operation.panel = panel;
    operation.tearDownIfNecessary();
    scheduler.runUntilIdle();
    // One result exactly: the cancellation replaces the key's answer and does not come in addition
    // to it.
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_TRUE(results[0].error().is(outside::wev::kWevErrorDomain, outside::wev::kWevErrorCancelled));
    EXPECT_EQ(key->cancels, 1);
    EXPECT_TRUE(operation.hasTornDown());
}

TEST_F(OperationTest, TearDownAfterSelectionAnswersOnlyTheOtherCallback) {
    setCallbacks();
    operation.selectPlatformAssertion(response("chosen"));
    operation.tearDownIfNecessary();
    scheduler.runUntilIdle();
    EXPECT_EQ(platformCalls, std::vector<std::string>{"chosen"});
    EXPECT_EQ(securityKeyCalls, std::vector<std::string>{"<none>"});
}

TEST_F(OperationTest, MergingAddsAndReplacesButKeepsOthers) {
    // Before the first merge there is no map at all, as opposed to an empty one.
    EXPECT_FALSE(operation.identifiersToAssertionResponses());
    KRTPublicKeyCredentialIdentifier a{"AQ==", ""}, b{"Ag==", ""}, c{"Aw==", "g"};
    operation.mergeIdentifiersToAssertionResponses({{a, response("a1")}, {b, response("b1")}});
    // b is in both merges and takes the newer value, a stays from the first and c is added: three
    // entries, with b2 in place of b1.
    operation.mergeIdentifiersToAssertionResponses({{b, response("b2")}, {c, response("c1")}});
    auto map = operation.identifiersToAssertionResponses();
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), 3u);
    EXPECT_EQ(map->at(a)->name(), "a1");
    EXPECT_EQ(map->at(b)->name(), "b2");
    EXPECT_EQ(map->at(c)->name(), "c1");
}

// A tear-down whose wait for the lock runs out (another caller is inside a selection) logs the
// time-out and marks the operation torn down only once it holds the lock itself. Takes the
// lock's five seconds and the holder's two more.
TEST_F(OperationTest, ATearDownThatTimedOutMarksItselfOnlyUnderTheLock) {
    std::vector<std::string> faults;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.level == outside::log::Level::Fault) faults.push_back(record.message);
    });
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool tearDownRan = false;
    std::vector<std::string> order;
    // Taken before the holder starts, so its deadline falls about two seconds after the
    // tear-down's own wait has run out. A mark made without the lock would land in that gap.
    const auto start = std::chrono::steady_clock::now();
    operation.setPlatformAssertionSelectionCallback([&](Response) {
        // Inside the operation's lock until the tear-down task ran, or for seven seconds.
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        // The wait needs a deadline: the tear-down task cannot get the lock until this callback
        // returns, so waiting for tearDownRan alone would never end. If the task ran without the
        // lock, the flag would end the wait early and "tear-down marked" would come first in the
        // order.
        changed.wait_until(lock, start + PublicKeyCredentialOperationLockTimeout + std::chrono::seconds(2), [&] { return tearDownRan; });
        order.push_back("holder leaves");
    });
    std::thread holder([&] { operation.selectPlatformAssertion(response("held")); });
    {
        std::unique_lock lock(mutex);
        // Makes sure the selection is inside the lock; otherwise the tear-down might get there
        // first and never time out.
        changed.wait(lock, [&] { return holding; });
    }
    operation.tearDownIfNecessary();
    // Blocks until the holder has left, because the queued task waits for the operation's lock.
    scheduler.runUntilIdle();
    {
        std::lock_guard lock(mutex);
        order.push_back("tear-down marked");
        tearDownRan = true;
    }
    changed.notify_all();
    holder.join();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"holder leaves", "tear-down marked"}));
    EXPECT_EQ(faults, std::vector<std::string>{"Unexpected semaphore timeout in tearDownIfNecessary"});
    EXPECT_TRUE(operation.hasTornDown());
}

// Two tear-downs whose waits both run out while a selection holds the lock: each carries on
// without the lock, yet between them they schedule one task, which answers the other
// callback with nothing once.
TEST_F(OperationTest, TwoTearDownsThatTimedOutScheduleOneTask) {
    // Swallows the time-out messages. It captures nothing, so calls from several threads share no
    // data here.
    outside::log::setSinkForTesting([](const outside::log::Record&) {});
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    operation.setSecurityKeyAssertionSelectionCallback([this](Response r) { securityKeyCalls.push_back(r ? r->name() : "<none>"); });
    operation.setPlatformAssertionSelectionCallback([&](Response) {
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        // No deadline is needed here, since the test sets released before it runs the scheduler.
        changed.wait(lock, [&] { return released; });
    });
    std::thread holder([&] { operation.selectPlatformAssertion(response("held")); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    std::thread first([&] { operation.tearDownIfNecessary(); });
    std::thread second([&] { operation.tearDownIfNecessary(); });
    first.join();
    second.join();
    // Counted after both threads have ended and before the scheduler runs, so a second task would
    // still be visible.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    {
        std::lock_guard lock(mutex);
        // Has to come before runUntilIdle: the queued task needs the lock, and the holder keeps it
        // until this flag is set.
        released = true;
    }
    changed.notify_all();
    holder.join();
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    // The platform callback was used up by "held", which leaves this one to be answered with
    // nothing.
    EXPECT_EQ(securityKeyCalls, std::vector<std::string>{"<none>"});
    EXPECT_TRUE(operation.hasTornDown());
    EXPECT_TRUE(operation.hasSelectedAssertion());
}

TEST(WebAuthenticationAssertionResponseTest, FromStoredPasskey) {
    using Keys = KRTVaultringPasskey::Metadata;
    KRTVaultringPasskey passkey;
    passkey.credentialID = Data{7};
    passkey.group = "family";
    passkey.accessGroup = "com.zantic.fennic.webauthn";
    passkey.isSynchronizable = true;
    passkey.metadata.setString(Keys::StringKeys::name, "alice");
    // The name alone is not enough, and the last check shows the same for the user handle alone:
    // without both, no response is built.
    EXPECT_EQ(WebAuthenticationAssertionResponse::fromVaultringPasskey(passkey), nullptr);  // no user handle
    passkey.metadata.setData(Keys::DataKeys::userHandle, Data{9});
    auto built = WebAuthenticationAssertionResponse::fromVaultringPasskey(passkey);
    ASSERT_NE(built, nullptr);
    // Only a name was stored, and it serves as the display name too.
    EXPECT_EQ(built->displayName(), "alice");
    EXPECT_EQ(built->credentialID(), Data{7});
    EXPECT_EQ(built->group(), "family");
    EXPECT_TRUE(built->synchronizable());
    // Built from a stored passkey, the response has no panel response behind it.
    EXPECT_EQ(built->wevResponse(), nullptr);
    passkey.metadata.setString(Keys::StringKeys::name, std::nullopt);
    EXPECT_EQ(WebAuthenticationAssertionResponse::fromVaultringPasskey(passkey), nullptr);
}

TEST(WebAuthenticationAssertionResponseTest, WrapsThePanelsResponseAndPassesTheContextOn) {
    auto wev = std::make_shared<outside::wev::WevAssertionResponse>();
    wev->name = "bob";
    wev->rawId = Data{3};
    WebAuthenticationAssertionResponse wrapped(wev);
    EXPECT_EQ(wrapped.name(), "bob");
    EXPECT_EQ(wrapped.credentialID(), Data{3});
    EXPECT_FALSE(wrapped.userHandle());
    auto context = std::make_shared<JWXLocalAuthenticationContext>(Data{1});
    wrapped.setLAContext(context);
    EXPECT_EQ(wev->laContext(), context);
    // A null context is ignored and does not clear the one passed on before.
    wrapped.setLAContext(nullptr);
    EXPECT_EQ(wev->laContext(), context);
}

}  // namespace
