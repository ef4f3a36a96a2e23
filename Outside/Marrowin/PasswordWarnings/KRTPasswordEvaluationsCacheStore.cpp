#include "Outside/Marrowin/PasswordWarnings/KRTPasswordEvaluationsCacheStore.h"

#include <utility>

const std::shared_ptr<KRTPasswordEvaluationsCache>& KRTPasswordEvaluationsCache::shared() {
    // Never destroyed: work still running on a background queue while the process exits (a
    // warnings computation a store change started) reads it after static destruction otherwise.
    static const auto* cache = new std::shared_ptr<KRTPasswordEvaluationsCache>(std::make_shared<KRTPasswordEvaluationsCache>());
    return *cache;
}

KRTPasswordEvaluationsCacheStore::KRTPasswordEvaluationsCacheStore(bool forTesting, outside::dispatch::QueuePtr queue)
    : cache_(forTesting ? std::make_shared<KRTPasswordEvaluationsCache>() : KRTPasswordEvaluationsCache::shared()),
      queue_(queue ? std::move(queue) : outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.KRTPasswordEvaluationsCacheStore")) {}

void KRTPasswordEvaluationsCacheStore::clearAllPasswordEvaluations(std::function<void()> completion) {
    queue_->async([cache = cache_, completion = std::move(completion)] {
        cache->clear();
        if (completion) completion();
    });
}
