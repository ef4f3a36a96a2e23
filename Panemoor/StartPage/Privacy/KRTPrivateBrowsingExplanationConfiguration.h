// What the private browsing explanation's item list is built from; the browser host fills it.
// A plain value; use it on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Panemoor/Search/KRTSearchProvider.h"

class KRTPrivacyProxyAvailabilityManager;

// Biometry kinds of the device.
inline constexpr std::int64_t kBiometryTypeFingerprint = 1;
inline constexpr std::int64_t kBiometryTypeFace = 2;

class KRTPrivateBrowsingExplanationConfiguration {
public:
    bool userHasPassword() const { return userHasPassword_; }
    void setUserHasPassword(bool value) { userHasPassword_ = value; }
    // 1 fingerprint sensor, 2 face recognition, anything else none.
    std::int64_t biometryType() const { return biometryType_; }
    void setBiometryType(std::int64_t value) { biometryType_ = value; }
    const std::shared_ptr<KRTPrivacyProxyAvailabilityManager>& privacyProxyAvailabilityManager() const { return privacyProxyAvailabilityManager_; }
    void setPrivacyProxyAvailabilityManager(std::shared_ptr<KRTPrivacyProxyAvailabilityManager> value) {
        privacyProxyAvailabilityManager_ = std::move(value);
    }
    // The search engine used in private browsing.
    const KRTSearchProvider::Pointer& privateBrowsingSearchEngine() const { return privateBrowsingSearchEngine_; }
    void setPrivateBrowsingSearchEngine(KRTSearchProvider::Pointer value) {
        privateBrowsingSearchEngine_ = std::move(value);
    }

private:
    bool userHasPassword_ = false;
    std::int64_t biometryType_ = 0;
    std::shared_ptr<KRTPrivacyProxyAvailabilityManager> privacyProxyAvailabilityManager_;
    KRTSearchProvider::Pointer privateBrowsingSearchEngine_;
};
