/*
 * Asks for a relay address record first and turns to the saved accounts only when that yields
 * none, through two nested callbacks that own their inputs.
 */
#include "Panemoor/InPageScripting/AutoFill/FormDataControllerUsernameSuggestion.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AutoFill/KRTFormDataController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTMaskmailManager.h"

void lumora_bestUsernameSuggestionForUsernamePromptOnURL(const KRTFormDataController& controller, const std::string& url,
                                                         const std::shared_ptr<KRTSavedAccountContext>& context,
                                                         std::function<void(std::optional<std::string>)> completionHandler) {
    // The caller's references may be gone when the answer comes, so the callback captures copies.
    KRTMaskmailManager::sharedManager().getRecordForURL(
        url, [controller, url, context, completionHandler = std::move(completionHandler)](outside::Result<KRTMaskmailRecord> record) mutable {
            outside::dispatch::Queue::main()->async([controller = std::move(controller), url = std::move(url), context = std::move(context), record = std::move(record),
                                                     completionHandler = std::move(completionHandler)] {
                // A failed lookup is not reported: like a record in any state but Exists, it falls
                // through to the saved user name.
                if (record && record->state == KRTMaskmailRecordState::Exists) return completionHandler(record->privateEmailAddress);
                completionHandler(controller.lastUsedUsernameWithPasswordForURL(url, context));
            });
        });
}
