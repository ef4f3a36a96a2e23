/*
 * Answers small policy questions about origins, frames, preferences, automation sessions and
 * navigation actions. Most answers are computed from the arguments alone; the feature check splits
 * into a wrapper that gathers the live features and defaults and a function that decides from
 * them. The host functions return an empty string when there is no host, and callers test for
 * that. Navigation types and policies are compared as raw integers, so the ranges below depend on
 * the numeric values of the engine's enumeration.
 */
#include "Panemoor/WebViewHelpers/WebView/WebEngineExtras.h"

#include "Outside/UI/ImplicitAnimations.h"

#include <algorithm>

#include "Outside/Base/URL.h"
#include "Cloakwise/UQResources.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/URLLumoraSpecificExtras.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/WebEngine/Features.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/AddressFieldHost.h"

using namespace outside;
using namespace outside::webengine;

namespace {

const log::Handle& webDriverLog() {
    static const log::Handle handle("com.zantic.Marrowin", "WebDriver");
    return handle;
}

// Gives an empty string both for a URL that does not parse and for one without a host.
std::string hostOf(const std::string& url) {
    auto parsed = URL::parse(url);
    return parsed && parsed->host() ? *parsed->host() : std::string();
}

std::string withoutWww(const std::string& host) { return host.rfind("www.", 0) == 0 ? host.substr(4) : host; }

std::int64_t typeOf(const NavigationAction& a) { return static_cast<std::int64_t>(a.navigationType); }

}  // namespace

std::string lumora_hostName(const std::string& securityOrigin) {
    auto host = panemoor::addressFieldHost(securityOrigin);
    return host ? host->displayHost : std::string();
}

std::string lumora_userVisibleName(const std::string& securityOrigin) {
    auto url = URL::parse(securityOrigin);
    std::string host = lumora_hostName(securityOrigin);
    if (!url || host.empty()) return std::string();
    std::string name = url->scheme() + "://" + host;
    // A port of 0 counts as no port, so it is left out of the name.
    if (url->port() && *url->port() != 0) name += ":" + std::to_string(*url->port());
    return name;
}

void KRTLoadBuiltInContentBlockersWithStore(std::shared_ptr<contentrules::ContentRuleListStore> store,
                                            std::function<void(std::shared_ptr<const contentrules::ContentRuleList>)> completionHandler) {
    static const log::Handle builtInContentBlockersLog("com.zantic.Panemoor", "BuiltInContentBlockers");
    UQResources::sharedInstance()->loadTrackerBlockerRuleListForStore(
        std::move(store), [completionHandler](UQResources::ContentRuleListPtr list, std::optional<Error> error) {
            // A missing list is what marks failure here; the error only feeds the log and may
            // itself be absent. The completion is called on both paths without a test, so it must
            // not be empty.
            if (!list) {
                builtInContentBlockersLog.error("Failed to load content rule list from Cloakwise with error: {}",
                                                {log::Pub(error ? error->domain + " " + std::to_string(error->code) : std::string("none"))});
                return completionHandler(nullptr);
            }
            completionHandler(std::move(list));
        });
}

bool lumora_wkFeatureEnabled(const std::string& key) {
    std::vector<KRTPageloomFeature> features;
    // Copies just the key, status and default, which lets the decision below run on any list of
    // features.
    for (const auto& feature : Preferences::features()) features.push_back({feature.key, feature.status, feature.defaultValue});
    return _lumora_wkFeatureEnabled(key, features, *lumora_browserDefaults());
}

bool _lumora_wkFeatureEnabled(const std::string& key, const std::vector<KRTPageloomFeature>& features, const Defaults& browserDefaults) {
    auto feature = std::find_if(features.begin(), features.end(), [&](const KRTPageloomFeature& f) { return f.key == key; });
    if (feature == features.end()) return false;
    std::string defaultsKey = lumora_keyForPageloomFeature(*feature);
    // Presence is tested apart from the value, so a stored false overrides a feature whose default
    // is true.
    if (browserDefaults.objectForKey(defaultsKey)) return browserDefaults.boolForKey(defaultsKey);
    return feature->defaultValue;
}

const std::set<Value::Type>& lumora_javaScriptClasses() {
    // A script's true and false are numbers too.
    static const std::set<Value::Type> classes{Value::Type::Array,    Value::Type::Dictionary, Value::Type::Null,   Value::Type::Bool,
                                               Value::Type::Integer,  Value::Type::Unsigned,   Value::Type::Real,   Value::Type::String};
    return classes;
}

std::string lumora_topOriginHost(const FrameInfo& frame) {
    // A subframe's own origin may be an embedded site's, hence the look at the web view first. A
    // web view URL without a host gives an empty string and does not fall back to the origin.
    if (!frame.isMainFrame)
        if (auto webView = frame.webView.lock(); webView && !webView->url().empty()) return hostOf(webView->url());
    return hostOf(frame.securityOrigin);
}

std::string lumora_accountableHostWithOpenerHost(const FrameInfo& frame, const std::string& openerHost, bool hasUserGesture) {
    std::string top = lumora_topOriginHost(frame);
    if (!hasUserGesture && !openerHost.empty() && withoutWww(openerHost) != withoutWww(top)) return openerHost;
    return top;
}

bool lumora_areAdvancedPrivacyProtectionsEnabled(const WebpagePreferences& preferences) {
    return (preferences.networkConnectionIntegrityPolicy & 1) != 0;
}

