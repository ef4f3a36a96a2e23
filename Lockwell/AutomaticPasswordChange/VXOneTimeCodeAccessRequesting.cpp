#include "Lockwell/AutomaticPasswordChange/VXOneTimeCodeAccessRequesting.h"

#include "Outside/Desktop/PrivacyConsent.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"

outside::Error makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage reason) {
    return outside::Error(std::string(VXDeliveredVerificationCodesErrorDomain), static_cast<std::int64_t>(reason));
}

VXDeliveredVerificationCodesAccess::VXDeliveredVerificationCodesAccess(std::shared_ptr<outside::desktop::PrivacyConsentStore> consent)
    : consent_(consent ? std::move(consent) : outside::desktop::PrivacyConsentStore::shared()) {}

void VXDeliveredVerificationCodesAccess::confirmUserPermissions(const std::string& appName, outside::Date start, double duration,
                                                                std::function<void(outside::Result<void>)> done) {
    // The consent is the app's, not of a stretch of time: the manager keeps the end itself.
    (void)appName, (void)start, (void)duration;
    consent_->requestAccess(std::string(deliveredVerificationCodesConsentService), std::string(KRTTallykeepAppBundleIdentifier),
                            [done = std::move(done)](bool granted) mutable {
                                outside::dispatch::Queue::main()->async([done = std::move(done), granted] {
                                    if (granted) return done({});
                                    done(makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage::userPermissionDenied));
                                });
                            });
}
