// The small model of the AutoFill options screen, as far as its sections use it: whether the
// options serve a default-apps page (readable and writable), the password AutoFill switch,
// published here and written through to the feature manager, and the provider of delivered
// verification codes that owns their delete-after-use setting.
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subject.h"

class XJAppAutoFillOneTimeCodeProvider;
class XJAutoFillFeatureManager;

class VXPasswordOptionsViewModel {
public:
    // Over the shared feature manager when none is given; the switch starts from its value.
    explicit VXPasswordOptionsViewModel(std::shared_ptr<XJAutoFillFeatureManager> features = nullptr, bool isForDefaultAppsView = false);

    // Sent before the model's switch changes, and before the provider's setting is changed
    // through the page, which keeps no copy of it.
    outside::Subject<void> objectWillChange;
    // Made with the model; the setting lives in it, not in the model.
    const std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> oneTimeCodeProvider;
    // Read by the credential provider list; a default-apps page may set it after creation.
    bool isForDefaultAppsView = false;
    // Observe it here; change it with setShouldEnablePasswordAutoFill.
    outside::Observable<bool> shouldEnablePasswordAutoFill;

    // Publishes the value, then switches password AutoFill in the feature manager to it.
    void setShouldEnablePasswordAutoFill(bool value);

    const std::shared_ptr<XJAutoFillFeatureManager>& features() const { return features_; }

private:
    std::shared_ptr<XJAutoFillFeatureManager> features_;
};
