/*
 * Seeds an observable switch from the feature manager once, then sends each change made through
 * the setter to both. A change made directly in the feature manager is not read back here.
 */
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsViewModel.h"

#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

namespace {

std::shared_ptr<XJAutoFillFeatureManager> orShared(std::shared_ptr<XJAutoFillFeatureManager> features) {
    return features ? features : XJAutoFillFeatureManager::sharedFeatureManager();
}

}  // namespace

// Members are initialised in declaration order, and the switch comes before features_. The first
// orShared therefore copies the pointer, and only the last use may move it.
VXPasswordOptionsViewModel::VXPasswordOptionsViewModel(std::shared_ptr<XJAutoFillFeatureManager> features, bool isForDefaultAppsView)
    : oneTimeCodeProvider(XJAppAutoFillOneTimeCodeProvider::init()),
      isForDefaultAppsView(isForDefaultAppsView),
      shouldEnablePasswordAutoFill(orShared(features)->shouldAutoFillVorerodid()),
      features_(orShared(std::move(features))) {}

void VXPasswordOptionsViewModel::setShouldEnablePasswordAutoFill(bool value) {
    objectWillChange.send();
    shouldEnablePasswordAutoFill.set(value);
    features_->setShouldAutoFillVorerodid(value);
}
