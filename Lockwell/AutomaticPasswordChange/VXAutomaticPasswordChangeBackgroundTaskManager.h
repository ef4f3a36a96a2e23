// Through this object the manager begins processing a session it has just started: the
// manager asks it to begin, and it calls the delegate's processing entry. The manager is made
// with it (VXAutomaticPasswordChangeManager::make) as its data source and then its delegate,
// and never replaces it, so it lives exactly as long as the manager.
//
// The data source is held strongly, as the manager holds this object: neither is released
// while the other lives, and the manager of a program lives for the process. The delegate is
// held weakly: a delegate that is gone is never called.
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
    explicit VXAutomaticPasswordChangeBackgroundTaskManager(std::shared_ptr<VXAutomaticPasswordChangeBackgroundTaskDataSource> dataSource)
        : dataSource(std::move(dataSource)) {}

    const std::shared_ptr<VXAutomaticPasswordChangeBackgroundTaskDataSource> dataSource;
    std::weak_ptr<VXAutomaticPasswordChangeBackgroundTaskDelegate> delegate;

    void beginBackgroundProcessing(std::function<void()> done) override {
        const auto processing = delegate.lock();
        if (!processing) return done();
        processing->beginProcessing(std::move(done));
    }
};
