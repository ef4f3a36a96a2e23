#include "Outside/Marrowin/Support/KRTDeallocationSentinelObserver.h"

KRTDeallocationSentinels::~KRTDeallocationSentinels() {
    std::vector<std::pair<std::weak_ptr<KRTDeallocationSentinelObserver>, const void*>> sentinels;
    {
        std::lock_guard lock(mutex_);
        sentinels.swap(sentinels_);
    }
    for (auto& [weak, context] : sentinels) {
        if (auto observer = weak.lock()) observer->sentinelDidDeallocateWithContext(context);
    }
}

void KRTDeallocationSentinels::attach(std::weak_ptr<KRTDeallocationSentinelObserver> observer, const void* context) {
    std::lock_guard lock(mutex_);
    sentinels_.emplace_back(std::move(observer), context);
}
