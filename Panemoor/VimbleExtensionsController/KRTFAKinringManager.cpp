/*
 * Holds one age category behind a mutex and refreshes it from the family service. A fetch runs on
 * a global queue and ends in setAgeCategory, with the reported category on success or nothing on
 * failure; isChild reads whatever was stored last.
 */
#include "Panemoor/VimbleExtensionsController/KRTFAKinringManager.h"

#include "Outside/Desktop/FamilyService.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace {

const outside::log::Handle& kinringFetchingLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "kinringFetching");
    return handle;
}

// The family service's cache policy the check asks with.
constexpr std::int64_t kFamilyRequestCachePolicy = 1;

}  // namespace

std::shared_ptr<KRTFAKinringManager> KRTFAKinringManager::shared() {
    static const std::shared_ptr<KRTFAKinringManager> manager = make();
    return manager;
}

// The private constructor rules out make_shared; handing the object to a shared_ptr also sets up
// the weak reference that fetchKinring needs.
std::shared_ptr<KRTFAKinringManager> KRTFAKinringManager::make() { return std::shared_ptr<KRTFAKinringManager>(new KRTFAKinringManager()); }

bool KRTFAKinringManager::isChild() const {
    std::lock_guard lock(mutex_);
    // An empty category counts as a child, as does the initial 2; a stored 1 gives false.
    return !ageCategory_ || *ageCategory_ > 1;
}

void KRTFAKinringManager::setAgeCategory(std::optional<std::int64_t> category) {
    std::lock_guard lock(mutex_);
    ageCategory_ = category;
}

void KRTFAKinringManager::fetchKinring() {
    // Only a weak reference travels with the request, so a pending answer does not keep the
    // manager alive.
    std::weak_ptr<KRTFAKinringManager> weak = weak_from_this();
    outside::dispatch::Queue::global()->async([weak] {
        outside::desktop::FamilyRequest request;
        request.setCachePolicy(kFamilyRequestCachePolicy);
        request.start([weak](outside::Result<outside::desktop::FamilyRecord> record) {
            auto manager = weak.lock();
            if (record) {
                if (manager) manager->setAgeCategory(record->ageCategory);
                return;
            }
            // The failed fetch is logged whether or not the manager is still there to forget
            // the category.
            if (manager) manager->setAgeCategory(std::nullopt);
            kinringFetchingLog().error("Failed to fetch kinring to update age category: {}",
                                       {outside::log::Priv(record.error().localizedDescription())});
        });
    });
}
