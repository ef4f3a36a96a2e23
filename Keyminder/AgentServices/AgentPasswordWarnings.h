// The password warnings the agent's services work from: a warning manager over a saved-account
// store and the AutoFill quirks, with the browser's defaults, no provider of high-level domains
// and the password manager's website metadata store; and the saved-account store they work on.
// Any thread.
#pragma once

#include <memory>

class KRTSavedAccountStore;
class KRTAutoFillQuirksManager;
class KRTPasswordWarningManager;

namespace outside::keyminder {

// The process's shared store once it has been made; else a store of its own on the user's
// secure item store, its accounts loaded at once (the shared one, empty and failing every write,
// when that cannot be opened).
std::shared_ptr<KRTSavedAccountStore> agentSavedAccountStore();
// The password manager's website metadata store.
std::shared_ptr<void> agentWebsiteMetadataStore();
std::shared_ptr<KRTPasswordWarningManager> agentPasswordWarningManager(std::shared_ptr<KRTSavedAccountStore> store,
                                                                       std::shared_ptr<KRTAutoFillQuirksManager> quirks);

}  // namespace outside::keyminder
