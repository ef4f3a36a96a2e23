/*
 * Runs both processes of the password manager inside one test: every enforcer made here talks over
 * the same in-memory bus and the same temporary vault, and differs only in its process name.
 * start() makes an enforcer and lets its opening request go out; the tests then lock, unlock,
 * change the key window or forge posts and items. An announcement is an item in the vault followed
 * by a name on the bus, and nothing crosses until the test scheduler's clock is moved. So an
 * expectation on the other process has to follow settle() or a longer advance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Lockwell/Lock/SharedLockState.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAppProcess = "Tallykeep";
constexpr const char* kExtraProcess = "TallykeepMenuBarExtra";
// The tests advance by this after an unlock to make the lock timer fire.
constexpr auto kSharedGrace = std::chrono::seconds(180);

// The system-wide names, between the "processes" of one test: a post reaches the observers of
// its name a little later, as it would through the session bus.
class Bus {
public:
    // The name is recorded before anyone is looked up, so a post without observers still counts.
    // Delivery goes to every observer of exactly that name.
    void post(const std::string& name) {
        posted.push_back(name);
        for (const auto& [token, observer] : observers_) {
            if (observer.first != name) continue;
            // The delay keeps handlers from running inside post(), so observers_ cannot change
            // under this loop, and it gives each hop a known cost: a question and its answer take
            // 20 ms.
            outside::dispatch::Queue::main()->after(10ms, observer.second);
        }
    }
    outside::Subscription observe(const std::string& name, std::function<void()> handler) {
        // Tokens are not reused, so several observers of one name can coexist and ending one
        // leaves the others in place.
        const auto token = next_++;
        observers_[token] = {name, std::move(handler)};
        // The subscription points back into the bus and must end before the bus is destroyed.
        return outside::Subscription([this, token] { observers_.erase(token); });
    }
    std::size_t count(const std::string& name) const { return static_cast<std::size_t>(std::count(posted.begin(), posted.end(), name)); }

    // Requests and responses in the order of posting, whichever process posted them.
    std::vector<std::string> posted;

private:
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::function<void()>>> observers_;
};

class SharedLockStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = outside::vaultring::Vaultring::open({dir.path(), true});
        ASSERT_TRUE(opened);
        vault = *opened;
        // An absent key counts as off for the menu-bar extra, and then no process would take part,
        // so each test starts with it on.
        vx_defaults()->setBool(true, KRTTallykeepEnableMenuBarExtraKey);
    }
    void TearDown() override {
        // The defaults are not part of the fixture; removing both keys gives the next test the
        // absent state again.
        vx_defaults()->removeObject(KRTTallykeepEnableMenuBarExtraKey);
        vx_defaults()->removeObject(kEnableSharedLockStateKey);
    }

    // The lambdas capture the fixture, so an environment, and an enforcer holding it, must not be
    // used after the test. The store is already open, hence openStore only hands out the shared
    // vault.
    SharedLockStateEnvironment environment(std::string processName) {
        SharedLockStateEnvironment env;
        env.processName = std::move(processName);
        env.post = [this](const std::string& name) { bus.post(name); };
        env.observe = [this](const std::string& name, std::function<void()> handler) { return bus.observe(name, std::move(handler)); };
        env.openStore = [this]() -> outside::Result<std::shared_ptr<outside::vaultring::Vaultring>> { return vault; };
        env.caller = caller;
        return env;
    }
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> start(const std::string& processName) {
        auto enforcer = VXSecureWindowLockPolicyEnforcer::make(authenticator, environment(processName));
        // Runs what is due without moving the clock: the opening request is posted, but its
        // one-second wait is still pending when start() returns.
        scheduler.runUntilIdle();
        return enforcer;
    }
    // Writes an item as a process holding the group would (or a stale one left behind).
    void writeItem(const std::string& account, std::uint8_t byte) {
        // The old item is removed first, and a missing one is no error, so the new item is added
        // afresh and its age counts from the scheduler's present time.
        outside::vaultring::VaultringQuery query;
        query.account = account;
        query.accessGroup = kSharedLockStateAccessGroup;
        (void)vault->remove(caller, query);
        outside::vaultring::VaultringItem item;
        item.account = account;
        item.accessGroup = kSharedLockStateAccessGroup;
        item.data = outside::crypto::SecureBytes{byte};
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(vault->add(caller, item));
    }
    // Long enough for several 10 ms hops, yet far below the one second after which a request times
    // out.
    void settle() { scheduler.advance(100ms); }

    // Declared first, so it exists before every other member of the fixture and is destroyed after
    // them.
    outside::dispatch::TestScheduler scheduler{outside::Date{1000}};
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::vaultring::Vaultring> vault;
    // Both processes use this identity; it lists the access group in which the two items are kept.
    outside::vaultring::CallerIdentity caller{"com.zantic.Tallykeep", {kSharedLockStateAccessGroup}};
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    Bus bus;
    // A window as the host announces it.
    const std::shared_ptr<const int> window = std::make_shared<const int>(0);
    // Every notification carries the same window object, so a resign refers to the window that
    // became key earlier.
    outside::Notification keyWindow(const char* name) const { return outside::ui::windowNotification(name, window.get(), window); }
};

}  // namespace

TEST_F(SharedLockStateTest, TakesPartOnlyAsOneOfTheTwoProcessesWithTheMenuBarExtraOn) {
    struct Case {
        const char* name;
        std::string processName;
        std::optional<bool> menuBarExtra;
        std::optional<bool> enabled;
        bool takesPart;
    };
    // An empty optional removes the key, which is not the same as false: the first row takes part
    // with the sharing key absent, while "menu-bar extra never set" does not.
    const Case cases[] = {
        {"app", kAppProcess, true, std::nullopt, true},
        {"menu-bar extra", kExtraProcess, true, true, true},
        {"another program", "LumoraBrowser", true, true, false},
        {"menu-bar extra off", kAppProcess, false, true, false},
        {"menu-bar extra never set", kAppProcess, std::nullopt, true, false},
        {"shared lock state off", kAppProcess, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.menuBarExtra) vx_defaults()->setBool(*c.menuBarExtra, KRTTallykeepEnableMenuBarExtraKey);
        else vx_defaults()->removeObject(KRTTallykeepEnableMenuBarExtraKey);
        if (c.enabled) vx_defaults()->setBool(*c.enabled, kEnableSharedLockStateKey);
        else vx_defaults()->removeObject(kEnableSharedLockStateKey);
        // Making the enforcer already sends the opening request, so the list has to be emptied
        // before it.
        bus.posted.clear();
        auto enforcer = VXSecureWindowLockPolicyEnforcer::make(authenticator, environment(c.processName));
        EXPECT_EQ(enforcer->hasSharedLockState(), c.takesPart);
        // Without another process to ask, the lock screen may prompt at once.
        EXPECT_EQ(enforcer->didCompleteInitialLockStateRequest.get(), !c.takesPart);
        // Two seconds outlast the wait for an answer nobody gives, so the opening request is
        // finished before the unlock.
        scheduler.advance(2s);
        enforcer->unlock();
        settle();
        // Covers both the opening request and the unlock's announcement: a process that takes no
        // part posts neither.
        EXPECT_EQ(bus.posted.empty(), !c.takesPart);
        EXPECT_TRUE(enforcer->didCompleteInitialLockStateRequest.get());
    }
}

TEST_F(SharedLockStateTest, AloneTheRequestTimesOutAfterASecondAndStaysLocked) {
    auto app = start(kAppProcess);
    EXPECT_EQ(bus.count(std::string("TallykeepLockStateRequest:") + kAppProcess), 1u);
    // 990 ms and then 20 ms put the two checks on either side of the 1000 ms limit, at 990 and
    // 1010.
    scheduler.advance(990ms);
    EXPECT_FALSE(app->didCompleteInitialLockStateRequest.get());
    scheduler.advance(20ms);
    EXPECT_TRUE(app->didCompleteInitialLockStateRequest.get());
    EXPECT_TRUE(app->isLocked.get());
}

// One unlock serves both processes: a process that starts while the other is unlocked asks and
// unlocks on its answer, and a user's unlock of one is announced to the other, which unlocks.
// A name posted again after the second in which the item was written lifts nothing.
TEST_F(SharedLockStateTest, AnUnlockedReportUnlocksTheOtherProcess) {
    auto app = start(kAppProcess);
    // The app's own opening request has run out by now, so its result cannot arrive after the
    // unlock below.
    scheduler.advance(2s);
    app->unlock();
    app->windowDidBecomeKey(keyWindow(outside::ui::WindowDidBecomeKeyNotification));
    settle();

    auto extra = start(kExtraProcess);
    // The question takes 10 ms on the bus and the answer another 10, so the exchange ends well
    // inside these 100 ms and the time-out plays no part.
    settle();  // the app answers 0 within the second
    EXPECT_TRUE(extra->didCompleteInitialLockStateRequest.get());
    EXPECT_FALSE(extra->isLocked.get());

    extra->lock();  // announces 1: the app locks too
    settle();
    EXPECT_TRUE(app->isLocked.get());
    app->unlock();  // the user unlocks the app: announces 0
    settle();
    EXPECT_FALSE(extra->isLocked.get());

    extra->lock();
    settle();
    app->windowDidResignKey(keyWindow(outside::ui::WindowDidResignKeyNotification));
    app->unlock();
    settle();
    ASSERT_FALSE(extra->isLocked.get());
    extra->lock();
    settle();
    ASSERT_TRUE(app->isLocked.get());
    scheduler.advance(2s);
    bus.post(std::string("TallykeepLockStateResponse:") + kExtraProcess);  // a late replay of the name
    settle();
    EXPECT_TRUE(app->isLocked.get());
}

TEST_F(SharedLockStateTest, ALockInOneProcessLocksTheOther) {
    auto app = start(kAppProcess);
    auto extra = start(kExtraProcess);
    scheduler.advance(2s);
    app->unlock();
    extra->unlock();
    settle();
    // Enforcers start out locked, so without these two checks the lock expected below could be a
    // leftover rather than the effect of the announcement.
    ASSERT_FALSE(app->isLocked.get());
    ASSERT_FALSE(extra->isLocked.get());

    app->lock();
    settle();
    EXPECT_TRUE(extra->isLocked.get());

    // Quitting counts as locking.
    app->unlock();
    // The extra was locked by the app's announcement above and needs its own unlock before
    // quitting can be seen to lock it.
    extra->unlock();
    settle();
    // The default center serves the whole test process, so this post is not addressed to the app
    // alone.
    outside::NotificationCenter::defaultCenter().post(outside::ui::ApplicationWillTerminateNotification);
    settle();
    EXPECT_TRUE(extra->isLocked.get());
}

TEST_F(SharedLockStateTest, WhenTheTimerFiresTheOtherProcessDecidesWhetherToLockNow) {
    struct Case {
        const char* name;
        bool otherRuns;
        bool otherHasKeyWindow;
        bool lockedAfterAnswer;
    };
    const Case cases[] = {
        {"other has an unlocked key window", true, true, false},
        {"other has no key window", true, false, true},
        {"no other process", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = start(kAppProcess);
        std::shared_ptr<VXSecureWindowLockPolicyEnforcer> extra;
        if (c.otherRuns) extra = start(kExtraProcess);
        scheduler.advance(2s);
        app->unlock();
        // Sets the extra's unlock one second after the app's, so that the app's timer is the first
        // to fire.
        scheduler.advance(1s);
        if (extra) {
            extra->unlock();
            if (c.otherHasKeyWindow) extra->windowDidBecomeKey(keyWindow(outside::ui::WindowDidBecomeKeyNotification));
        }
        // 1 s + 179 s = 180 s since the app's unlock, but only 179 s since the extra's, so the
        // extra is still unlocked when it is asked.
        scheduler.advance(kSharedGrace - 1s);  // the timer fires: nothing changes before the answer
        EXPECT_FALSE(app->isLocked.get());
        EXPECT_TRUE(app->didRequestLockStateDueToTimer());
        // Also covers the row without another process, where the question ends only when its one
        // second has run out.
        scheduler.advance(1100ms);
        EXPECT_EQ(app->isLocked.get(), c.lockedAfterAnswer);
        EXPECT_FALSE(app->didRequestLockStateDueToTimer());
        // Kept unlocked, a fresh grace period runs.
        EXPECT_EQ(app->isLockTimerRunning(), !c.lockedAfterAnswer);
        // The rows share one bus and one scheduler. Resigning the window, dropping both enforcers
        // and draining the queue keep a row's processes from answering in the next.
        if (extra) extra->windowDidResignKey(keyWindow(outside::ui::WindowDidResignKeyNotification));
        extra.reset();
        app.reset();
        scheduler.runUntilIdle();
    }
}

// A process that started with sharing off has nobody to ask when the timer fires after sharing
// was turned on: it locks at once, and says so without claiming another process spoke.
TEST_F(SharedLockStateTest, TheTimerLocksWhenSharingWasTurnedOnAfterLaunch) {
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&logged](const outside::log::Record& r) { logged.push_back(r.message); });
    // Whether an enforcer shares its state is settled when it is made, so this has to come before
    // start().
    vx_defaults()->setBool(false, KRTTallykeepEnableMenuBarExtraKey);
    auto app = start(kAppProcess);
    ASSERT_FALSE(app->hasSharedLockState());
    app->unlock();
    vx_defaults()->setBool(true, KRTTallykeepEnableMenuBarExtraKey);
    scheduler.advance(kSharedGrace);
    // The sink writes to the local vector and must be gone before the vector is; what it has
    // collected is examined below.
    outside::log::setSinkForTesting(nullptr);
    EXPECT_TRUE(app->isLocked.get());
    EXPECT_FALSE(app->didRequestLockStateDueToTimer());
    EXPECT_FALSE(app->isLockTimerRunning());
    // Compares whole messages, so a change of wording in the enforcer's log has to be made here
    // too.
    const auto said = [&logged](const std::string& text) { return std::find(logged.begin(), logged.end(), text) != logged.end(); };
    EXPECT_TRUE(said("Shared lock state was turned on after launch, no other process to ask, proceeding to lock"));
    EXPECT_FALSE(said("Received a locked state from another process, proceeding to lock"));
    EXPECT_TRUE(bus.posted.empty());
}

// The timer's question is answered by whoever posts the response name first. A response that
// cannot be read (no item, a bad byte, an item older than the question) must not leave the
// process unlocked without a timer: it counts as locked.
TEST_F(SharedLockStateTest, AnUnreadableAnswerToTheTimerLocks) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> byteWrittenAfterTheQuestion;
        bool staleItem;
    };
    const Case cases[] = {
        {"no item", std::nullopt, false},
        {"byte 2", std::uint8_t{2}, false},
        {"item written before the question", std::nullopt, true},
    };
    // The vault outlives a row, so each row clears it first; otherwise the item of an earlier row
    // could serve as an answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)vault->remove(caller, {});
        auto app = start(kAppProcess);
        scheduler.advance(2s);
        app->unlock();
        // When the timer asks, this item is already 180 seconds old and so cannot be an answer to
        // the question.
        if (c.staleItem) writeItem("WindowState", 0);
        scheduler.advance(kSharedGrace);
        ASSERT_TRUE(app->didRequestLockStateDueToTimer());
        if (c.byteWrittenAfterTheQuestion) writeItem("WindowState", *c.byteWrittenAfterTheQuestion);
        scheduler.advance(1ms);
        bus.post(std::string("TallykeepWindowStateResponse:") + kExtraProcess);
        // The check comes 101 ms after the question, long before the one-second time-out, so the
        // lock is due to the unreadable answer and not to silence.
        settle();
        EXPECT_TRUE(app->isLocked.get());
        app.reset();
        scheduler.runUntilIdle();
    }
}

TEST_F(SharedLockStateTest, AnnouncementsAreBelievedOnlyWhenFreshAndValid) {
    struct Case {
        const char* name;
        std::uint8_t byte;
        std::chrono::milliseconds age;
        bool locks;
    };
    // The limit is strict: an age of 500 ms is believed, exactly 1000 ms is not. An invalid byte
    // in an announcement nobody asked for is ignored, whereas in an answer to a request it counts
    // as locked.
    const Case cases[] = {
        {"fresh locked", 1, 500ms, true},
        {"a second old", 1, 1000ms, false},
        {"older", 1, 5000ms, false},
        {"fresh byte 2", 2, 500ms, false},
        {"fresh unlocked", 0, 500ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = start(kAppProcess);
        scheduler.advance(2s);
        app->unlock();
        app->windowDidBecomeKey(keyWindow(outside::ui::WindowDidBecomeKeyNotification));
        // The unlock makes an announcement of its own; it has to be over before the LockState item
        // is replaced.
        settle();
        writeItem("LockState", c.byte);
        // The age is measured on arrival: for the 1000 ms row, 990 ms here and 10 ms on the bus.
        scheduler.advance(c.age - 10ms);  // the bus takes 10 ms
        bus.post(std::string("TallykeepLockStateResponse:") + kExtraProcess);
        scheduler.advance(10ms);
        settle();
        EXPECT_EQ(app->isLocked.get(), c.locks);
        app->windowDidResignKey(keyWindow(outside::ui::WindowDidResignKeyNotification));
        app.reset();
        scheduler.runUntilIdle();
    }
}

TEST_F(SharedLockStateTest, ASecondRequestWhileOneIsInFlightPostsNothing) {
    // Used without connect(), which would send an opening request and take the single place in
    // flight.
    auto state = SharedLockState::make(environment(kAppProcess));
    state->requestState(true);
    // A request for the other state is dropped as well: one wait covers both kinds.
    state->requestState(false);
    state->requestState(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(bus.posted, std::vector<std::string>{std::string("TallykeepWindowStateRequest:") + kAppProcess});
    scheduler.advance(1100ms);  // timed out: the next one goes out
    state->requestState(false);
    scheduler.runUntilIdle();
    // Two posts for four requests: those dropped during the wait are not sent later.
    EXPECT_EQ(bus.posted.size(), 2u);
}
