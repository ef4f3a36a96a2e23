/*
 * Works out whether the details can offer an automatic password change. First the knowledge of a
 * change-password page is collected from the warning manager, with a stored debug address arriving
 * later through a callback. That state is reduced to one yes or no, which the caller passes on
 * inside the offer. The offer, the account's open warning or its record, and the date then choose
 * between the menu and the plain button.
 */
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsAutomaticChange.h"

#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

VXChangePasswordURLState VXChangePasswordURLState::forAccount(const VXAccount& account, const VXAccountStore* store) {
    VXChangePasswordURLState state;
    const auto saved = account.savedAccount();
    // The conditional yields a temporary, whose life the const reference extends to the end of the
    // function. Without a store, a manager or a saved account, the default state goes back: no
    // reliable page and no debug page.
    const auto& warnings = store ? store->passwordWarningManager() : nullptr;
    if (!saved || !warnings) return state;
    state.hasReliableChangePasswordURL = warnings->reliableChangePasswordURLForSavedAccount(saved).has_value();
    // The warning manager names a debug page for any site; only an internal install counts it,
    // or every account with a website would seem to have a known change-password page.
    if (KRTFeatureAvailability::isInternalInstall()) state.debugChangePasswordURL = warnings->debugChangePasswordURLForSavedAccount(saved);
    return state;
}

void VXChangePasswordURLState::loadStoredDebugChangePasswordURL(const VXAccount& account, std::function<void(outside::URL)> found) {
    const auto saved = account.savedAccount();
    const auto domain = saved ? saved->highLevelDomain() : std::nullopt;
    // With no saved account or no domain, `found` is never called, nor is it when the entry holds
    // no address. Callers must not wait for it.
    if (!domain) return;
    KRTPasswordManagerWebsiteMetadataEntry::store(false)->metadataForDomain(
        *domain, [found = std::move(found)](KRTPasswordManagerWebsiteMetadataStore::EntryPtr entry) {
            if (!entry || !entry->debugChangePasswordURL()) return;
            // The address is copied into the block because the entry may be gone by the time the
            // main queue runs it.
            outside::dispatch::Queue::main()->async([found, url = *entry->debugChangePasswordURL()] { found(url); });
        });
}

bool vxHasEffectiveChangePasswordURL(const VXAccount& account, const VXChangePasswordURLState& state) {
    if (state.hasReliableChangePasswordURL || state.debugChangePasswordURL) return true;
    // The record is consulted only when neither page is known; an account without a record then
    // counts as having no page.
    const KRTSavedAccount* record = account.savedAccountRecord();
    return record && VXAutomaticPasswordChangeManager::isDebugAccountForAutomaticPasswordChange(*record);
}

VXChangePasswordOnWebsiteLink::ButtonStyle vxChangePasswordButtonStyle(const VXAccount& account, const VXAutomaticChangeOffer& offer, outside::Date now) {
    using Style = VXChangePasswordOnWebsiteLink::ButtonStyle;
    const Style offered = Style::automaticOrManualMenu(false);
    // These three switches outrank everything below, including allowedForAnySite: with
    // managerCanStart false, even a debug install gets the plain button.
    if (!offer.canPerformAutomaticUpgrade || !offer.featureEnabled || !offer.managerCanStart) return Style::plainButton();
    if (offer.allowedForAnySite) return offered;
    const auto& recommendation = account.securityRecommendation;
    // An open warning has the last word. If it is not eligible on `now`, the plain button is
    // returned even where the record would have allowed the menu.
    if (recommendation && recommendation->warning())
        return recommendation->warning()->isEligibleForAutomaticPasswordChangeOnDate(now, offer.hasEffectiveChangePasswordURL) ? offered
                                                                                                                               : Style::plainButton();
    // Without an open warning the record decides, once its own eligibility is known.
    const KRTSavedAccount* record = account.savedAccountRecord();
    // An eligibility of 0 counts as not yet known and falls through to the plain button.
    if (record && record->automaticPasswordChangeAccountLevelEligibility() != 0)
        return record->automaticPasswordChangeSiteEligibilityWithHasReliableChangePasswordURL(offer.hasEffectiveChangePasswordURL) ? offered
                                                                                                                                 : Style::plainButton();
    return Style::plainButton();
}
