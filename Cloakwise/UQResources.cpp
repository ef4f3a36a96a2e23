/*
 * Each request takes one path: requestList asks the shared client for a list, runs a converter
 * over the bytes and hands both outcomes on, and callCompletionHandler then usually picks what the
 * caller gets. The requests for "QUERY_PARAM" add a step of their own, putting the converted
 * parameters into this object's cache before completing. Rule lists take a longer path in
 * compileOrReuseRuleList: read the list, look up the rule list compiled earlier, compare the
 * list's state with the one recorded in the defaults, and compile only if they differ. The client
 * is shared by the whole process, while the link-filtering cache and its mutex belong to each
 * instance.
 */
#include "Cloakwise/UQResources.h"

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/Client.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/Logging.h"
#include "Cloakwise/ResourceConversion.h"
#include "Cloakwise/ScopedQueryParameters.h"
#include "Cloakwise/SharedMemory.h"
#include "Outside/Base/Defaults.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/Queue.h"

#include <memory>
#include <vector>

using Backend::RemoteList;
using Cloakwise::Client;
using Cloakwise::MessageError;
using outside::log::Pub;

namespace {

// Under these keys the defaults hold the state text of the list last compiled, one key for each
// rule list. A changed key finds no recorded state, so the next load compiles again even if the
// list is the same.
constexpr std::string_view kTrackerBlockerVersionKey = "com.zantic.Cloakwise.TrackingResourceRequestContentBlockerVersion";
constexpr std::string_view kResourceMonitorVersionKey = "com.zantic.Cloakwise.ResourceMonitorURLsVersion";
// compileOrReuseRuleList reports the first when getHeader finds no header, the second when the
// header's state gives empty text.
constexpr std::int64_t kCorruptedListCode = 1002;
constexpr std::int64_t kInvalidStateCode = 1003;

// Takes the plain number because the class interface passes message errors as std::uint8_t rather
// than as MessageError.
std::string_view errorName(std::uint8_t messageError) {
    return Cloakwise::messageErrorName(static_cast<MessageError>(messageError));
}

// Reads `list` through the shared client and hands the converter's outcome and the client's
// message error to `deliver`, on the main queue.
template <typename T, typename Convert, typename Deliver>
void requestList(RemoteList list, const UQResourceRequestOptions* options, Convert convert, Deliver deliver) {
    // Options are read here, before the asynchronous call, so the caller's object need not outlive
    // this function. A null pointer means no update first.
    Cloakwise::ListRequestOptions requestOptions;
    requestOptions.afterUpdates = options && options->afterUpdates();
    Client::shared().getList(list, requestOptions,
                             [convert = std::move(convert), deliver = std::move(deliver)](MessageError error, Platform::ByteView&& bytes) {
                                 // Conversion runs whatever `error` says, so a message error and a
                                 // conversion failure can arrive together; `deliver` has to choose
                                 // between them. The closure is not mutable, so `convert` and
                                 // `deliver` must be callable as const.
                                 outside::Result<T> converted = convert(bytes);
                                 // The result is split into two optionals, of which exactly one is
                                 // filled.
                                 std::optional<T> result;
                                 std::optional<outside::Error> conversionError;
                                 if (converted) result.emplace(std::move(*converted));
                                 else conversionError = std::move(converted).error();
                                 // With message error 2 and a failed conversion,
                                 // callCompletionHandler reports code 2 with its reason and drops
                                 // the conversion error. With a good conversion the value wins,
                                 // even beside a message error.
                                 deliver(std::move(result), std::move(conversionError), static_cast<std::uint8_t>(error));
                             });
}

// For requests that leave the cache alone. Nothing here captures a UQResources, so the completion
// runs even if the object that made the request is gone.
template <typename T, typename Convert>
void simpleRequest(RemoteList list, const UQResourceRequestOptions* options, Convert convert,
                   UQResources::Completion<T> completion) {
    requestList<T>(list, options, std::move(convert),
                   [completion = std::move(completion)](std::optional<T> result, std::optional<outside::Error> error,
                                                        std::uint8_t messageError) {
                       // This handler is static, which is why no instance has to be captured.
                       UQResources::callCompletionHandler<T>(completion, std::move(result), std::move(error), messageError);
                   });
}

}  // namespace

// The language initialises a local static once, even when several threads get here first together.
// The static pointer keeps the instance alive, so weak references to it can be locked while
// requests are pending.
std::shared_ptr<UQResources> UQResources::sharedInstance() {
    static const std::shared_ptr<UQResources> instance = make();
    return instance;
}

