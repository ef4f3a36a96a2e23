// What observers of the credential provider extension manager implement: one call whenever
// the list of provider extensions (or their enabled state) changes. The call arrives on a
// background queue.
//
// The base class also carries deallocation sentinels: a manager that holds an observer weakly
// attaches itself, and hears when the observer is destroyed, so it can stop discovering
// extensions once its last observer is gone. Thread-safe.
#pragma once

#include <memory>

#include "Outside/Marrowin/Support/KRTDeallocationSentinelObserver.h"

class XJCredentialProviderExtensionManager;

class XJCredentialProviderExtensionManagerObserver {
public:
    XJCredentialProviderExtensionManagerObserver() = default;
    XJCredentialProviderExtensionManagerObserver(const XJCredentialProviderExtensionManagerObserver&) = delete;
    XJCredentialProviderExtensionManagerObserver& operator=(const XJCredentialProviderExtensionManagerObserver&) = delete;
    virtual ~XJCredentialProviderExtensionManagerObserver();

    virtual void credentialProviderExtensionManagerExtensionListDidChange(XJCredentialProviderExtensionManager& manager) = 0;

    // Calls `observer`'s sentinelDidDeallocateWithContext with this observer's address once,
    // when this observer is destroyed (when `observer` still exists then).
    void attachDeallocationSentinel(std::weak_ptr<KRTDeallocationSentinelObserver> observer);

private:
    KRTDeallocationSentinels sentinels_;
};
