#include "Keyminder/AgentServices/AgentPasswordWarnings.h"

#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace outside::keyminder {

std::shared_ptr<KRTSavedAccountStore> agentSavedAccountStore() {
    if (KRTSavedAccountStore::isSharedStoreInitialized()) return KRTSavedAccountStore::sharedStore();
    auto made = KRTSavedAccountStore::makeWithOptions({});
    return made ? *made : KRTSavedAccountStore::sharedStore();
}

std::shared_ptr<void> agentWebsiteMetadataStore() { return KRTPasswordManagerWebsiteMetadataEntry::store(false); }

std::shared_ptr<KRTPasswordWarningManager> agentPasswordWarningManager(std::shared_ptr<KRTSavedAccountStore> store,
                                                                       std::shared_ptr<KRTAutoFillQuirksManager> quirks) {
    return KRTPasswordWarningManager::make(std::move(store), std::move(quirks), lumora_browserDefaults(), nullptr, agentWebsiteMetadataStore());
}

}  // namespace outside::keyminder