// The constructor is private, so std::make_shared could not reach it. The object must be owned by
// a shared_ptr, or weak_from_this would give an empty pointer and converted parameters would not
// reach the cache.
std::shared_ptr<UQResources> UQResources::make() { return std::shared_ptr<UQResources>(new UQResources()); }

// The message error number becomes the error code unchanged. Requests ask for the failure reason;
// the rule list path does not and gets an error with empty details.
outside::Error UQResources::messageErrorValue(std::uint8_t messageError, bool withFailureReason) {
    outside::Value::Dictionary details;
    if (withFailureReason)
        details.emplace(std::string(outside::ErrorKey::localizedFailureReason), outside::Value(errorName(messageError)));
    return outside::Error(std::string(Cloakwise::kCloakwiseErrorDomain), messageError, std::move(details));
}

// Uses the converter that compileOrReuseRuleList also applies to this list, but hands out its
// output without compiling it.
void UQResources::requestTrackerBlockerContentExtension(const UQResourceRequestOptions* options,
                                                        Completion<outside::Data> completion) {
    simpleRequest<outside::Data>(RemoteList::URL_FILTER, options, Cloakwise::createContentExtensionSource, std::move(completion));
}

void UQResources::requestResourceMonitorRulesData(const UQResourceRequestOptions* options, Completion<outside::Data> completion) {
    simpleRequest<outside::Data>(RemoteList::RESOURCE_MONITOR_URLS, options, Cloakwise::createContentExtensionSource,
                                 std::move(completion));
}

// The map is built before the lock is taken, so the mutex covers just the pointer swap. The old
// map is replaced, not edited: a reader that copied the earlier pointer keeps a complete,
// unchanged map.
void UQResources::storeLinkFilteringData(const UQLinkFilteringData& data) {
    auto map = std::make_shared<const LinkFilteringMap>(data.scopedQueryParameters());
    std::lock_guard lock(cachedLinkFilteringDataMutex);
    cachedLinkFilteringData = std::move(map);
}

// Both the conversion error and the message error are ignored here, so a failed read looks to the
// caller like a list without unconditional parameters.
void UQResources::requestTrackerQueryParameters(const UQResourceRequestOptions* options,
                                                Completion<std::vector<std::string>> completion) {
    // A weak reference keeps a pending request from prolonging this object's life. If the object
    // is gone by then, only the cache update is skipped; the completion still gets its answer.
    std::weak_ptr<UQResources> weak = weak_from_this();
    requestList<UQLinkFilteringData>(
        RemoteList::QUERY_PARAM, options, Cloakwise::createLinkFilteringData,
        [weak, completion = std::move(completion)](std::optional<UQLinkFilteringData> result,
                                                   std::optional<outside::Error>, std::uint8_t) {
            std::vector<std::string> unconditional;
            if (result) {
                // The cache takes the whole map, including the parameters limited to some domains
                // that the loop below leaves out.
                if (auto self = weak.lock()) self->storeLinkFilteringData(*result);
                // Only an empty domain set makes a parameter unconditional. From "p" without
                // domains and "q" limited to one domain, the caller receives just "p".
                for (const auto& [name, conditionals] : result->scopedQueryParameters())
                    if (conditionals.domains.empty()) unconditional.push_back(name);
            }
            completion(std::move(unconditional), std::nullopt);
        });
}

// Reads and converts the same list as requestTrackerQueryParameters, but passes on every parameter
// with its limits, and reports errors.
void UQResources::requestLinkFilteringData(const UQResourceRequestOptions* options, Completion<UQLinkFilteringData> completion) {
    std::weak_ptr<UQResources> weak = weak_from_this();
    requestList<UQLinkFilteringData>(
        RemoteList::QUERY_PARAM, options, Cloakwise::createLinkFilteringData,
        [weak, completion = std::move(completion)](std::optional<UQLinkFilteringData> result,
                                                   std::optional<outside::Error> error, std::uint8_t messageError) {
            // Storing must come before the call below, which moves `result` away. It also means
            // the completion already finds the new parameters in the cache.
            if (result)
                if (auto self = weak.lock()) self->storeLinkFilteringData(*result);
            callCompletionHandler<UQLinkFilteringData>(completion, std::move(result), std::move(error), messageError);
        });
}

