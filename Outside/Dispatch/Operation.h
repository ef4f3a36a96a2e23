// An operation: one piece of work that reports whether it is asynchronous, executing,
// finished or cancelled. A subclass says how it starts and what its flags are; it announces a
// change of "executing" or "finished" around the change (willChangeValueForKey before,
// didChangeValueForKey after), and the operation's observer hears both.
//
// Thread-safety: the cancelled flag may be read and set from any thread; a subclass guards its
// own flags. The observer is set before the operation is shared and runs on the thread that
// announces the change.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

namespace outside::dispatch {

class Operation {
public:
    virtual ~Operation() = default;

    virtual void start() = 0;
    virtual void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    virtual bool isAsynchronous() const { return false; }
    virtual bool isExecuting() const = 0;
    virtual bool isFinished() const = 0;

    // (key, prior): prior is true before the change and false once it is made.
    using ChangeObserver = std::function<void(std::string_view key, bool prior)>;
    void setChangeObserver(ChangeObserver observer) { observer_ = std::move(observer); }

protected:
    void willChangeValueForKey(std::string_view key) const {
        if (observer_) observer_(key, true);
    }
    void didChangeValueForKey(std::string_view key) const {
        if (observer_) observer_(key, false);
    }

private:
    std::atomic<bool> cancelled_{false};
    ChangeObserver observer_;
};

}  // namespace outside::dispatch