void lumora_setAdvancedPrivacyProtectionsEnabled(WebpagePreferences& preferences, bool enabled, bool privateBrowsing) {
    // Both enabled values are odd, so lumora_areAdvancedPrivacyProtectionsEnabled, which tests bit
    // 0, reads either as on. They differ by 128, which only private browsing sets. Disabling
    // writes 0 and so clears every other bit of the policy as well.
    preferences.networkConnectionIntegrityPolicy = !enabled ? 0 : (privateBrowsing ? 449 : 321);
}

void KRTContentRuleListController::determineContentRuleListStateForWebpagePreferences(WebpagePreferences& preferences,
                                                                                      bool contentBlockers, bool advancedPrivacy) {
    preferences.contentRuleListsEnabled = contentBlockers;
    // Cleared first so that an exception left from an earlier decision on the same preferences
    // cannot survive. An exception inverts the general setting for its list: with blockers on and
    // privacy off the tracker list is the one left out, and with blockers off and privacy on it is
    // the one applied.
    preferences.contentRuleListExceptions.clear();
    // The tracker blocker follows the privacy protections when they differ from the rest.
    if (contentBlockers != advancedPrivacy) preferences.contentRuleListExceptions.insert(std::string(UQTrackerBlockerRuleListIdentifier));
}

std::uint64_t KRTAutomationUtilities::canCreateSessionWithExistingSession(const std::optional<KRTAutomationSession>& existing,
                                                                          std::uint64_t retryBehavior) {
    if (!existing) {
        webDriverLog().notice("No existing session; Allowing immediate session creation.");
        return 0;
    }
    // Checked before pairing, so a session that is both paired and ending is judged by
    // retryBehavior: 0 gives 2, any other value gives 3.
    if (existing->isPendingTermination) {
        if (retryBehavior == 0) {
            webDriverLog().notice("Cannot immediatley fulfill new session request while existing session ({}) is pending termination. Should retry.",
                                  {log::Pub(existing->sessionIdentifier)});
            return 2;
        }
        webDriverLog().notice("Cannot fulfill new session request while existing session ({}) is pending termination and retrying is not allowed.",
                              {log::Pub(existing->sessionIdentifier)});
        return 3;
    }
    if (!existing->isPaired) {
        webDriverLog().notice("Existing session ({}) is not paired; Allowing session creation after termination of existing session.",
                              {log::Pub(existing->sessionIdentifier)});
        return 1;
    }
    webDriverLog().notice("Cannot fulfill new session request while existing session ({}) is still paired.",
                          {log::Pub(existing->sessionIdentifier)});
    return 3;
}

bool lumora_isEligibleForContinuedTranslationWithPolicy(const NavigationAction& action, std::int64_t policy) {
    bool policyOK = policy == 1 || policy == 3 || policy == 4;
    std::int64_t t = typeOf(action);
    // Accepts types -1, 0, 1, 2 and 4, and only with policy 1, 3 or 4.
    return policyOK && t >= -1 && t <= 4 && t != 3;
}

bool lumora_isEligibleToSpawnNewTabFromPinnedTab(const NavigationAction& action) {
    std::int64_t t = typeOf(action);
    // Accepts -1, 0, 2 and everything above 4, which leaves out 1, 3 and 4.
    return t == -1 || t == 0 || t == 2 || t > 4;
}

bool lumora_isNewWindowNavigationActionSpecifiedByAnchorTargetAttribute(const NavigationAction& action) { return !action.targetFrame; }

bool lumora_shouldProhibitNavigationToLumoraSpecificURL(const NavigationAction& action) {
    auto url = URL::parse(action.requestURL);
    if (!url || !lumora_isLumoraSpecificURL(*url)) return false;
    // The target frame is dereferenced only when the test has found it present. An action that
    // opens a new window has no target frame, so the frame it came from is judged instead.
    const FrameInfo& deciding = lumora_isNewWindowNavigationActionSpecifiedByAnchorTargetAttribute(action) ? action.sourceFrame : *action.targetFrame;
    return !deciding.isMainFrame;
}

bool lumora_shouldDonateWithPolicy(const NavigationAction& action, std::int64_t policy) {
    std::int64_t t = typeOf(action);
    // Policies 0 and 2 refuse whatever the type; under any other policy only types 2, 3 and 4 are
    // refused.
    return policy != 0 && policy != 2 && t != 2 && t != 3 && t != 4;
}

void lumora_performWithActionsDisabled(const std::function<void()>& block) { outside::ui::withImplicitAnimationsDisabled(block); }

const outside::ui::MeshGradient& intelligenceGradient() {
    static const outside::ui::MeshGradient gradient = [] {
        outside::ui::MeshGradient g;
        g.width = 3;
        g.height = 3;
        // Points and colours both run row by row from the top left and pair up by index, so each
        // list needs width × height = 9 entries.
        g.points = {{0, 0}, {0.6, 0}, {1, 0}, {0, 0.8}, {0.5, 0.8}, {1, 0.8}, {0, 1}, {0.5, 1}, {1, 1}};
        g.colors = {{1, 0.718, 0.2},     {0.976, 0.482, 0.345}, {0.98, 0.263, 0.408},
                    {0.82, 0.827, 0.831}, {0.537, 0.753, 0.886}, {0.886, 0.6, 1},
                    {0.635, 0.863, 0.937}, {0.282, 0.82, 0.976}, {0.757, 0.659, 1}};
        g.background = {0, 0, 0, 0};
        g.smoothsColors = true;
        g.colorSpace = outside::ui::MeshGradient::ColorSpace::device;
        return g;
    }();
    return gradient;
}
