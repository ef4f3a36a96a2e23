// Tells its observers that stored credentials changed: after each change the saved-account
// store reports (KRTSavedAccountStoreDidChangeNotification, its own writes and those it
// noticed of other processes), once per coalescing interval however many changes came in it.
//
// Thread-safe. Observers are called on the monitor's serial queue, never with its lock held;
// an observer removed before its call is not called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class KRTVaultringCredentialNotificationMonitor {
public:
    using Token = std::uint64_t;

    explicit KRTVaultringCredentialNotificationMonitor(double coalescingIntervalSeconds);
    ~KRTVaultringCredentialNotificationMonitor();
    KRTVaultringCredentialNotificationMonitor(const KRTVaultringCredentialNotificationMonitor&) = delete;
    KRTVaultringCredentialNotificationMonitor& operator=(const KRTVaultringCredentialNotificationMonitor&) = delete;

    Token addObserverWithBlock(std::function<void()> block);
    void removeObserverForToken(Token token);

    struct State;

private:
    std::shared_ptr<State> state_;
};
