// Small decisions around web engine types: the host accountable for a frame, content blocking
// and privacy protection settings of a page, whether a new automation session may start, and
// how navigation actions are classified. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Value.h"
#include "Outside/UI/MeshGradient.h"
#include "Outside/WebEngine/NavigationAction.h"
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"

namespace outside::contentrules {
class ContentRuleList;
class ContentRuleListStore;
}  // namespace outside::contentrules

// A security origin ("https://example.test:8443") named for people: its host with
// international labels in the form the address field shows them (Unicode only where that
// cannot pass for another site), and scheme, that host and the port when it is not the
// scheme's default. Empty for an origin without a host.
std::string lumora_hostName(const std::string& securityOrigin);
std::string lumora_userVisibleName(const std::string& securityOrigin);

// For a subframe, the host of its web view's current URL when the frame came from a web view
// that is still there and shows a URL; otherwise (and for the main frame) the host of the
// frame's security origin. Main queue (it reads the web view).
std::string lumora_topOriginHost(const outside::webengine::FrameInfo& frame);
// The opener's host when there was no user gesture and the opener is another site ("www."
// aside); else the top origin host.
std::string lumora_accountableHostWithOpenerHost(const outside::webengine::FrameInfo& frame, const std::string& openerHost, bool hasUserGesture);

bool lumora_areAdvancedPrivacyProtectionsEnabled(const outside::webengine::WebpagePreferences& preferences);
void lumora_setAdvancedPrivacyProtectionsEnabled(outside::webengine::WebpagePreferences& preferences, bool enabled, bool privateBrowsing);

// Loads the built-in tracker blocker rule list into `store`; none (logged) when it cannot.
void KRTLoadBuiltInContentBlockersWithStore(std::shared_ptr<outside::contentrules::ContentRuleListStore> store,
                                            std::function<void(std::shared_ptr<const outside::contentrules::ContentRuleList>)> completionHandler);

// Whether the engine feature `key` is on: the browser's defaults (lumora_browserDefaults) value
// under the feature's defaults key when there is one, else the feature's own default; false for
// a key none of the engine's features (outside::webengine::Preferences::features) has.
bool lumora_wkFeatureEnabled(const std::string& key);
// The same decision among `features` with `browserDefaults`.
bool _lumora_wkFeatureEnabled(const std::string& key, const std::vector<KRTPageloomFeature>& features, const outside::Defaults& browserDefaults);

// The kinds of values a page's script may hand over: lists, dictionaries, null, numbers (true
// and false among them) and strings.
const std::set<outside::Value::Type>& lumora_javaScriptClasses();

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
// Only a main frame may navigate to a browser-specific URL (lumora_isLumoraSpecificURL).
bool lumora_shouldProhibitNavigationToLumoraSpecificURL(const outside::webengine::NavigationAction& action);
bool lumora_shouldDonateWithPolicy(const outside::webengine::NavigationAction& action, std::int64_t policy);

// Runs `block` with implicit animations off (a transaction of its own whose changes show at
// once); the toolkit commits them with the frame being built.
void lumora_performWithActionsDisabled(const std::function<void()>& block);

// The mesh gradient of the intelligence features: 3 × 3 points, clear background, colours
// smoothed, blended in the device's colour space.
const outside::ui::MeshGradient& intelligenceGradient();
