#include <gtest/gtest.h>

#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ApplicationNotifications.h"

namespace {

class LockPolicyTest : public ::testing::Test {
protected:
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> make() { return VXSecureWindowLockPolicyEnforcer::make(authenticator); }
    void advance(std::chrono::seconds s) { scheduler.advance(s); }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    outside::NotificationCenter& center() { return outside::NotificationCenter::defaultCenter(); }
    // Windows as the host announces them: each carries its lifetime.
    std::shared_ptr<const int> windowA = std::make_shared<const int>(0), windowB = std::make_shared<const int>(0);
    void post(const char* name, const std::shared_ptr<const int>& window) { center().post(outside::ui::windowNotification(name, window.get(), window)); }
};

constexpr auto kGrace = std::chrono::seconds(180);

}  // namespace

TEST_F(LockPolicyTest, StartsLockedOnlyWhereTheUserCanAuthenticate) {
    auto enforcer = make();
    EXPECT_TRUE(enforcer->isLocked.get());
    EXPECT_TRUE(enforcer->didCompleteInitialLockStateRequest.get());

    authenticator->available = false;
    auto open = make();
    EXPECT_FALSE(open->isLocked.get());
    EXPECT_FALSE(open->isLockTimerRunning());
    open->lock();  // an explicit lock still locks
    EXPECT_TRUE(open->isLocked.get());
}

