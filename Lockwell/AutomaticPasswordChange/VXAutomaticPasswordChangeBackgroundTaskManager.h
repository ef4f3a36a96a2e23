// Through this object the manager begins processing a session it has just started: the
// manager asks it to begin, and it calls the delegate's processing entry. The manager makes it
// and owns it, so it lives exactly as long as the manager.
//
// Main queue only.
#pragma once

#include <functional>

class VXAutomaticPasswordChangeBackgroundTaskDelegate {
public:
    virtual ~VXAutomaticPasswordChangeBackgroundTaskDelegate() = default;
    virtual void beginProcessing(std::function<void()> done) = 0;
};

class VXAutomaticPasswordChangeBackgroundTaskManager {
public:
    // Not owned; the owner of this object clears it before it goes.
    VXAutomaticPasswordChangeBackgroundTaskDelegate* delegate = nullptr;

    // Runs the delegate's processing entry once; without a delegate it ends at once.
    void beginBackgroundProcessing(std::function<void()> done) {
        if (!delegate) return done();
        delegate->beginProcessing(std::move(done));
    }
};
