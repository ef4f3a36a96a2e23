// Small helpers the sync engines use: a handler run when its holder goes away, equality that
// holds for two absent values, and work handed to the main queue. There are no autorelease
// pools on this platform: the main-queue helpers run the work as given.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "Outside/Dispatch/Queue.h"

// Runs its handler (the last one set) when it goes away; an empty handler runs nothing.
class KRTScopeExitHandler {
public:
    KRTScopeExitHandler() = default;
    explicit KRTScopeExitHandler(std::function<void()> handler) : handler_(std::move(handler)) {}
    ~KRTScopeExitHandler() {
        if (handler_) handler_();
    }
    KRTScopeExitHandler(const KRTScopeExitHandler&) = delete;
    KRTScopeExitHandler& operator=(const KRTScopeExitHandler&) = delete;

    void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

private:
    std::function<void()> handler_;
};

// A value made by its factory on the first read and kept for every later one. Two first reads
// at the same moment make it once: the second waits for the first. The factory is dropped
// once it has run.
template <class T>
class KRTLazy {
public:
    explicit KRTLazy(std::function<T()> factory) : factory_(std::move(factory)) {}
    KRTLazy(const KRTLazy&) = delete;
    KRTLazy& operator=(const KRTLazy&) = delete;

    const T& value() {
        std::call_once(once_, [this] {
            value_.emplace(factory_());
            factory_ = nullptr;
        });
        return *value_;
    }

private:
    std::once_flag once_;
    std::function<T()> factory_;
    std::optional<T> value_;
};

// Two absent values are equal; an absent and a present one are not.
template <class T>
bool KRTIsEqual(const std::optional<T>& a, const std::optional<T>& b) {
    return a == b;
}

inline void KRTDispatchAsyncToMainQueueWithAutoreleasePool(outside::dispatch::Work work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// Runs the work on the main queue and waits for it; on the main queue, at once.
inline void KRTDispatchSyncToMainQueueWithAutoreleasePool(const outside::dispatch::Work& work) {
    auto main = outside::dispatch::Queue::main();
    if (main->isCurrent()) {
        work();
        return;
    }
    main->sync(work);
}
