// The web privacy library as its hosts see it: ask for one privacy list at a time and get it
// converted (content rule list JSON, value objects, text) or an error; turn the tracker
// blocking and resource monitor lists into compiled content rule lists of a host's rule list
// store, compiling only when the list changed; and keep the process's one cache of
// link-filtering parameters for link-tracking removal.
//
// Errors are in "CloakwiseErrorDomain": 1 DecodingFailure, 2 DownloadFailed, 3 UpdateFailed
// (the failure reason names them; "Invalid" for another number), 1001 "List data not found",
// 1002 a list too short to hold a header and rules, 1003 a list without state text. Errors of
// the rule list store pass through as they come.
//
// Thread-safe. Request completions run on the main queue; the rule list operations complete on
// the main queue when they fail early and where the store calls back otherwise. Pending
// requests hold this object weakly. The link-filtering cache is read and written under its
// mutex; a callback of _doWithCachedLinkFilteringData must not call back into the cache.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Cloakwise/ScopedQueryParameters.h"
#include "Cloakwise/UQFingerprintingScript.h"
#include "Cloakwise/UQLinkFilteringData.h"
#include "Cloakwise/UQNetworkAddressRange.h"
#include "Cloakwise/UQRestrictedOpenerDomain.h"
#include "Cloakwise/UQStorageAccessPromptQuirksData.h"
#include "Cloakwise/UQStorageAccessUserAgentStringQuirksData.h"
#include "Cloakwise/UQTrackingDomain.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

namespace outside::contentrules {
class ContentRuleList;
class ContentRuleListStore;
}  // namespace outside::contentrules

inline constexpr std::string_view UQResourceDataChangedNotificationName = "UQResourceDataChangedNotificationName";
inline constexpr std::string_view UQNotificationUserInfoResourceTypeKey = "ResourceType";
inline constexpr std::string_view UQTrackerBlockerRuleListIdentifier = "com.zantic.Cloakwise.TrackingResourceRequestContentBlocker";
inline constexpr std::string_view UQResourceMonitorRuleListIdentifier = "com.zantic.Cloakwise.ResourceMonitorURLsRuleList";

class UQResourceRequestOptions {
public:
    // Update the list from the list server before reading it.
    bool afterUpdates() const { return afterUpdates_; }
    void setAfterUpdates(bool value) { afterUpdates_ = value; }

private:
    bool afterUpdates_ = false;
};

class UQResources : public std::enable_shared_from_this<UQResources> {
public:
    // Exactly one of the two is present.
    template <typename T>
    using Completion = std::function<void(std::optional<T>, std::optional<outside::Error>)>;
    using ContentRuleListPtr = std::shared_ptr<const outside::contentrules::ContentRuleList>;
    // Query parameter name -> the domains and paths its removal is limited to.
    using LinkFilteringMap = Cloakwise::ScopedQueryParameters;

    static std::shared_ptr<UQResources> sharedInstance();
    // Another instance with a cache of its own.
    static std::shared_ptr<UQResources> make();

    void requestTrackerBlockerContentExtension(const UQResourceRequestOptions* options, Completion<outside::Data> completion);
    void requestResourceMonitorRulesData(const UQResourceRequestOptions* options, Completion<outside::Data> completion);
    // The parameters that apply on every site; never an error (an empty list instead).
    void requestTrackerQueryParameters(const UQResourceRequestOptions* options,
                                       Completion<std::vector<std::string>> completion);
    void requestLinkFilteringData(const UQResourceRequestOptions* options, Completion<UQLinkFilteringData> completion);
    void requestAllowedLinkFilteringData(const UQResourceRequestOptions* options, Completion<UQLinkFilteringData> completion);
    void requestTrackerDomainNames(const UQResourceRequestOptions* options, Completion<outside::Data> completion);
    void requestTrackerDomainNamesData(const UQResourceRequestOptions* options,
                                       Completion<std::vector<UQTrackingDomain>> completion);
    void requestTrackerNetworkAddresses(const UQResourceRequestOptions* options,
                                        Completion<std::vector<UQNetworkAddressRange>> completion);
    void requestStorageAccessUserAgentStringQuirksData(const UQResourceRequestOptions* options,
                                                       Completion<UQStorageAccessUserAgentStringQuirksData> completion);
    void requestStorageAccessPromptQuirksData(const UQResourceRequestOptions* options,
                                              Completion<UQStorageAccessPromptQuirksData> completion);
    void requestRestrictedOpenerDomains(const UQResourceRequestOptions* options,
                                        Completion<std::vector<UQRestrictedOpenerDomain>> completion);
    void requestFingerprintingScripts(const UQResourceRequestOptions* options,
                                      Completion<std::vector<UQFingerprintingScript>> completion);
    void requestResourceMonitorRulesSource(const UQResourceRequestOptions* options, Completion<std::string> completion);
    // The list by number (1 to 10) as its source text.
    void _requestSource(std::uint8_t list, const UQResourceRequestOptions* options, Completion<std::string> completion);

    // The tracker blocking rule list of `store`, compiled from the current "URL_FILTER" list
    // when it changed, else the one compiled before. When the list changed while it was read
    // and nothing was compiled before, the list as it was answered is compiled.
    void loadTrackerBlockerRuleListForStore(std::shared_ptr<outside::contentrules::ContentRuleListStore> store,
                                            std::function<void(ContentRuleListPtr, std::optional<outside::Error>)> completion);
    // The same for "RESOURCE_MONITOR_URLS"; the flag is true when this call compiled and
    // stored a new rule list.
    void prepareResourceMonitorRulesForStore(
        std::shared_ptr<outside::contentrules::ContentRuleListStore> store,
        std::function<void(ContentRuleListPtr, bool, std::optional<outside::Error>)> completion);

    // Calls `body` with the cached parameters (null until a "QUERY_PARAM" conversion succeeded),
    // under the cache's mutex.
    void _doWithCachedLinkFilteringData(const std::function<void(const std::shared_ptr<const LinkFilteringMap>&)>& body);
    // Fills the cache from the client's synchronous getList when it is absent or empty.
    void _waitForCachedLinkFilteringData();

    static void _installMessageHandlerForTesting(std::function<outside::Value(const outside::Value&)> handler);
    void _resetStateForTesting();
    static void _makeIPCTimeoutInstantForTesting();

    // Decides what a request completion receives.
    template <typename T>
    static void callCompletionHandler(const Completion<T>& completion, std::optional<T> result,
                                      std::optional<outside::Error> conversionError, std::uint8_t messageError) {
        if (result) return completion(std::move(result), std::nullopt);
        if (messageError != 0) return completion(std::nullopt, messageErrorValue(messageError, true));
        completion(std::nullopt, std::move(conversionError));
    }
    // The error for a client message error number, with or without its failure reason.
    static outside::Error messageErrorValue(std::uint8_t messageError, bool withFailureReason);

private:
    UQResources() = default;
    void storeLinkFilteringData(const UQLinkFilteringData& data);
    void compileOrReuseRuleList(std::uint8_t list, std::string_view identifier, std::string_view defaultsKey,
                                std::string_view wording, std::shared_ptr<outside::contentrules::ContentRuleListStore> store,
                                std::function<void(ContentRuleListPtr, bool, std::optional<outside::Error>)> completion);

    // The scoped parameters of the last "QUERY_PARAM" list converted; null until one was.
    std::shared_ptr<const LinkFilteringMap> cachedLinkFilteringData;
    // Guards cachedLinkFilteringData.
    std::mutex cachedLinkFilteringDataMutex;
};
