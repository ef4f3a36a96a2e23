// g++ 12 warns falsely that clearing an optional configuration through a binding reads
// uninitialised strings (in the inlined optional move); the warning is off for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Lockwell/AddAccount/VXInvalidAccountAlert.h"

#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Marrowin/SavedAccounts/KRTAddSavedAccountValidationAlertConfiguration.h"

using namespace outside::ui;

namespace {

// Builds the alert afresh from the binding whenever body runs and keeps no state of its own. An
// empty `completion` is allowed.
struct VXInvalidAccountAlertViewModifier {
    Element content;
    Binding<std::optional<VXInvalidAccountAlertConfiguration>> alertConfiguration;
    std::function<void(KRTSavedAccountStoreSaveUserErrorCode)> completion;

    Element body(Context&) const {
        std::string title = "?";
        Element message;
        std::vector<Element> actions;
        // The value is held in a local, so `shown` stays valid for the whole block. Without a
        // configuration the title stays "?" and there is neither message nor button.
        if (const auto configuration = alertConfiguration.get(); configuration.has_value()) {
            const VXInvalidAccountAlertConfiguration& shown = *configuration;
            title = KRTAddSavedAccountValidationAlertConfiguration::alertTitleForFailedAccountCreationWithErrorCode(shown.errorCode);
            // A host may have no registrable domain; the subtitle is then given an empty string
            // for it.
            const auto domain = lumora_highLevelDomainFromHost(shown.website);
            message = Text(KRTAddSavedAccountValidationAlertConfiguration::alertSubtitleForFailedAccountCreationWithErrorCode(
                shown.errorCode, shown.website, shown.username, domain.value_or("")));
            const auto code = shown.errorCode;
            actions.push_back(Button(KRTAddSavedAccountValidationAlertConfiguration::alertDismissActionTitleForFailedAccountCreation(),
                                     [alertConfiguration = alertConfiguration, completion = completion, code] {
                                         // The error code was copied out earlier because this line
                                         // clears the configuration it came from. Clearing comes
                                         // before the completion, so a new configuration set by
                                         // the completion is not wiped.
                                         alertConfiguration.set(std::nullopt);
                                         if (completion) completion(code);
                                     }));
        }
        return content.alert(title, isPresent(alertConfiguration), std::move(actions), std::move(message));
    }
};

}  // namespace

Element invalidAccountAlert(Element content, Binding<std::optional<VXInvalidAccountAlertConfiguration>> alertConfiguration,
                            std::function<void(KRTSavedAccountStoreSaveUserErrorCode)> completion) {
    // The arguments are moved into the modifier, which then owns its content, binding and callback
    // when it becomes an Element.
    return VXInvalidAccountAlertViewModifier{std::move(content), std::move(alertConfiguration), std::move(completion)};
}
