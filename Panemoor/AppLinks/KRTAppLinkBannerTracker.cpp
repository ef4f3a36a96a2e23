/*
 * Creates the one shared tracker on first use and returns it afterwards.
 */
#include "Panemoor/AppLinks/KRTAppLinkBannerTracker.h"

std::shared_ptr<KRTAppLinkBannerTracker> KRTAppLinkBannerTracker::sharedTracker() {
    static const auto tracker = std::make_shared<KRTAppLinkBannerTracker>();
    return tracker;
}
