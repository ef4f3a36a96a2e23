/*
 * Turns a failed start of an automatic change into an alert on a view. The error becomes a case,
 * the case is kept in an optional binding, and the binding decides on each evaluation which text
 * and buttons the alert gets. That binding is the one state shared by the pieces: the buttons
 * clear it, and the alert follows it through isPresent.
 */
#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"

#include "Keystile/RequestPanes/HZSettingsHelper.h"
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
    // An empty std::function throws when called, so the default is filled in before the button's
    // closure copies it.
    if (!request) request = HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler;
    return {
        Button(KRTLookUpLocalizedString("Turn On AutoFill"),
               [presenting, request] {
                   // The binding is cleared first and the request queued, so the press handler has
                   // returned before anything the request opens appears.
                   presenting.set(std::nullopt);
                   // The answer is not used: the screens read the switches again when they show.
                   outside::dispatch::Queue::main()->async([request] { request([](bool) {}); });
               }),
        Button(KRTLookUpLocalizedString("Cancel"), [presenting] { presenting.set(std::nullopt); }, ButtonRole::cancel),
    };
}

std::optional<VXVerificationCodesDeniedMessage> deniedMessage(const outside::Error& error) {
    // Codes mean something only within their domain: code 1 from another domain is no denied
    // access.
    if (error.domain != VXDeliveredVerificationCodesErrorDomain) return std::nullopt;
    // Code 2 matches the second case, while 0 or 3 matches none and gives nullopt. A new case must
    // be listed here too.
    for (auto message : {VXVerificationCodesDeniedMessage::userPermissionDenied, VXVerificationCodesDeniedMessage::appIsNotEnabledCredentialProvider})
        if (error.code == static_cast<std::int64_t>(message)) return message;
    return std::nullopt;
}

Element verificationCodesDeniedAlert(Element content, Binding<std::optional<VXVerificationCodesDeniedMessage>> message) {
    const auto shown = message.get();
    return Group({std::move(content)})
        .alert(shown ? messageText(*shown) : std::string(), isPresent(message), shown ? alertActions(*shown, message) : std::vector<Element>{});
}