// The cache is left untouched on purpose: it stands for "QUERY_PARAM", and storing this other list
// would replace those parameters.
void UQResources::requestAllowedLinkFilteringData(const UQResourceRequestOptions* options,
                                                  Completion<UQLinkFilteringData> completion) {
    simpleRequest<UQLinkFilteringData>(RemoteList::ALLOWED_QUERY_PARAM, options, Cloakwise::createLinkFilteringData,
                                       std::move(completion));
}

// Same list as requestTrackerDomainNamesData, delivered as JSON bytes instead of value objects.
void UQResources::requestTrackerDomainNames(const UQResourceRequestOptions* options, Completion<outside::Data> completion) {
    simpleRequest<outside::Data>(RemoteList::TRACKING_DOMAINS, options, Cloakwise::createTrackerDomainNamesJSONData,
                                 std::move(completion));
}

void UQResources::requestTrackerDomainNamesData(const UQResourceRequestOptions* options,
                                                Completion<std::vector<UQTrackingDomain>> completion) {
    simpleRequest<std::vector<UQTrackingDomain>>(RemoteList::TRACKING_DOMAINS, options,
                                                 Cloakwise::createTrackerDomainNamesData, std::move(completion));
}

void UQResources::requestTrackerNetworkAddresses(const UQResourceRequestOptions* options,
                                                 Completion<std::vector<UQNetworkAddressRange>> completion) {
    auto convert = [](Platform::ByteView bytes) -> outside::Result<std::vector<UQNetworkAddressRange>> {
        // Empty bytes become the "not found" error before the converter sees them. The caller sees
        // that error only when the client reported none itself, since a message error takes
        // precedence.
        if (bytes.empty()) return Cloakwise::listDataNotFoundError();
        return Cloakwise::createTrackerNetworkAddressesList(bytes);
    };
    simpleRequest<std::vector<UQNetworkAddressRange>>(RemoteList::TRACKING_SUBNETS, options, convert, std::move(completion));
}

void UQResources::requestStorageAccessUserAgentStringQuirksData(const UQResourceRequestOptions* options,
                                                                Completion<UQStorageAccessUserAgentStringQuirksData> completion) {
    simpleRequest<UQStorageAccessUserAgentStringQuirksData>(RemoteList::STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS, options,
                                                            Cloakwise::createStorageAccessUserAgentStringQuirksData,
                                                            std::move(completion));
}

void UQResources::requestStorageAccessPromptQuirksData(const UQResourceRequestOptions* options,
                                                       Completion<UQStorageAccessPromptQuirksData> completion) {
    simpleRequest<UQStorageAccessPromptQuirksData>(RemoteList::STORAGE_ACCESS_PROMPT_QUIRKS, options,
                                                   Cloakwise::createStorageAccessPromptQuirksData, std::move(completion));
}

void UQResources::requestRestrictedOpenerDomains(const UQResourceRequestOptions* options,
                                                 Completion<std::vector<UQRestrictedOpenerDomain>> completion) {
    simpleRequest<std::vector<UQRestrictedOpenerDomain>>(RemoteList::RESTRICTED_OPENER_DOMAINS, options,
                                                         Cloakwise::createRestrictedOpenerDomains, std::move(completion));
}

void UQResources::requestFingerprintingScripts(const UQResourceRequestOptions* options,
                                               Completion<std::vector<UQFingerprintingScript>> completion) {
    // Same guard as for the network addresses: empty bytes give an error rather than reach the
    // converter.
    auto convert = [](Platform::ByteView bytes) -> outside::Result<std::vector<UQFingerprintingScript>> {
        if (bytes.empty()) return Cloakwise::listDataNotFoundError();
        return Cloakwise::createFingerprintingScripts(bytes);
    };
    simpleRequest<std::vector<UQFingerprintingScript>>(RemoteList::FINGERPRINTING_SCRIPTS, options, convert,
                                                       std::move(completion));
}

// Gives the text of the list that requestResourceMonitorRulesData delivers as content rule data.
void UQResources::requestResourceMonitorRulesSource(const UQResourceRequestOptions* options, Completion<std::string> completion) {
    _requestSource(static_cast<std::uint8_t>(RemoteList::RESOURCE_MONITOR_URLS), options, std::move(completion));
}

void UQResources::_requestSource(std::uint8_t list, const UQResourceRequestOptions* options, Completion<std::string> completion) {
    // A number outside 1 to 10 goes to the service as it is; the service refuses it.
    simpleRequest<std::string>(static_cast<RemoteList>(list), options, Cloakwise::createSourceString, std::move(completion));
}

