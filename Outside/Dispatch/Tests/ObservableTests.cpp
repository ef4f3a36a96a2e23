/*
 * Checks how changes reach observers: observable values, subjects and published values are
 * written, and what the callbacks record is compared with an exact list. Without a queue, a
 * callback has run by the time the test's own set() or send() returns, so the single-threaded
 * tests assert straight after the write. With a queue, a TestScheduler is created first and
 * nothing arrives until runUntilIdle() runs the posted work. Callbacks capture locals by
 * reference, so tokens are declared after the state those callbacks write to and are destroyed
 * before it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Published.h"
#include "Outside/Dispatch/TestScheduler.h"

using namespace outside;
using namespace outside::dispatch;

namespace {

using Change = std::pair<int, int>;

// The callback from observer() captures `this`, so a Recorder must stay where it is and outlive
// the subscription; the tests declare it before the token.
struct Recorder {
    std::vector<Change> changes;
    Observable<int>::Observer observer() {
        return [this](int o, int n) { changes.emplace_back(o, n); };
    }
};

}  // namespace

TEST(Observable, NotifiesOldAndNewOnlyOnRealChanges) {
    Observable<int> value(1);
    Recorder recorder;
    auto sub = value.observe(recorder.observer());
    // Equal to the initial 1, so nothing is recorded; the second set(2) is quiet for the same
    // reason, which leaves 1 to 2 and 2 to 5.
    value.set(1);
    value.set(2);
    value.set(2);
    value.set(5);
    EXPECT_EQ(value.get(), 5);
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{1, 2}, {2, 5}}));
}

TEST(Observable, AValueThatAlwaysNotifiesTellsEveryAssignment) {
    // Equal values, none over none, a shared value stored again, and a type without equality.
    Observable<std::optional<int>> pending{Notify::always};
    std::vector<std::pair<std::optional<int>, std::optional<int>>> told;
    auto sub = pending.observe([&](const auto& o, const auto& n) { told.emplace_back(o, n); });
    // Five writes follow and four are told: none over none, none to 3, 3 over 3, and 3 again
    // through its own snapshot. The null pointer at the end holds no value to store and adds no
    // entry.
    pending.set(std::nullopt);
    pending.set(3);
    pending.set(3);
    pending.setShared(pending.snapshot());
    pending.setShared(nullptr);
    using Told = std::vector<std::pair<std::optional<int>, std::optional<int>>>;
    EXPECT_EQ(told, (Told{{std::nullopt, std::nullopt}, {std::nullopt, 3}, {3, 3}, {3, 3}}));
    EXPECT_EQ(pending.notifies(), Notify::always);

    Observable<int> gated(1);
    EXPECT_EQ(gated.notifies(), Notify::onChange) << "the default stays quiet on an equal write";

    struct NoEquality {
        int n = 0;
    };
    // With no operator== there is nothing to compare by, so this type notifies on every write
    // without being given a policy.
    Observable<NoEquality> plain;
    int signals = 0;
    auto sig = plain.observeChanges([&] { ++signals; });
    plain.set({});
    plain.set({});
    EXPECT_EQ(signals, 2);
    EXPECT_EQ(plain.notifies(), Notify::always);
}

TEST(Observable, ObserverSeesTheStoredValue) {
    Observable<std::string> name;
    std::string seen;
    // Reads through get() instead of the arguments: this passes only if the value is stored before
    // observers are called, and if get() may be called from inside a callback.
    auto sub = name.observe([&](const std::string&, const std::string&) { seen = name.get(); });
    name.set("new");
    EXPECT_EQ(seen, "new");
}

namespace {
// Counts its copies, so a test can tell a value handed on from a value duplicated.
struct Counted {
    // Shared by every test in the process, so a test sets it to zero just before the steps it
    // measures.
    static inline int copies = 0;
    int value = 0;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted& other) : value(other.value) { ++copies; }
    Counted(Counted&&) = default;
    Counted& operator=(const Counted& other) {
        value = other.value;
        ++copies;
        return *this;
    }
    // Moves are left uncounted, which is what lets a test demand zero copies while values are
    // still handed over.
    Counted& operator=(Counted&&) = default;
    friend bool operator==(const Counted& a, const Counted& b) { return a.value == b.value; }
};
}  // namespace

TEST(Observable, ChangesAreAnnouncedAndReadWithoutCopies) {
    Observable<Counted> value(Counted(1));
    auto before = value.snapshot();
    const Counted* announced = nullptr;
    int oldSeen = 0;
    auto sub = value.observe([&](const Counted& oldValue, const Counted& newValue) {
        oldSeen = oldValue.value;
        // Keeps the address alone. It is compared later with the snapshot's pointer, which proves
        // that the observer was given the stored object and not an equal duplicate.
        announced = &newValue;
    });
    Counted::copies = 0;
    value.set(Counted(2));
    auto after = value.snapshot();
    EXPECT_EQ(Counted::copies, 0) << "stored, announced and read in place";
    EXPECT_EQ(oldSeen, 1);
    EXPECT_EQ(announced, after.get()) << "observers get the stored value itself";
    EXPECT_EQ(before->value, 1) << "an earlier snapshot keeps what it showed";
    EXPECT_EQ(after->value, 2);
    EXPECT_EQ(value.get().value, 2);
    EXPECT_EQ(Counted::copies, 1) << "only get() copies";
}

TEST(Observable, ASharedValueIsStoredAsItIsAndAnnouncedOnlyWhenItDiffers) {
    Observable<Counted> source(Counted(7)), value(Counted(1));
    std::vector<Change> changes;
    auto sub = value.observe([&](const Counted& o, const Counted& n) { changes.emplace_back(o.value, n.value); });
    Counted::copies = 0;
    value.setShared(source.snapshot());
    // Compares the pointers, not the values: both observables now hold the same object.
    EXPECT_EQ(value.snapshot(), source.snapshot()) << "one stored value for both";
    value.setShared(source.snapshot());                          // the same value
    // The temporary is moved into the new shared object, so this line adds nothing to the copy
    // count.
    value.setShared(std::make_shared<const Counted>(Counted(7)));  // an equal one
    value.setShared(nullptr);
    // Still the source's own object, so the equal one was not swapped in and the null pointer did
    // not clear the value.
    EXPECT_EQ(value.snapshot(), source.snapshot());
    EXPECT_EQ(Counted::copies, 0);
    EXPECT_EQ(changes, (std::vector<Change>{{1, 7}}));
}

TEST(Observable, SubscriptionEndsWhenDestroyedCancelledOrMovedOver) {
    Observable<int> value(0);
    Recorder a, b;
    {
        auto sub = value.observe(a.observer());
        value.set(1);
    }
    value.set(2);
    Subscription sub = value.observe(b.observer());
    EXPECT_TRUE(sub.isActive());
    Subscription moved = std::move(sub);
    // The subscription travelled with the move and is still live. It began when the value was 2,
    // so the one change it hears is 2 to 3.
    value.set(3);
    moved = Subscription();  // assigning over a token ends the old subscription
    value.set(4);
    EXPECT_EQ(a.changes, (std::vector<Change>{{0, 1}}));
    EXPECT_EQ(b.changes, (std::vector<Change>{{2, 3}}));
    EXPECT_FALSE(value.hasObservers());
}

TEST(Observable, TokenOutlivingTheObservableIsHarmless) {
    Subscription sub;
    {
        Observable<int> value(0);
        sub = value.observe([](int, int) {});
    }
    // The observable is already destroyed here, so cancelling must not reach into it.
    sub.cancel();
    EXPECT_FALSE(sub.isActive());
}

TEST(Observable, WeakOwnerStopsDeliveryWhenGone) {
    struct Owner {
        std::vector<Change> changes;
    };
    Observable<int> value(0);
    auto owner = std::make_shared<Owner>();
    // The test keeps no token; the weak pointer decides how long delivery goes on.
    value.observe(std::weak_ptr<Owner>(owner), [](Owner& o, int old, int now) { o.changes.emplace_back(old, now); });
    value.set(1);
    EXPECT_EQ(owner->changes, (std::vector<Change>{{0, 1}}));
    std::weak_ptr<Owner> watch = owner;
    owner.reset();
    EXPECT_TRUE(watch.expired());  // the subscription does not keep its owner alive
    value.set(2);
    // Asked after another set(), so the test does not settle whether the entry goes when the owner
    // dies or at the next delivery.
    EXPECT_FALSE(value.hasObservers());
}

TEST(Observable, ObserversMayCancelThemselvesAndOthersDuringNotification) {
    Observable<int> value(0);
    std::vector<std::string> calls;
    // Declared ahead of the callbacks because the first one cancels two of these tokens by
    // reference.
    Subscription first, second, third;
    first = value.observe([&](int, int n) {
        calls.push_back("first" + std::to_string(n));
        first.cancel();   // itself
        third.cancel();   // a later one, in the same round
    });
    second = value.observe([&](int, int n) { calls.push_back("second" + std::to_string(n)); });
    third = value.observe([&](int, int n) { calls.push_back("third" + std::to_string(n)); });
    // The first callback ends itself and the third, which is then skipped although this round had
    // already begun; the second still runs. The next set() reaches the second alone.
    value.set(1);
    value.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first1", "second1", "second2"}));
}

TEST(Observable, SetFromAnObserverIsAnnouncedInOrderToEveryone) {
    Observable<int> value(0);
    Recorder a, b;
    // Registered first, so its nested set(10) happens before the two recorders have heard of 50.
    // They must still get 0 to 50 ahead of 50 to 10, so the nested change has to wait its turn.
    // The clamp's own second call sees 10, which is not above 10, and the nesting stops there.
    auto clamp = value.observe([&](int, int n) {
        if (n > 10) value.set(10);
    });
    auto subA = value.observe(a.observer());
    auto subB = value.observe(b.observer());
    value.set(50);
    EXPECT_EQ(value.get(), 10);
    const std::vector<Change> expected{{0, 50}, {50, 10}};
    EXPECT_EQ(a.changes, expected);
    EXPECT_EQ(b.changes, expected);
}

TEST(Observable, DeliversOnTheObserversQueueUnderTheScheduler) {
    TestScheduler scheduler;
    auto queue = Queue::makeSerial("com.example.model");
    Observable<int> value(0);
    std::vector<Change> changes;
    bool onQueue = false;
    auto sub = value.observe(queue, [&](int o, int n) {
        onQueue = queue->isCurrent();
        changes.emplace_back(o, n);
    });
    value.set(1);
    // Each write posts its own delivery with its own old and new value; the two are not merged
    // into 0 to 2.
    value.set(2);
    EXPECT_TRUE(changes.empty());  // posted, not called
    scheduler.runUntilIdle();
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(changes, (std::vector<Change>{{0, 1}, {1, 2}}));

    value.set(3);
    sub.cancel();  // cancelled before the queue ran: the posted delivery is dropped
    scheduler.runUntilIdle();
    EXPECT_EQ(changes.size(), 2u);
}

TEST(Observable, ConcurrentSettersEachNotifyOnce) {
    Observable<int> value(0);
    // Atomic because callbacks may run on the setting threads.
    std::atomic<int> notifications{0};
    auto sub = value.observe([&](int, int) { ++notifications; });
    constexpr int kThreads = 4, kPerThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Thread t writes t * 1000 + 1 to t * 1000 + 1000, so the four ranges cover 1 to 4000
            // without overlap and miss the initial 0. However the threads interleave, each write
            // is a real change, which makes 4000 notifications.
            for (int i = 1; i <= kPerThread; ++i) value.set(t * kPerThread + i);  // all distinct values
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(notifications.load(), kThreads * kPerThread);
}

TEST(Subject, SendsEventsAndSignals) {
    Subject<std::string> events;
    Subject<void> changed;
    std::vector<std::string> received;
    int signals = 0;
    auto a = events.subscribe([&](const std::string& s) { received.push_back(s); });
    auto b = changed.subscribe([&] { ++signals; });
    events.send("one");
    events.send("one");  // events are not deduplicated
    changed.send();
    a.cancel();
    events.send("two");
    EXPECT_EQ(received, (std::vector<std::string>{"one", "one"}));
    EXPECT_EQ(signals, 1);
}

TEST(Subject, SubscribersOnQueuesAndWeakOwners) {
    TestScheduler scheduler;
    struct Owner {
        int count = 0;
    };
    Subject<void> changed;
    auto owner = std::make_shared<Owner>();
    changed.subscribe(std::weak_ptr<Owner>(owner), [](Owner& o) { ++o.count; }, Queue::main());
    // Posted to the main queue, so the count stays 0 until the scheduler runs it on this thread.
    changed.send();
    EXPECT_EQ(owner->count, 0);
    scheduler.runUntilIdle();
    EXPECT_EQ(owner->count, 1);
    changed.send();
    owner.reset();  // gone before its queue ran: nothing is called
    scheduler.runUntilIdle();
    EXPECT_FALSE(changed.hasSubscribers());
}

// A published value tells its object's will-change signal and its will-set observers before it
// stores a new value, while it still reads as it was; its own observers after. Which writes
// are announced follows its policy.
TEST(Published, AnnouncesTheIncomingValueBeforeItIsStored) {
    struct Case {
        const char* name;
        bool everyWrite;
        std::vector<std::string> heard;
    };
    // In the second case the repeated set(1) gives "will 1" and "will-set 1->1" but no "did": the
    // policy widens the two announcements made before storing, while the value's own observers
    // stay quiet on an equal write.
    const Case cases[] = {
        {"changes", false, {"will 0", "will-set 0->1", "did 0->1", "will 1", "will-set 1->2", "did 1->2"}},
        {"every write", true, {"will 0", "will-set 0->1", "did 0->1", "will 1", "will-set 1->1", "will 1", "will-set 1->2", "did 1->2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> heard;
        Subject<void> willChange;
        // Generic because the policy is part of the type, so the two cases pass different
        // Published types. The tokens are local to it and end before the value does.
        auto run = [&](auto& value) {
            // Reads the value inside the signal: "will 0" during set(1) shows that the old value
            // is still in place.
            auto will = willChange.subscribe([&] { heard.push_back("will " + std::to_string(value.get())); });
            auto willSet = value.observeWillSet(
                [&](const int& next) { heard.push_back("will-set " + std::to_string(value.get()) + "->" + std::to_string(next)); });
            auto did = value.observe([&](int old, int now) { heard.push_back("did " + std::to_string(old) + "->" + std::to_string(now)); });
            value.set(1);
            value.set(1);
            value.set(2);
        };
        if (c.everyWrite) {
            Published<int, Announce::everyWrite> value{willChange, 0};
            run(value);
        } else {
            Published<int> value{willChange, 0};
            run(value);
        }
        EXPECT_EQ(heard, c.heard);
    }
}
