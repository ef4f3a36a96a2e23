// Deallocation sentinels: an object that keeps a KRTDeallocationSentinels member tells every
// observer attached to it, once, when it is destroyed, with the context given at attachment
// (typically the object's address, so one observer can watch many objects). Observers are held
// weakly: one that is gone by then hears nothing. Thread-safe; the observer is called on the
// thread that destroys the watched object, outside any lock.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class KRTDeallocationSentinelObserver {
public:
    virtual ~KRTDeallocationSentinelObserver() = default;
    virtual void sentinelDidDeallocateWithContext(const void* context) = 0;
};

class KRTDeallocationSentinels {
public:
    KRTDeallocationSentinels() = default;
    KRTDeallocationSentinels(const KRTDeallocationSentinels&) = delete;
    KRTDeallocationSentinels& operator=(const KRTDeallocationSentinels&) = delete;
    ~KRTDeallocationSentinels();

    void attach(std::weak_ptr<KRTDeallocationSentinelObserver> observer, const void* context);

private:
    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<std::pair<std::weak_ptr<KRTDeallocationSentinelObserver>, const void*>> sentinels_;
};
