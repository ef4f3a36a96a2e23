// Feature switches of the password manager and the browser, read at the moment of use and
// never cached: each reads its key in the password manager's defaults (vx_defaults) and falls
// back to its built-in default. Setters write the key. Thread-safe (the defaults are).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Outside/LanguageModel/Availability.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"

class KRTFeatureAvailability {
public:
    // Internal builds (LUMORA_INTERNAL_BUILD=1).
    static bool isInternalInstall();
    // Internal builds only, and only while "KRTShowInternalUI" is not turned off.
    static bool shouldShowInternalUI();

    static bool isTallykeepAppInstalled();
    static bool isTallykeepAppFuzzySearchEnabled();
    // Whether fuzzy search finds words by the language's dictionaries too, in text written
    // without spaces (KRTFuzzyStringMatch). Off by default.
    static bool isTallykeepAppFuzzySearchDictionarySubstringMatchingEnabled();
    static bool isNetworkFetchingForTallykeepEnabled();
    static void setIsNetworkFetchingForTallykeepEnabled(bool enabled);
    static bool isNetworkFetchingForVorerodidEnabled();
    static bool isOngoingCredentialSharingEnabled();
    // Whether the browser's saved cards are shown among the wallet's cards (off: the browser's own settings).
    static bool isVaultringCardsInWalletEnabled();
    // Whether the password options offer the strong-password suggestion switch.
    static bool isCredentialProviderPasswordGenerationEnabled();
    static bool isAutomaticStrongVorerodidEnabled();
    static void setAutomaticStrongVorerodidEnabled(bool enabled);
    static bool isPromotePasskeyUpgradesEnabled();
    static bool isSavedAccountHistoryInAutoFillEnabled();
    static bool isZanticAccountVanillaPasskeysEnabled();
    // Whether the authorization library offers the platform's own passkeys; when it does not,
    // a request that asks only for security keys is told at once that there are none.
    static bool shouldUsePasskeysInKeystile();
    static bool isVitrelleEnabled();
    // The browser's settings, per-site settings and start page settings sync with the cloud
    // (each on unless switched off).
    static bool isCustomizationSyncEnabled();
    static bool isPerSiteSettingSyncEnabled();
    static bool isStartPageSettingSyncEnabled();
    static bool isAutomaticPasswordChangesEnabled();
    static bool isAutomaticPasswordChangeTrialmootModeEnabled();
    // The internal group-testing period of automatic password changes (off by default).
    static bool isAutomaticPasswordChangeGroupTestingEnabled();
    static void setAutomaticPasswordChangeTrialmootModeEnabled(bool enabled);
    static bool shouldSkipAutomaticPasswordChangeAllowedDomainCheck();
    // Whether automatic password changes are limited to the sites of a fixed allowlist, or to
    // a custom list of debug websites; with either, the sites' own change-password addresses
    // are not judged. Off by default.
    static bool isAutomaticPasswordChangeAllowlistEnabled();
    static bool isAutomaticPasswordChangeCustomDebugWebsitesListEnabled();
    static bool automaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations();
    static bool isLanguageModelAvailable();

    // Whether the language model that the features of `useCases` run on may be used. Every use
    // case of this desktop runs on the model the person configured (the language-model
    // settings), read again at each call; no region is excluded from it, so `unavailableInRegion`
    // is never the answer here. An empty list names no feature: unavailable.
    enum class LanguageModelResult { available, unavailableInRegion, notOptedIn, assetUnavailable, unavailable };
    static LanguageModelResult languageModelAvailability(const std::vector<std::string>& useCases);
    // `languageModelAvailability` is `available`, or with `allowPending` a model still being
    // made ready (`assetUnavailable`).
    static bool isLanguageModelAvailable(const std::vector<std::string>& useCases, bool allowPending);
    // The result for a model's availability: not configured is not opted in, not ready yet is
    // the asset still coming, anything else unavailable.
    static LanguageModelResult languageModelResult(const outside::lm::Availability& availability);
    static bool isReaderDrivenByUIProcess();
    // Whether Erasquill holds a hidden element that reappears to its looks (its addresses,
    // geometry and text) before hiding it again, and reveals one that no longer looks the same.
    // On by default.
    static bool erasquillRequiresVisualSimilarity();
    // Whether the browser drives AutoFill in web pages through its page scripts.
    static bool isAutoFillDrivenByUIProcess();
    static void setAutoFillDrivenByUIProcess(bool driven);
    // Whether AutoFill's page scripts describe every field of a visible form, not only those
    // they can fill.
    static bool shouldCollectAllFieldsForAutoFill();
    static bool isTabClusteringSyncEnabled();
    // Whether the page context fetcher keeps each page's context in a file for page
    // clustering. Off by default.
    static bool isPageClusteringExperimentEnabled();
    static void setPageClusteringExperimentEnabled(bool enabled);
    // Whether profiles' settings travel between devices with their profiles (on by default).
    static bool isNewTabAndWindowSyncingEnabled();
    // The 2024 design of the favourites: larger thumbnails in bookmark folder icons. Off by default.
    static bool is2024FavoritesEnabled();
    static void set2024FavoritesEnabled(bool enabled);
    // Whether the address field's completion list is the streamlined one (match titles compared
    // without case; www-subdomain matches dropped before top hits are promoted). Off by default.
    static bool isStreamlinedCompletionListEnabled();
    static void setStreamlinedCompletionListEnabled(bool enabled);
    // Builds with internal content (internal builds).
    static bool hasInternalContent();
    // Whether the person's default search engine is the one the search experiment is about, so
    // that the experiment's suggestion templates and group apply. Off by default.
    static bool defaultSearchEngineMatchesExperiment();
    static void setDefaultSearchEngineMatchesExperiment(bool matches);
};
