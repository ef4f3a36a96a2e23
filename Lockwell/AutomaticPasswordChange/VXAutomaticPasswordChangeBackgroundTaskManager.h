// Through this object the manager begins processing a session it has just started: the
// manager asks it to begin, and it calls the delegate's processing entry. The manager makes it
// in its own constructor with itself as the data source and then sets itself as the delegate,
// and never replaces it, so it lives exactly as long as the manager.
//
// The data source is held by reference, not shared: the manager owns this object, and two
// objects that each own the other would never be freed (every manager made would leak). The
// delegate is held weakly: a delegate that is gone is never called.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>

class VXAutomaticPasswordChangeBackgroundTaskDelegate {
public:
    virtual ~VXAutomaticPasswordChangeBackgroundTaskDelegate() = default;
    // The processing entry; `done` runs once processing has begun.
    virtual void beginProcessing(std::function<void()> done) = 0;
};

// What the background task manager may read of the manager; nothing is read in this system.
class VXAutomaticPasswordChangeBackgroundTaskDataSource {
public:
    virtual ~VXAutomaticPasswordChangeBackgroundTaskDataSource() = default;
};

class VXAutomaticPasswordChangeBackgroundTaskManaging {
public:
    virtual ~VXAutomaticPasswordChangeBackgroundTaskManaging() = default;
    // Runs the delegate's processing entry once; without a delegate it ends at once.
    virtual void beginBackgroundProcessing(std::function<void()> done) = 0;
};

class VXAutomaticPasswordChangeBackgroundTaskManager final : public VXAutomaticPasswordChangeBackgroundTaskManaging {
public:
    explicit VXAutomaticPasswordChangeBackgroundTaskManager(VXAutomaticPasswordChangeBackgroundTaskDataSource& dataSource)
        : dataSource(dataSource) {}

    VXAutomaticPasswordChangeBackgroundTaskDataSource& dataSource;
    std::weak_ptr<VXAutomaticPasswordChangeBackgroundTaskDelegate> delegate;

    void beginBackgroundProcessing(std::function<void()> done) override {
        const auto processing = delegate.lock();
        if (!processing) return done();
        processing->beginProcessing(std::move(done));
    }
};
