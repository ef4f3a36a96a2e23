// Keeps a handler to run when a call comes in, so that what the user does in an extension's
// credential list can be ended by a call. This platform tells the desktop of no calls: the
// observer keeps its handler and never runs it.
#pragma once

#include <functional>
#include <memory>

class _HZIncomingCallObserver {
public:
    static std::shared_ptr<_HZIncomingCallObserver> callObserverWithBlock(std::function<void()> handler) {
        return std::shared_ptr<_HZIncomingCallObserver>(new _HZIncomingCallObserver(std::move(handler)));
    }
    bool hasIncomingCallHandler() const { return static_cast<bool>(incomingCallHandler_); }

private:
    explicit _HZIncomingCallObserver(std::function<void()> handler) : incomingCallHandler_(std::move(handler)) {}
    std::function<void()> incomingCallHandler_;
};
