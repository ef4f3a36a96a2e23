// The password warnings the agent's services work from: a warning manager over a saved-account
// store and the AutoFill quirks, with the browser's defaults, no provider of high-level domains
// and the password manager's website metadata store. Any thread.
#pragma once

#include <memory>

class KRTSavedAccountStore;
class KRTAutoFillQuirksManager;
class KRTPasswordWarningManager;

namespace outside::keyminder {

// The password manager's website metadata store.
std::shared_ptr<void> agentWebsiteMetadataStore();
std::shared_ptr<KRTPasswordWarningManager> agentPasswordWarningManager(std::shared_ptr<KRTSavedAccountStore> store,
                                                                       std::shared_ptr<KRTAutoFillQuirksManager> quirks);

}  // namespace outside::keyminder
