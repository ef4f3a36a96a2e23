#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManagerObserver.h"

XJCredentialProviderExtensionManagerObserver::~XJCredentialProviderExtensionManagerObserver() {
    std::vector<std::function<void()>> sentinels;
    {
        std::lock_guard lock(mutex_);
        sentinels.swap(sentinels_);
    }
    for (auto& s : sentinels) s();
}

void XJCredentialProviderExtensionManagerObserver::attachDeallocationSentinel(std::function<void()> sentinel) {
    std::lock_guard lock(mutex_);
    sentinels_.push_back(std::move(sentinel));
}
