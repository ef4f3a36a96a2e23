// Small decisions around web engine types: the host accountable for a frame, content blocking
// and privacy protection settings of a page, whether a new automation session may start, and
// how navigation actions are classified. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/WebEngine/NavigationAction.h"

// For a subframe, the host of its web view's current URL when there is one; otherwise the host
// of the frame's security origin.
std::string lumora_topOriginHost(const outside::webengine::FrameInfo& frame, const std::optional<std::string>& webViewURL);
// The opener's host when there was no user gesture and the opener is another site ("www."
// aside); else the top origin host.
std::string lumora_accountableHostWithOpenerHost(const outside::webengine::FrameInfo& frame, const std::optional<std::string>& webViewURL,
                                                 const std::string& openerHost, bool hasUserGesture);

bool lumora_areAdvancedPrivacyProtectionsEnabled(const outside::webengine::WebpagePreferences& preferences);
void lumora_setAdvancedPrivacyProtectionsEnabled(outside::webengine::WebpagePreferences& preferences, bool enabled, bool privateBrowsing);

class KRTContentRuleListController {
public:
    static void determineContentRuleListStateForWebpagePreferences(outside::webengine::WebpagePreferences& preferences,
                                                                   bool wasLoadedWithContentBlockersEnabled,
                                                                   bool wasLoadedWithAdvancedPrivacyProtectionsEnabled);
};

struct KRTAutomationSession {
    std::string sessionIdentifier;
    bool isPendingTermination = false;
    bool isPaired = false;
};

class KRTAutomationUtilities {
public:
    // 0 create now, 1 create after the existing session ends, 2 retry later, 3 cannot.
    static std::uint64_t canCreateSessionWithExistingSession(const std::optional<KRTAutomationSession>& existing, std::uint64_t retryBehavior);
};

bool lumora_isEligibleForContinuedTranslationWithPolicy(const outside::webengine::NavigationAction& action, std::int64_t policy);
bool lumora_isEligibleToSpawnNewTabFromPinnedTab(const outside::webengine::NavigationAction& action);
bool lumora_isNewWindowNavigationActionSpecifiedByAnchorTargetAttribute(const outside::webengine::NavigationAction& action);
// Browser-specific URLs use the "lumora" scheme; only a main frame may navigate to one.
bool lumora_shouldProhibitNavigationToLumoraSpecificURL(const outside::webengine::NavigationAction& action);
bool lumora_shouldDonateWithPolicy(const outside::webengine::NavigationAction& action, std::int64_t policy);
