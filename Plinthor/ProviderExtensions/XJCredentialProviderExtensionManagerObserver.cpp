/*
 * Attaches listeners to an observer's sentinels, giving the observer's own address as the context
 * they later receive.
 */
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManagerObserver.h"

XJCredentialProviderExtensionManagerObserver::~XJCredentialProviderExtensionManagerObserver() = default;

void XJCredentialProviderExtensionManagerObserver::attachDeallocationSentinel(std::weak_ptr<KRTDeallocationSentinelObserver> observer) {
    sentinels_.attach(std::move(observer), this);
}