// Shares its work with prepareResourceMonitorRulesForStore but drops the flag, so this caller
// cannot tell a new rule list from a reused one.
void UQResources::loadTrackerBlockerRuleListForStore(
    std::shared_ptr<outside::contentrules::ContentRuleListStore> store,
    std::function<void(ContentRuleListPtr, std::optional<outside::Error>)> completion) {
    compileOrReuseRuleList(static_cast<std::uint8_t>(RemoteList::URL_FILTER), UQTrackerBlockerRuleListIdentifier,
                           kTrackerBlockerVersionKey, "tracker block list rules", std::move(store),
                           [completion = std::move(completion)](ContentRuleListPtr list, bool, std::optional<outside::Error> error) {
                               completion(std::move(list), std::move(error));
                           });
}

void UQResources::prepareResourceMonitorRulesForStore(
    std::shared_ptr<outside::contentrules::ContentRuleListStore> store,
    std::function<void(ContentRuleListPtr, bool, std::optional<outside::Error>)> completion) {
    compileOrReuseRuleList(static_cast<std::uint8_t>(RemoteList::RESOURCE_MONITOR_URLS), UQResourceMonitorRuleListIdentifier,
                           kResourceMonitorVersionKey, "resource monitor url rules", std::move(store), std::move(completion));
}

// Runs in three asynchronous steps: read the list, look up the rule list stored under
// `identifier`, compile. Each path through them calls `completion` once, with a rule list or an
// error. Once a previous rule list has been found, later failures fall back to it, so an error
// then reaches the caller only if nothing was compiled before.
void UQResources::compileOrReuseRuleList(std::uint8_t listNumber, std::string_view identifier, std::string_view defaultsKey,
                                         std::string_view wording,
                                         std::shared_ptr<outside::contentrules::ContentRuleListStore> store,
                                         std::function<void(ContentRuleListPtr, bool, std::optional<outside::Error>)> completion) {
    auto list = static_cast<RemoteList>(listNumber);
    // Copied into strings because the nested callbacks run after this function has returned and
    // must own their text.
    std::string id(identifier), key(defaultsKey), what(wording);
    Cloakwise::ListRequestOptions options;
    options.afterUpdates = true;
    // The callbacks capture copies and use no member of this object; messageErrorValue is static.
    // The work therefore finishes even if the object goes away first.
    Client::shared().getList(list, options, [=](MessageError error, Platform::ByteView&& bytes) {
        const auto& api = UQOSLogAPI();
        // The checks from here to the state text end the call before the store is asked, so these
        // failures give a null list even when an earlier one is stored.
        if (error != MessageError::None) {
            api.error("Failed to request {} with error: {}", {Pub(what), Pub(errorName(static_cast<std::uint8_t>(error)))});
            return completion(nullptr, false, messageErrorValue(static_cast<std::uint8_t>(error), false));
        }
        auto header = Cloakwise::getHeader(bytes);
        if (!header) {
            api.error("Failed to request {}: corrupted or missing database", {Pub(what)});
            return completion(nullptr, false, outside::Error(std::string(Cloakwise::kCloakwiseErrorDomain), kCorruptedListCode));
        }
        // The state is raw bytes, and Base64 makes it a string the defaults can hold and compare.
        // Bytes 1, 2, 3 become "AQID"; no bytes give an empty text, which is refused below because
        // it could not identify a version.
        std::string stateText =
            Platform::dataToBase64String(Platform::ByteView(header->state.data(), header->state.size()));
        if (stateText.empty()) {
            api.error("Failed to request {}: invalid database state", {Pub(what)});
            return completion(nullptr, false, outside::Error(std::string(Cloakwise::kCloakwiseErrorDomain), kInvalidStateCode));
        }
        // The answer's bytes live only as long as this completion; a copy stands in for the
        // cached mapping when an update of the list drops that before the compilation below.
        auto answered = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.begin() + bytes.size);
        // The lookup's error is ignored: a null `previous` simply means there is nothing to reuse
        // or fall back to.
        store->lookUpContentRuleList(id, [=](ContentRuleListPtr previous, std::optional<outside::Error>) {
            auto defaults = outside::Defaults::standard();
            // Reuse needs both a stored rule list and an equal recorded state. If the store lost
            // its list, or no defaults are available, the rules are compiled even though the list
            // did not change.
            if (previous && defaults && defaults->stringForKey(key) == stateText) {
                api.info("Adding last cached {}", {Pub(what)});
                return completion(previous, false, std::nullopt);
            }
            // Asked for again because the store answers later, and the client may have let go of
            // the list meanwhile.
            auto held = Client::shared().cachedListData(list);
            const bool dropped = !held || held->length() == 0;
            // The older rules are returned although the states differ. The recorded state is not
            // touched, so the next call sees the difference again and makes another attempt.
            if (dropped && previous) {
                api.error("List updated while retrieving compiled rule list; falling back to previously compiled rules");
                return completion(previous, false, std::nullopt);
            }
            // With nothing compiled to fall back to, the list as it was answered is compiled.
            auto source = Cloakwise::createContentExtensionSource(
                dropped ? Platform::ByteView(answered->data(), answered->size()) : held->view());
            // A conversion that succeeds with empty output counts as a failure too, which keeps an
            // empty source from being compiled. It has no error of its own, so "not found" is
            // reported for it below.
            if (!source || source->empty()) {
                api.error("Failed to parse {}", {Pub(what)});
                if (previous) {
                    api.info("Falling back to previously compiled rules");
                    return completion(previous, false, std::nullopt);
                }
                return completion(nullptr, false,
                                  source ? Cloakwise::listDataNotFoundError() : std::move(source).error());
            }
            std::string text(source->begin(), source->end());
            store->compileContentRuleList(id, std::move(text), [=](ContentRuleListPtr compiled, std::optional<outside::Error> compileError) {
                if (!compiled) {
                    api.error("Failed to compile {} with error: {}",
                              {Pub(what), Pub(compileError ? compileError->localizedDescription() : std::string("unknown"))});
                    // The recorded state still belongs to an earlier compilation here, so falling
                    // back does not mark the new list as done.
                    if (previous) {
                        api.info("Falling back to previously compiled rules");
                        return completion(previous, false, std::nullopt);
                    }
                    return completion(nullptr, false, std::move(compileError));
                }
                // The only place where the flag is true; reused and fallback lists come with
                // false.
                completion(compiled, true, std::nullopt);
                // Written only after a successful compilation, so a failed one is tried again.
                if (auto standard = outside::Defaults::standard()) standard->setObject(outside::Value(stateText), key);
            });
        });
    });
}

