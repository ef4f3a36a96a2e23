/*
 * Turns a person's request into store apps in two stages, each of which remembers its successful
 * answers. In the first, a model writes search terms; in the second, the store's bag is asked for
 * a host, then for a country code, and only then is the catalog request sent. A shared record
 * carries the query, the service and the completion through the catalog steps. Answers are moved
 * to the main queue before they touch the caches, which have no lock. A failed lookup or request
 * in the second stage ends the search with an error, while a failure in the first only changes the
 * query.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"

#include <map>

#include "Outside/Base/URLComponents.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

using outside::Result;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;
using SearchController = KRTWareyardExtensionSearchController;
using Apps = SearchController::Apps;

namespace {

// Both on the main queue only.
std::map<std::string, std::string>& searchTermsCache() {
    // Keyed by the person's exact request, with the model's terms as the value. Only successful
    // runs are stored, so a request whose run failed goes to the model again next time.
    static std::map<std::string, std::string> cache;
    return cache;
}
// Keyed by the query that was sent, so different requests that lead to the same terms share one
// entry. Copying the list copies shared pointers: later callers get the same app objects, and a
// change made to one is seen by all of them.
std::map<std::string, Apps>& resultsCache() {
    static std::map<std::string, Apps> cache;
    return cache;
}

outside::Error storeURLError(outside::URLSessionErrorCode code) {
    return outside::Error(std::string(outside::kURLSessionErrorDomain), static_cast<std::int64_t>(code));
}

// Runs `work` on the main queue with the answer, wherever it arrived.
template <typename T>
std::function<void(T)> onMainQueue(std::function<void(T)> work) {
    // The wrapper is good for one call, because `work` is moved out of it into the queued block.
    // Both lambdas are mutable for that reason: in a const lambda the moves would silently become
    // copies.
    return [work = std::move(work)](T value) mutable {
        outside::dispatch::Queue::main()->async([work = std::move(work), value = std::move(value)]() mutable { work(std::move(value)); });
    };
}

const Value::Dictionary* dictionaryOf(const Value* value) { return value ? value->asDictionary() : nullptr; }

const std::string* stringOf(const Value::Dictionary& dictionary, const char* key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.asString();
}

// Gives null for an item that lacks a bundle identifier or an item identifier, whereas a missing
// name only leaves the name unset.
std::shared_ptr<KRTAvailableAppWithExtension> appOfItem(const Value::Dictionary& item) {
    auto attributes = item.find("attributes");
    const auto* attributesDictionary = attributes == item.end() ? nullptr : attributes->second.asDictionary();
    if (!attributesDictionary) return nullptr;
    auto platforms = attributesDictionary->find("platformAttributes");
    const auto* platformsDictionary = platforms == attributesDictionary->end() ? nullptr : platforms->second.asDictionary();
    if (!platformsDictionary) return nullptr;
    const Value::Dictionary* platform = nullptr;
    // The desktop entry wins and the mobile one is a fallback for when it is absent or no
    // dictionary. The choice is made before the bundle identifier is read: an item with an empty
    // desktop dictionary and a complete mobile one takes the desktop entry and so gives no app.
    for (auto key : {SearchController::kDesktopPlatformKey, SearchController::kMobilePlatformKey}) {
        auto entry = platformsDictionary->find(std::string(key));
        if (entry != platformsDictionary->end() && entry->second.asDictionary()) {
            platform = entry->second.asDictionary();
            break;
        }
    }
    if (!platform) return nullptr;
    const auto* bundleID = stringOf(*platform, "bundleId");
    const auto* itemID = stringOf(item, "id");
    if (!bundleID || !itemID) return nullptr;
    auto app = std::make_shared<KRTAvailableAppWithExtension>(*itemID, *bundleID);
    if (const auto* name = stringOf(*attributesDictionary, "name")) app->setName(*name);
    return app;
}

void appendAppsOfGroup(const Value::Dictionary& group, Apps& apps) {
    auto data = group.find("data");
    const auto* items = data == group.end() ? nullptr : data->second.asArray();
    if (!items) return;
    // "data" must be a list of dictionaries; a list holding anything else adds nothing.
    for (const auto& item : *items)
        if (!item.asDictionary()) return;
    // Here an unusable item is skipped by itself: of three dictionaries where the second has no
    // identifier, the first and third are still added, in order.
    for (const auto& item : *items)
        if (auto app = appOfItem(*item.asDictionary())) apps.push_back(std::move(app));
}

// Held by shared pointer in each pending callback, which keeps the service, bag and completion
// alive until the last step has run. `host` stays empty until the bag's first answer fills it.
struct QueryRun {
    std::string query;
    std::string clientIdentifier;
    std::shared_ptr<outside::desktop::StoreMediaService> service;
    std::shared_ptr<outside::desktop::StoreMediaBag> bag;
    std::string host;
    SearchController::Completion completion;
};

void sendCatalogRequest(std::shared_ptr<QueryRun> run, std::string countryCode) {
    auto url = SearchController::catalogURL(run->host, countryCode, run->query);
    if (!url) return run->completion(storeURLError(outside::URLSessionErrorCode::BadURL));
    run->service->performCatalogRequest(
        *url, run->clientIdentifier, run->bag,
        [run](std::optional<outside::desktop::StoreMediaResult> result, std::optional<outside::Error> error) {
            // The results cache and the completion belong to the main queue, so nothing is read
            // from the answer before this hop.
            outside::dispatch::Queue::main()->async([run, result = std::move(result), error = std::move(error)] {
                if (error) return run->completion(*error);
                if (!result) return run->completion(storeURLError(outside::URLSessionErrorCode::Unknown));
                auto apps = SearchController::appsFromResponse(result->responseDictionary);
                // A response of the wrong shape is reported as an empty success but not stored, so
                // the same query is sent again next time. A well-formed response without apps is
                // stored as an empty list and is not asked for again.
                if (!apps) return run->completion(Apps{});
                resultsCache()[run->query] = *apps;
                run->completion(std::move(*apps));
            });
        });
}

void searchCatalog(std::string query, std::string clientIdentifier, std::shared_ptr<outside::desktop::StoreMediaService> service,
                   SearchController::Completion completion) {
    // An empty query, a cached one and a missing bag are answered before this function returns, so
    // a caller must be ready for its completion to run inside the call.
    if (query.empty()) return completion(Apps{});
    if (auto cached = resultsCache().find(query); cached != resultsCache().end()) return completion(cached->second);
    if (!service) service = outside::desktop::StoreMediaService::shared();
    auto bag = service ? service->catalogBag() : nullptr;
    if (!bag) return completion(storeURLError(outside::URLSessionErrorCode::Unknown));
    // `bag` is copied here while the other arguments are moved, since the next statement still
    // calls through it.
    auto run = std::make_shared<QueryRun>(QueryRun{std::move(query), std::move(clientIdentifier), std::move(service), bag, {}, std::move(completion)});
    bag->stringForKey("apps-media-api-host", onMainQueue<Result<std::string>>([run](Result<std::string> host) {
        if (!host) return run->completion(host.error());
        run->host = std::move(*host);
        // Nested so that the country is asked for only once the host is known; a failed host
        // lookup therefore completes once, with its own error.
        run->bag->stringForKey("countryCode", onMainQueue<Result<std::string>>([run](Result<std::string> country) {
            if (!country) return run->completion(country.error());
            sendCatalogRequest(run, std::move(*country));
        }));
    }));
}

}  // namespace

SearchController::KRTWareyardExtensionSearchController(std::string clientIdentifier, std::string clientVersion)
    : SearchController(std::move(clientIdentifier), std::move(clientVersion), Environment{}) {}

SearchController::KRTWareyardExtensionSearchController(std::string clientIdentifier, std::string clientVersion, Environment environment)
    : clientIdentifier_(std::move(clientIdentifier)), clientVersion_(std::move(clientVersion)), environment_(std::move(environment)),
      state_(std::make_shared<State>()) {}

KRTAgentInstructionsPtr SearchController::instructions() {
    // Built on the first call and shared by all later ones, including the outcome of the bundle
    // lookup.
    static const auto instructions = [] {
        auto bundle = outside::Bundle::named("Panemoor");
        return std::make_shared<KRTAgentInstructions>("Lumora.VimbleExtensions.WareyardSearchTerms", "Lumora.VimbleExtensions.WareyardSearchTerms",
                                                      bundle ? std::optional(*bundle) : std::nullopt,
                                                      "VimbleExtensionInstructions/wareyard-search.md");
    }();
    return instructions;
}

void SearchController::clearCaches() {
    searchTermsCache().clear();
    resultsCache().clear();
}

std::optional<outside::URL> SearchController::catalogURL(const std::string& host, const std::string& countryCode, const std::string& query) {
    outside::URLComponents components;
    components.scheme = "https";
    components.host = host;
    // With the country code "us" the path becomes /v1/catalog/us/search/groups; a code such as
    // "us/x" is turned away below, before a URL is formed.
    components.path = "/v1/catalog/" + countryCode + "/search/groups";
    components.setQueryItems({{"filter[hasLumoraExtension]", "true"},
                              {"term", query},
                              {"platform", "halvo"},
                              {"with", std::string(kIncludeMobileAppsOnDesktopFlag)}});
    // A country code that would add path segments or a query of its own is no country code.
    if (countryCode.find_first_of("/?#") != std::string::npos) return std::nullopt;
    return components.url();
}

std::optional<Apps> SearchController::appsFromResponse(const std::optional<Value>& response) {
    const auto* dictionary = response ? response->asDictionary() : nullptr;
    if (!dictionary) return std::nullopt;
    const auto* results = dictionaryOf(dictionary->count("results") ? &dictionary->at("results") : nullptr);
    if (!results || results->empty()) return std::nullopt;
    auto groupsValue = results->find("groups");
    const auto* groups = groupsValue == results->end() ? nullptr : groupsValue->second.asArray();
    // A missing list gives none, but a present and empty one passes on and gives an empty list of
    // apps, which the caller caches.
    if (!groups) return std::nullopt;
    for (const auto& group : *groups)
        if (!group.asDictionary()) return std::nullopt;
    const std::string* selectedID = stringOf(*results, "autoSelectedGroupId");
    const Value::Dictionary* selected = nullptr;
    std::vector<const Value::Dictionary*> others;
    // Groups A, B, C with B selected give the apps of B, then A, then C. If two groups carry the
    // selected identifier, the earlier one is in neither place and its apps are left out. Without
    // a selected identifier the response's order stands.
    for (const auto& group : *groups) {
        const auto& g = *group.asDictionary();
        const auto* id = stringOf(g, "id");
        if (selectedID && id && *id == *selectedID) {
            // The last group with the selected identifier is the selected one.
            selected = &g;
            continue;
        }
        others.push_back(&g);
    }
    Apps apps;
    if (selected) appendAppsOfGroup(*selected, apps);
    for (const auto* group : others) appendAppsOfGroup(*group, apps);
    return apps;
}

void SearchController::searchQuery(std::string query, Completion completion) {
    searchCatalog(std::move(query), clientIdentifier_, environment_.storeMedia, std::move(completion));
}

void SearchController::search(std::string userPrompt, Completion completion) {
    if (userPrompt.empty()) return completion(Apps{});
    if (auto cached = searchTermsCache().find(userPrompt); cached != searchTermsCache().end()) return searchQuery(cached->second, std::move(completion));
    KRTAgentController<std::string>::Configuration c{environment_.model};
    c.cachePolicy = outside::lm::CachePolicy::PerSession;
    c.description = "Generate Wareyard search queries from user prompts";
    c.instructions = instructions();
    c.toolChoice = outside::lm::ToolChoice::Automatic;
    c.parallelToolExecution = false;
    c.thoughtBudget = outside::lm::ThoughtBudget::None;
    c.queue = outside::dispatch::Queue::main();
    KRTAgentController<std::string> agent(std::move(c));
    auto state = state_;
    auto service = environment_.storeMedia;
    auto clientIdentifier = clientIdentifier_;
    // Captures the shared state and copies of the service and identifier rather than `this`, so
    // the controller may be destroyed while the model runs.
    agent.runTranscript(userPrompt, [agent, state, service, clientIdentifier, userPrompt, completion = std::move(completion)](Result<std::string> terms) {
        // Whatever the search gives, the run's metrics are kept first.
        auto finish = [agent, state, completion](Result<Apps> apps) {
            // Set before the completion, so a caller reading the metrics there sees this run's. A
            // search answered from cached terms leaves the earlier metrics in place.
            state->searchTermsAgentMetrics = agent.metrics();
            completion(std::move(apps));
        };
        // Starts as the request itself and is replaced only by a successful run. Empty terms count
        // as success: they are cached, and the search then gives no apps.
        std::string query = userPrompt;
        if (terms) {
            searchTermsCache()[userPrompt] = *terms;
            Velloway::intelligenceLog().debug("Searching Wareyard for: '{}'", {Priv(*terms)});
            query = *terms;
        } else {
            Velloway::intelligenceLog().error("On-device model failed, falling back to raw prompt search: {}",
                                              {Pub(terms.error().localizedDescription())});
        }
        searchCatalog(std::move(query), clientIdentifier, service, std::move(finish));
    });
}