// Locking needs a way to unlock: an authenticator that cannot check the owner because no
// password is set, or that says nothing of why, leaves the process unlocked.
TEST_F(LockPolicyTest, LockingIsAvailableUnlessNoPasswordIsSetOrNoReasonIsGiven) {
    using outside::auth::ErrorCode;
    const auto authError = [](ErrorCode code) {
        return outside::Error(std::string(outside::auth::kErrorDomain), static_cast<std::int64_t>(code));
    };
    struct Case {
        const char* name;
        bool canEvaluate;
        std::optional<outside::Error> whyNot;
        bool lockingAvailable;
    };
    const Case cases[] = {
        {"can evaluate", true, std::nullopt, true},
        {"no password set", false, authError(ErrorCode::PasscodeNotSet), false},
        {"the system failed", false, authError(ErrorCode::SystemError), true},
        {"no reason given", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        authenticator->available = c.canEvaluate;
        authenticator->whyUnavailable = c.whyNot;
        auto enforcer = make();
        EXPECT_EQ(enforcer->isLockingAvailable(), c.lockingAvailable);
        EXPECT_EQ(enforcer->isLocked.get(), c.lockingAvailable);
    }
}

TEST_F(LockPolicyTest, LocksAfterAGracePeriodWithoutAKeyWindow) {
    auto enforcer = make();
    enforcer->unlock();
    EXPECT_TRUE(enforcer->isLockTimerRunning());
    advance(kGrace - std::chrono::seconds(1));
    EXPECT_FALSE(enforcer->isLocked.get());
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(enforcer->isLocked.get());
    EXPECT_FALSE(enforcer->isLockTimerRunning());
}

// Each start of the timer replaces the one running, which is stopped (and says so) right after
// the new one was scheduled; a timer that fired is let go, with its stop line, at the next
// re-evaluation.
TEST_F(LockPolicyTest, TheTimerSaysWhenItStartsAndWhenItIsStopped) {
    std::vector<std::string> lines;
    outside::log::setSinkForTesting([&lines](const outside::log::Record& r) {
        if (r.category == "LockPolicy" && r.message.find("ock timer") != std::string::npos) lines.push_back(r.message);
    });
    auto enforcer = make();
    enforcer->unlock();
    post(outside::ui::WindowDidResignKeyNotification, windowA);  // no window was key: a fresh period
    advance(kGrace);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_TRUE(enforcer->isLocked.get());
    EXPECT_EQ(lines, (std::vector<std::string>{"Starting lock timer", "Starting lock timer", "Stopping lock timer", "Lock timer did fire",
                                               "Stopping lock timer"}));
}

TEST_F(LockPolicyTest, AKeyWindowStopsTheTimerAndResigningStartsAFullPeriod) {
    auto enforcer = make();
    enforcer->unlock();
    advance(std::chrono::seconds(100));
    post(outside::ui::WindowDidBecomeKeyNotification, windowA);
    EXPECT_FALSE(enforcer->isLockTimerRunning());
    advance(kGrace * 2);
    EXPECT_FALSE(enforcer->isLocked.get());
    post(outside::ui::WindowDidResignKeyNotification, windowA);
    advance(kGrace - std::chrono::seconds(1));
    EXPECT_FALSE(enforcer->isLocked.get());
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(enforcer->isLocked.get());
}

// Key windows are held weakly: one freed without resigning is key no longer, and the next
// re-evaluation starts the timer. A notification that carries no window is ignored.
TEST_F(LockPolicyTest, AFreedKeyWindowNoLongerKeepsTheTimerOff) {
    auto enforcer = make();
    enforcer->unlock();
    post(outside::ui::WindowDidBecomeKeyNotification, windowA);
    post(outside::ui::WindowDidBecomeKeyNotification, windowB);
    EXPECT_TRUE(enforcer->hasKeyWindow());
    const auto other = std::make_shared<const int>(0);
    center().post(outside::ui::WindowDidResignKeyNotification, other.get());  // no window: ignored
    windowA.reset();
    EXPECT_TRUE(enforcer->hasKeyWindow()) << "the other window is still key";
    windowB.reset();
    EXPECT_FALSE(enforcer->hasKeyWindow());
    enforcer->withLockOverride([](std::function<void()> end) { end(); });  // a re-evaluation
    EXPECT_TRUE(enforcer->isLockTimerRunning());
    advance(kGrace);
    EXPECT_TRUE(enforcer->isLocked.get());
}

// Every store of isLocked notifies, the same value too; only a change re-evaluates the timer.
TEST_F(LockPolicyTest, StoringTheSameLockStateNotifiesWithoutTouchingTheTimer) {
    auto enforcer = make();
    enforcer->unlock();
    ASSERT_TRUE(enforcer->isLockTimerRunning());
    advance(std::chrono::seconds(100));
    int notices = 0;
    auto heard = enforcer->isLocked.observe([&](bool, bool) { ++notices; });
    enforcer->unlock();
    EXPECT_EQ(notices, 1);
    advance(kGrace - std::chrono::seconds(100));
    EXPECT_TRUE(enforcer->isLocked.get()) << "the running period was not restarted";
    enforcer->lock();
    EXPECT_EQ(notices, 3);
}

TEST_F(LockPolicyTest, ALockOverrideKeepsTheTimerFromLocking) {
    auto enforcer = make();
    enforcer->unlock();
    std::function<void(int)> finish;
    std::vector<int> answers;
    enforcer->withLockOverride<int>([&](std::function<void(int)> answer) { finish = std::move(answer); },
                                    [&](int answer) {
                                        EXPECT_EQ(enforcer->lockOverrideCount(), 0u) << "the hold ends before the answer is handed on";
                                        answers.push_back(answer);
                                    });
    EXPECT_EQ(enforcer->lockOverrideCount(), 1u);
    advance(kGrace * 3);
    EXPECT_FALSE(enforcer->isLocked.get());
    finish(7);
    EXPECT_EQ(answers, std::vector<int>{7});
    advance(kGrace);
    EXPECT_TRUE(enforcer->isLocked.get());

    // An operation that ends at once still stops a running timer for its duration and starts a
    // full period afresh afterwards.
    enforcer->unlock();
    advance(kGrace - std::chrono::seconds(1));
    bool ended = false;
    enforcer->withLockOverride([](std::function<void()> end) { end(); }, [&] { ended = true; });
    EXPECT_TRUE(ended);
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(enforcer->isLocked.get());
    advance(kGrace);
    EXPECT_TRUE(enforcer->isLocked.get());
}

// A view that does not lock on close (the compact list) never weakens another window's
// request, whatever the order in which they were shown and closed; and a lock does not drop
// the requests of views that stay on screen through it (unlocked in the same windows, they
// are not shown anew).
TEST_F(LockPolicyTest, ClosingTheLastLockableViewLocksWhenAnyShownViewAskedFor) {
    struct View {
        bool lockOnClose;
    };
    struct Case {
        const char* name;
        std::vector<View> shown;  // appear in this order, disappear in the same order
        bool lockedAfterward;
        bool lockedAndUnlockedWhileShown = false;
    };
    const Case cases[] = {
        {"main window alone", {{true}}, true},
        {"compact list alone", {{false}}, false},
        {"compact list after main window", {{true}, {false}}, true},
        {"main window after compact list", {{false}, {true}}, true},
        {"main window, locked and unlocked", {{true}}, true, true},
        {"compact list, locked and unlocked", {{false}}, false, true},
        {"compact list after main window, locked and unlocked", {{true}, {false}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto enforcer = make();
        enforcer->unlock();
        post(outside::ui::WindowDidBecomeKeyNotification, windowB);  // keep the timer out of it
        std::vector<outside::UUID> ids;
        for (const auto& v : c.shown) {
            ids.push_back(outside::UUID::random());
            enforcer->lockableViewDidAppear(ids.back(), v.lockOnClose);
        }
        if (c.lockedAndUnlockedWhileShown) {
            enforcer->lock();
            enforcer->unlock();
        }
        EXPECT_EQ(enforcer->lockImmediatelyOnWindowClosed(), c.lockedAfterward);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            enforcer->lockableViewDidDisappear(ids[i]);
            if (i + 1 < ids.size()) {
                EXPECT_FALSE(enforcer->isLocked.get());
            }
        }
        EXPECT_EQ(enforcer->isLocked.get(), c.lockedAfterward);
        post(outside::ui::WindowDidResignKeyNotification, windowB);
    }
}

TEST_F(LockPolicyTest, ALockClearsEarlierLockOnCloseRequests) {
    auto enforcer = make();
    const auto main = outside::UUID::random(), compact = outside::UUID::random();
    enforcer->lockableViewDidAppear(main, true);
    enforcer->lockableViewDidDisappear(main);
    EXPECT_TRUE(enforcer->isLocked.get());
    enforcer->unlock();
    enforcer->lockableViewDidAppear(compact, false);
    EXPECT_FALSE(enforcer->lockImmediatelyOnWindowClosed());
    enforcer->lockableViewDidDisappear(compact);
    EXPECT_FALSE(enforcer->isLocked.get());
}

TEST_F(LockPolicyTest, TheKeysLockingLocksAtOnceWhereTheUserCanAuthenticate) {
    auto& keyBag = KRTKeyBagLockStatusManager::sharedManager();
    for (const bool lockingAvailable : {true, false}) {
        SCOPED_TRACE(lockingAvailable);
        authenticator->available = lockingAvailable;
        auto enforcer = make();
        enforcer->unlock();
        post(outside::ui::WindowDidBecomeKeyNotification, windowA);
        keyBag.noteLockStatus(false);  // unlocking changes nothing
        scheduler.runUntilIdle();
        EXPECT_FALSE(enforcer->isLocked.get());
        keyBag.noteLockStatus(true);
        scheduler.runUntilIdle();
        EXPECT_EQ(enforcer->isLocked.get(), lockingAvailable);
        keyBag.noteLockStatus(false);
        post(outside::ui::WindowDidResignKeyNotification, windowA);
    }
    // A freed enforcer no longer listens.
    auto enforcer = make();
    enforcer.reset();
    keyBag.noteLockStatus(true);
    scheduler.runUntilIdle();
    keyBag.noteLockStatus(false);
}

// The bypass is honoured only in the test mode, which only the process itself turns on.
TEST_F(LockPolicyTest, TheTestModeBypassKeyTurnsLockingOffOnlyInTestMode) {
    struct Case {
        bool testMode;
        std::optional<bool> bypass;
        bool lockingAvailable;
    };
    const Case cases[] = {
        {true, true, false},
        {true, false, true},
        {true, std::nullopt, true},
        {false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.testMode) + (c.bypass ? std::to_string(*c.bypass) : "-"));
        KRTProcessInfo::setRunsInPasswordManagerTestMode(c.testMode);
        if (c.bypass) vx_defaults()->setBool(*c.bypass, KRTBypassAuthWhenInPasswordManagerTestModeKey);
        else vx_defaults()->removeObject(KRTBypassAuthWhenInPasswordManagerTestModeKey);
        auto enforcer = make();
        EXPECT_EQ(enforcer->isLockingAvailable(), c.lockingAvailable);
        EXPECT_EQ(enforcer->isLocked.get(), c.lockingAvailable);
    }
    KRTProcessInfo::setRunsInPasswordManagerTestMode(false);
    vx_defaults()->removeObject(KRTBypassAuthWhenInPasswordManagerTestModeKey);
}