// `body` runs with the mutex held, so a slow one delays each reader and writer of the cache. The
// map is const and shared: `body` can copy the pointer and go on reading after the lock is
// released.
void UQResources::_doWithCachedLinkFilteringData(const std::function<void(const std::shared_ptr<const LinkFilteringMap>&)>& body) {
    std::lock_guard lock(cachedLinkFilteringDataMutex);
    body(cachedLinkFilteringData);
}

// Holds the mutex across the synchronous read and the conversion. A second thread waits here, then
// finds the cache filled instead of reading the list again.
void UQResources::_waitForCachedLinkFilteringData() {
    std::lock_guard lock(cachedLinkFilteringDataMutex);
    // An empty map is treated like a missing one, so each call tries again until some parameters
    // are there.
    if (cachedLinkFilteringData && !cachedLinkFilteringData->empty()) return;
    auto memory = Client::shared().getList(RemoteList::QUERY_PARAM);
    // No list, an empty list or a failed conversion leaves the cache as it was; callers get no
    // error and must look at the cache itself.
    if (!memory || memory->length() == 0) return;
    auto data = Cloakwise::createLinkFilteringData(memory->view());
    if (!data) return;
    cachedLinkFilteringData = std::make_shared<const LinkFilteringMap>(data->scopedQueryParameters());
}

// Acts on the shared client, so the handler applies to the requests of every instance.
void UQResources::_installMessageHandlerForTesting(std::function<outside::Value(const outside::Value&)> handler) {
    Client::shared().setMessageHandlerForTesting(std::move(handler));
}

void UQResources::_resetStateForTesting() {
    // The client is reset before the cache. In the other order, a fill between the two steps could
    // bring back parameters read before the reset. Other instances keep their caches.
    Client::shared().resetStateForTesting();
    std::lock_guard lock(cachedLinkFilteringDataMutex);
    cachedLinkFilteringData.reset();
}

// Sets a timeout of zero on the shared client, so it reaches beyond the instance under test.
void UQResources::_makeIPCTimeoutInstantForTesting() { Client::shared().setSynchronousTimeoutForTesting(0.0); }
