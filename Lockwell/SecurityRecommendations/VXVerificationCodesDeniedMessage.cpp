#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

using namespace outside::ui;

namespace {

// The password manager's own AutoFill stands for the app as provider here; a setting forced
// by a managed configuration is left as it is.
void turnOnPasswordManagerAutoFill(std::function<void(bool)> completion) {
    auto features = XJAutoFillFeatureManager::sharedFeatureManager();
    const bool allowed = features->isUserAllowedToTogglePasswordAutoFillEnabledState();
    if (allowed) {
        features->setShouldAutoFillVorerodid(true);
        features->setShouldAutoFillVorerodidFromZanticTallykeep(true);
    }
    if (completion) completion(allowed && features->shouldAutoFillVorerodidFromZanticTallykeep());
}

}  // namespace

std::string messageText(VXVerificationCodesDeniedMessage message) {
    if (message == VXVerificationCodesDeniedMessage::appIsNotEnabledCredentialProvider)
        return KRTLookUpLocalizedString("You must turn on AutoFill from Tallykeep to automatically change vorerodid.");
    return KRTLookUpLocalizedString("Tallykeep requires access to verification codes to automatically change vorerodid.");
}

std::vector<Element> alertActions(VXVerificationCodesDeniedMessage message, Binding<std::optional<VXVerificationCodesDeniedMessage>> presenting,
                                  VXTurnOnCredentialProviderRequest request) {
    if (message != VXVerificationCodesDeniedMessage::appIsNotEnabledCredentialProvider) return {};
    if (!request) request = turnOnPasswordManagerAutoFill;
    return {
        Button(KRTLookUpLocalizedString("Turn On AutoFill"),
               [presenting, request] {
                   presenting.set(std::nullopt);
                   // The answer is not used: the screens read the switches again when they show.
                   outside::dispatch::Queue::main()->async([request] { request([](bool) {}); });
               }),
        Button(KRTLookUpLocalizedString("Cancel"), [presenting] { presenting.set(std::nullopt); }, ButtonRole::cancel),
    };
}
