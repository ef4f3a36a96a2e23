// Holds the tip to show, following its provider from its creation on. The observation holds
// the store weakly and ends with it; a failing provider ends it with a log line.
//
// Queue contract: the main queue; tips are applied there.
#pragma once

#include <memory>
#include <optional>

#include "Lockwell/SetupFlows/VXTipsProvider.h"
#include "Outside/Dispatch/Observable.h"

class VXTipsStore : public std::enable_shared_from_this<VXTipsStore> {
public:
    static std::shared_ptr<VXTipsStore> make(std::shared_ptr<VXTipsProvider> provider);

    outside::Observable<std::optional<VXTip>> tip;
    const std::shared_ptr<VXTipsProvider>& provider() const { return provider_; }
    bool isObservingTips() const { return observeTipsHandle_.isActive(); }

    // Starts following the provider again (the running observation ends).
    void observeTips();

    // The user dismissed the tip of this kind: a shown tip of that kind goes at once; the
    // provider hears it in every case.
    void acknowledge(HZAccountManagerTipType type);

private:
    explicit VXTipsStore(std::shared_ptr<VXTipsProvider> provider) : provider_(std::move(provider)) {}

    std::shared_ptr<VXTipsProvider> provider_;
    outside::Subscription observeTipsHandle_;
};
