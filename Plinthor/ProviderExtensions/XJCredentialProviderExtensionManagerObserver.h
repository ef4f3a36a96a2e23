// What observers of the credential provider extension manager implement: one call whenever
// the list of provider extensions (or their enabled state) changes. The call arrives on a
// background queue.
//
// The base class also carries deallocation sentinels: a manager that holds an observer weakly
// attaches one, and it runs when the observer is destroyed, so the manager can stop
// discovering extensions once its last observer is gone. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

class XJCredentialProviderExtensionManager;

class XJCredentialProviderExtensionManagerObserver {
public:
    XJCredentialProviderExtensionManagerObserver() = default;
    XJCredentialProviderExtensionManagerObserver(const XJCredentialProviderExtensionManagerObserver&) = delete;
    XJCredentialProviderExtensionManagerObserver& operator=(const XJCredentialProviderExtensionManagerObserver&) = delete;
    virtual ~XJCredentialProviderExtensionManagerObserver();

    virtual void credentialProviderExtensionManagerExtensionListDidChange(XJCredentialProviderExtensionManager& manager) = 0;

    // Runs `sentinel` once, when this observer is destroyed.
    void attachDeallocationSentinel(std::function<void()> sentinel);

private:
    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<std::function<void()>> sentinels_;
};
