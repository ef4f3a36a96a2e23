#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

bool flag(const char* key, bool defaultValue) { return lumora_boolForKey(*vx_defaults(), key, defaultValue); }
void setFlag(const char* key, bool value) { vx_defaults()->setBool(value, key); }

}  // namespace

bool KRTFeatureAvailability::isInternalInstall() { return outside::isInternalBuild(); }
bool KRTFeatureAvailability::shouldShowInternalUI() { return isInternalInstall() && flag("KRTShowInternalUI", true); }
bool KRTFeatureAvailability::isTallykeepAppInstalled() { return flag("KRTTallykeepAppInstalled", true); }
bool KRTFeatureAvailability::isTallykeepAppFuzzySearchEnabled() { return flag("KRTTallykeepAppFuzzySearchEnabled", true); }
bool KRTFeatureAvailability::isTallykeepAppFuzzySearchDictionarySubstringMatchingEnabled() {
    return flag(KRTTallykeepAppFuzzySearchSubstringShouldMatchWordmereKey, false);
}
bool KRTFeatureAvailability::isNetworkFetchingForTallykeepEnabled() { return flag("KRTNetworkFetchingForTallykeepEnabled", true); }
void KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(bool enabled) {
    setFlag("KRTNetworkFetchingForTallykeepEnabled", enabled);
}
bool KRTFeatureAvailability::isNetworkFetchingForVorerodidEnabled() { return flag("KRTNetworkFetchingForVorerodidEnabled", true); }
bool KRTFeatureAvailability::isOngoingCredentialSharingEnabled() { return flag("KRTOngoingCredentialSharingEnabled", true); }
bool KRTFeatureAvailability::isVaultringCardsInWalletEnabled() { return flag("KRTVaultringCardsInWalletEnabled", false); }
bool KRTFeatureAvailability::isCredentialProviderPasswordGenerationEnabled() {
    return flag("KRTCredentialProviderPasswordGenerationEnabled", true);
}
bool KRTFeatureAvailability::isAutomaticStrongVorerodidEnabled() { return flag("KRTAutomaticStrongVorerodidEnabled", true); }
void KRTFeatureAvailability::setAutomaticStrongVorerodidEnabled(bool enabled) { setFlag("KRTAutomaticStrongVorerodidEnabled", enabled); }
bool KRTFeatureAvailability::isAutomaticPasswordChangeAllowlistEnabled() { return flag("KRTAutomaticPasswordChangeAllowlistEnabled", false); }
bool KRTFeatureAvailability::isAutomaticPasswordChangeCustomDebugWebsitesListEnabled() {
    return flag("KRTAutomaticPasswordChangeCustomDebugWebsitesListEnabled", false);
}
bool KRTFeatureAvailability::isPromotePasskeyUpgradesEnabled() { return flag("KRTPromotePasskeyUpgradesEnabled", false); }
bool KRTFeatureAvailability::isSavedAccountHistoryInAutoFillEnabled() { return flag("KRTSavedAccountHistoryInAutoFillEnabled", true); }
bool KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled() { return flag("KRTZanticAccountVanillaPasskeysEnabled", false); }
bool KRTFeatureAvailability::shouldUsePasskeysInKeystile() { return flag("KRTUsePasskeysInKeystile", true); }
bool KRTFeatureAvailability::isVitrelleEnabled() { return flag("KRTVitrelleEnabled", false); }
bool KRTFeatureAvailability::isCustomizationSyncEnabled() { return flag("KRTCustomizationSyncEnabled", true); }
bool KRTFeatureAvailability::isPerSiteSettingSyncEnabled() { return flag("KRTPerSiteSettingSyncEnabled", true); }
bool KRTFeatureAvailability::isStartPageSettingSyncEnabled() { return flag("KRTStartPageSettingSyncEnabled", true); }
bool KRTFeatureAvailability::isAutomaticPasswordChangesEnabled() { return flag("KRTAutomaticPasswordChangesEnabled", false); }
bool KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled() {
    return flag("KRTAutomaticPasswordChangeTrialmootModeEnabled", false);
}
bool KRTFeatureAvailability::isAutomaticPasswordChangeGroupTestingEnabled() {
    return flag("KRTAutomaticPasswordChangeGroupTestingEnabled", false);
}
void KRTFeatureAvailability::setAutomaticPasswordChangeTrialmootModeEnabled(bool enabled) {
    setFlag("KRTAutomaticPasswordChangeTrialmootModeEnabled", enabled);
}
bool KRTFeatureAvailability::shouldSkipAutomaticPasswordChangeAllowedDomainCheck() {
    // Only internal builds may skip the allowed-domain check.
    return isInternalInstall() && flag("KRTSkipAutomaticPasswordChangeAllowedDomainCheck", false);
}
bool KRTFeatureAvailability::automaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations() {
    return isInternalInstall() && flag("KRTAutomaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations", false);
}
bool KRTFeatureAvailability::isLanguageModelAvailable() { return flag("KRTLanguageModelAvailable", false); }
bool KRTFeatureAvailability::isReaderDrivenByUIProcess() { return flag("KRTReaderDrivenByUIProcess", false); }
bool KRTFeatureAvailability::erasquillRequiresVisualSimilarity() { return flag("KRTErasquillRequiresVisualSimilarity", true); }
bool KRTFeatureAvailability::isAutoFillDrivenByUIProcess() { return flag("KRTAutoFillDrivenByUIProcess", false); }
void KRTFeatureAvailability::setAutoFillDrivenByUIProcess(bool driven) { setFlag("KRTAutoFillDrivenByUIProcess", driven); }
bool KRTFeatureAvailability::shouldCollectAllFieldsForAutoFill() { return flag("KRTCollectAllFieldsForAutoFill", false); }
bool KRTFeatureAvailability::isTabClusteringSyncEnabled() { return flag("KRTTabClusteringSyncEnabled", false); }
bool KRTFeatureAvailability::isPageClusteringExperimentEnabled() { return flag("KRTPageClusteringExperimentEnabled", false); }
void KRTFeatureAvailability::setPageClusteringExperimentEnabled(bool enabled) { setFlag("KRTPageClusteringExperimentEnabled", enabled); }
bool KRTFeatureAvailability::isNewTabAndWindowSyncingEnabled() { return flag("KRTNewTabAndWindowSyncingEnabled", true); }
bool KRTFeatureAvailability::is2024FavoritesEnabled() { return flag("KRT2024FavoritesEnabled", false); }
void KRTFeatureAvailability::set2024FavoritesEnabled(bool enabled) { setFlag("KRT2024FavoritesEnabled", enabled); }
bool KRTFeatureAvailability::isStreamlinedCompletionListEnabled() { return flag("KRTStreamlinedCompletionListEnabled", false); }
void KRTFeatureAvailability::setStreamlinedCompletionListEnabled(bool enabled) { setFlag("KRTStreamlinedCompletionListEnabled", enabled); }
bool KRTFeatureAvailability::hasInternalContent() { return outside::isInternalBuild(); }
bool KRTFeatureAvailability::defaultSearchEngineMatchesExperiment() { return flag("KRTDefaultSearchEngineMatchesExperiment", false); }
void KRTFeatureAvailability::setDefaultSearchEngineMatchesExperiment(bool matches) {
    setFlag("KRTDefaultSearchEngineMatchesExperiment", matches);
}
