/*
 * Checks dependency tracking through a small model: track() runs a function, notes which
 * properties it reads, and calls a second function on later writes to them. The model's getters
 * report each read to its registrar and its setters write through it. Following lasts as long as
 * the returned tracking object, so the tests keep or drop that object to start and stop it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Outside/Dispatch/ObservationRegistrar.h"

using namespace outside;

namespace {

class Model {
public:
    int count() const {
        // The member's address identifies the property, so the read, the write and the observer
        // count must all use the same member.
        registrar_.access(&count_);
        return count_;
    }
    void setCount(int value) { registrar_.assign(&count_, count_, value); }
    std::string title() const {
        registrar_.access(&title_);
        return title_;
    }
    // Tells of every write.
    void setTitle(std::string value) { registrar_.writeAlways(title_, std::move(value)); }
    std::size_t countObservers() const { return registrar_.observerCount(&count_); }

private:
    int count_ = 0;
    std::string title_;
    ObservationRegistrar registrar_;
};

}  // namespace

TEST(ObservationRegistrar, TellsOnlyOfRealChangesOfWhatWasRead) {
    Model model;
    int told = 0;
    auto tracking = ObservationTracking::track([&] { (void)model.count(); }, [&] { ++told; });
    model.setTitle("other");  // not read
    model.setCount(0);        // equal
    EXPECT_EQ(told, 0);
    model.setCount(2);
    model.setCount(3);
    // Both real changes are told: a tracking goes on after its first notification and need not be
    // set up again.
    EXPECT_EQ(told, 2);
}

TEST(ObservationRegistrar, APropertyThatTellsEveryWriteTellsAnEqualOneToo) {
    Model model;
    int told = 0;
    auto tracking = ObservationTracking::track([&] { (void)model.title(); }, [&] { ++told; });
    model.setTitle("");
    // Repeats the write before it, so the value is equal and is still told.
    model.setTitle("");
    EXPECT_EQ(told, 2);
}

TEST(ObservationRegistrar, ReadsOutsideATrackingAndEndedTrackingsAreNotFollowed) {
    Model model;
    (void)model.count();
    int told = 0;
    {
        auto tracking = ObservationTracking::track([&] { (void)model.count(); (void)model.count(); }, [&] { ++told; });
        EXPECT_EQ(model.countObservers(), 1u);  // read twice, followed once
    }
    EXPECT_EQ(model.countObservers(), 0u);
    model.setCount(1);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(ObservationTracking::track([] {}, [] {}).empty());
}

TEST(ObservationRegistrar, AnInnerTrackingRecordsOnlyItsOwnReads) {
    Model model;
    int outerTold = 0, innerTold = 0;
    ObservationTracking inner;
    auto outer = ObservationTracking::track(
        [&] {
            (void)model.title();
            // Stored outside the outer function so that it outlives this run. The outer tracking
            // has read only the title, so a change of the count must not reach it.
            inner = ObservationTracking::track([&] { (void)model.count(); }, [&] { ++innerTold; });
        },
        [&] { ++outerTold; });
    model.setCount(1);
    EXPECT_EQ(innerTold, 1);
    EXPECT_EQ(outerTold, 0);
    model.setTitle("x");
    EXPECT_EQ(outerTold, 1);
}

TEST(ObservationRegistrar, AnObserverMayEndItsOwnTracking) {
    Model model;
    std::optional<ObservationTracking> tracking;
    int told = 0;
    // The callback destroys the tracking that is calling it. It counts first, so the reset is its
    // last step, and the second setCount() finds nobody to tell.
    tracking = ObservationTracking::track([&] { (void)model.count(); }, [&] { ++told; tracking.reset(); });
    model.setCount(1);
    model.setCount(2);
    EXPECT_EQ(told, 1);
}
