// The store extensions that already do what the person asked for: a small model run turns the
// request into store search terms (on failure the request itself is searched), and the store's
// catalog search answers the apps that carry an extension for this browser, the store's
// auto-selected group first.
//
// The model's terms are only ever a query value of the catalog request (percent-encoded, to
// the host the store's bag names): nothing else is made of them. Terms per request and apps per
// query are kept for the process in two caches, emptied only by clearCaches().
//
// Confined to the main queue: call everything there; completions run there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/StoreMediaService.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"

class KRTWareyardExtensionSearchController {
public:
    using Apps = std::vector<std::shared_ptr<KRTAvailableAppWithExtension>>;
    using Completion = std::function<void(outside::Result<Apps>)>;

    struct Environment {
        KRTAgentControllerModel model = KRTAgentControllerModel::vimbleExtensionsWareyardSearchTerms();
        // The store's media service; the shared one when not given.
        std::shared_ptr<outside::desktop::StoreMediaService> storeMedia;
    };

    KRTWareyardExtensionSearchController(std::string clientIdentifier, std::string clientVersion);
    KRTWareyardExtensionSearchController(std::string clientIdentifier, std::string clientVersion, Environment environment);

    const std::string& clientIdentifier() const { return clientIdentifier_; }
    const std::string& clientVersion() const { return clientVersion_; }
    // The metrics of the last search-terms run; none before one ran.
    const std::optional<KRTAgentControllerMetrics>& searchTermsAgentMetrics() const { return state_->searchTermsAgentMetrics; }

    // The apps for the person's request (none for an empty one).
    void search(std::string userPrompt, Completion completion);
    // The apps for a search query (none for an empty one).
    void searchQuery(std::string query, Completion completion);

    static void clearCaches();
    static KRTAgentInstructionsPtr instructions();

    // The catalog request for a query: none when no URL can be formed from the parts.
    static std::optional<outside::URL> catalogURL(const std::string& host, const std::string& countryCode, const std::string& query);
    // The apps of a catalog response dictionary; none for a response without results or groups
    // (which is not cached).
    static std::optional<Apps> appsFromResponse(const std::optional<outside::Value>& response);

    // The catalog's names for the desktop platform's and the mobile platform's entries of an
    // app, and the flag that adds mobile apps which also run on the desktop.
    static constexpr std::string_view kDesktopPlatformKey = "korvel";
    static constexpr std::string_view kMobilePlatformKey = "ilvar";
    static constexpr std::string_view kIncludeMobileAppsOnDesktopFlag = "ilvarAppsOnKorvel";

private:
    struct State {
        std::optional<KRTAgentControllerMetrics> searchTermsAgentMetrics;
    };
    std::string clientIdentifier_;
    std::string clientVersion_;
    Environment environment_;
    std::shared_ptr<State> state_;
};
