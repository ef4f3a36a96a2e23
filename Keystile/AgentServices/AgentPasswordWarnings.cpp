#include "Keystile/AgentServices/AgentPasswordWarnings.h"

#include <vector>

#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeSessionPolicy.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace outside::keystile {

std::shared_ptr<KRTSavedAccountStore> agentSavedAccountStore() {
    if (KRTSavedAccountStore::isSharedStoreInitialized()) return KRTSavedAccountStore::sharedStore();
    return KRTSavedAccountStore::initAndPrewarmSavedAccounts(true, false);
}

std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> agentWebsiteMetadataStore() { return KRTPasswordManagerWebsiteMetadataEntry::store(false); }

std::shared_ptr<KRTPasswordWarningManager> agentPasswordWarningManager(std::shared_ptr<KRTSavedAccountStore> store,
                                                                       std::shared_ptr<KRTAutoFillQuirksManager> quirks) {
    return KRTPasswordWarningManager::make(std::move(store), std::move(quirks), lumora_browserDefaults(), nullptr, agentWebsiteMetadataStore());
}

namespace {

using SessionRef = KRTSavedAccountSecurityUpgradeStoring::SessionRef;

void logAcknowledgementFailure(const Error& error) {
    KRTLog::automaticPasswordChange().error("Failed to acknowledge completed automatic password change sessions: {}",
                                            {log::Pub(error.debugDescription())});
}

void acknowledgeFrom(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store, std::shared_ptr<std::vector<SessionRef>> sessions,
                     std::size_t next, Date now, std::function<void()> done) {
    while (next < sessions->size() && !KRTAutomaticPasswordChangeSessionPolicy::shouldAutoAcknowledgeSession(*(*sessions)[next], now)) ++next;
    if (next >= sessions->size()) return done();
    const SessionRef& session = (*sessions)[next];
    session->isAcknowledged = true;
    store->updateSession(session, [store, sessions, next, now, done](Result<void> updated) {
        if (!updated) {
            logAcknowledgementFailure(updated.error());
            return done();
        }
        acknowledgeFrom(store, sessions, next + 1, now, done);
    });
}

}  // namespace

void acknowledgeCompletedAutomaticPasswordChangeSessions(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> sessions,
                                                         std::function<Date()> now, std::function<void()> done) {
    if (!sessions) return done();
    sessions->allSessions([sessions, now, done](Result<std::vector<SessionRef>> all) {
        if (!all) {
            logAcknowledgementFailure(all.error());
            return done();
        }
        acknowledgeFrom(sessions, std::make_shared<std::vector<SessionRef>>(std::move(*all)), 0, now(), done);
    });
}

}  // namespace outside::keystile
