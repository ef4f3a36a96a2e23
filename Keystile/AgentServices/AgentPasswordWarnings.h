// What the agent's maintenance and security-upgrade services work from: the saved-account
// store they work on, a warning manager over a saved-account store and the AutoFill quirks
// (with the browser's defaults, no provider of high-level domains and the password manager's
// website metadata store), and the acknowledgement of finished automatic password change
// sessions. Any thread.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Dispatch/Date.h"

class KRTSavedAccountStore;
class KRTAutoFillQuirksManager;
class KRTPasswordWarningManager;
class KRTSavedAccountSecurityUpgradeStoring;
class KRTPasswordManagerWebsiteMetadataStore;

namespace outside::keystile {

// The process's shared store once it has been made; else a store of its own on the user's
// secure item store, its accounts loaded at once (initAndPrewarmSavedAccounts with YES, NO).
std::shared_ptr<KRTSavedAccountStore> agentSavedAccountStore();
// The password manager's website metadata store, where the website checks keep their verdicts.
std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> agentWebsiteMetadataStore();
std::shared_ptr<KRTPasswordWarningManager> agentPasswordWarningManager(std::shared_ptr<KRTSavedAccountStore> store,
                                                                       std::shared_ptr<KRTAutoFillQuirksManager> quirks);

// Acknowledges, one after another and in the store's order, the sessions that the policy
// says to acknowledge without the person on the date `now` gives once the sessions have been
// read (taken once for all of them). The first error, reading the sessions or
// updating one, ends the walk (logged): later sessions keep their state until a later run.
// `done` is called once, in every case.
void acknowledgeCompletedAutomaticPasswordChangeSessions(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> sessions,
                                                         std::function<Date()> now, std::function<void()> done);

}  // namespace outside::keystile
