// What the private browsing explanation's item list is built from; the browser host fills it.
// A plain value; use it on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class KRTPrivacyProxyAvailabilityManager;

// Biometry kinds of the device.
inline constexpr std::int64_t kBiometryTypeFingerprint = 1;
inline constexpr std::int64_t kBiometryTypeFace = 2;

// What the item list reads of the search engine used in private browsing: its short name. The
// browser host hands its search engine record in behind this.
class PrivateBrowsingSearchEngineDescription {
public:
    virtual ~PrivateBrowsingSearchEngineDescription() = default;
    virtual std::string shortName() const = 0;
};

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
    const std::shared_ptr<const PrivateBrowsingSearchEngineDescription>& privateBrowsingSearchEngine() const { return privateBrowsingSearchEngine_; }
    void setPrivateBrowsingSearchEngine(std::shared_ptr<const PrivateBrowsingSearchEngineDescription> value) {
        privateBrowsingSearchEngine_ = std::move(value);
    }

private:
    bool userHasPassword_ = false;
    std::int64_t biometryType_ = 0;
    std::shared_ptr<KRTPrivacyProxyAvailabilityManager> privacyProxyAvailabilityManager_;
    std::shared_ptr<const PrivateBrowsingSearchEngineDescription> privateBrowsingSearchEngine_;
};
