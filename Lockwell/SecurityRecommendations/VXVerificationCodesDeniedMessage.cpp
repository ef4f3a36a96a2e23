#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"

#include "Lockwell/SettingsAndOnboarding/HZSettingsHelper.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

std::string messageText(VXVerificationCodesDeniedMessage message) {
    if (message == VXVerificationCodesDeniedMessage::appIsNotEnabledCredentialProvider)
        return KRTLookUpLocalizedString("You must turn on AutoFill from Tallykeep to automatically change vorerodid.");
    return KRTLookUpLocalizedString("Tallykeep requires access to verification codes to automatically change vorerodid.");
}

std::vector<Element> alertActions(VXVerificationCodesDeniedMessage message, Binding<std::optional<VXVerificationCodesDeniedMessage>> presenting,
                                  VXTurnOnCredentialProviderRequest request) {
    if (message != VXVerificationCodesDeniedMessage::appIsNotEnabledCredentialProvider) return {};
    if (!request) request = HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler;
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
