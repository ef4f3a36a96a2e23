// The banners that offer an installed web app: one dismissal hides the banner of that app.
// One tracker per process. Thread-safe.
#pragma once

#include <memory>

#include "Outside/Velloway/Banners/KRTBannerTracker.h"

class KRTAppLinkBannerTracker : public KRTBannerTracker {
public:
    static std::shared_ptr<KRTAppLinkBannerTracker> sharedTracker();

    std::string categoryName() const override { return "AppLinkBannerTracker"; }
    std::int64_t basis() const override { return 1; }
    bool shouldBlockForIdentifier(const std::string&, std::uint64_t dismissCount) const override { return dismissCount > 0; }
};
