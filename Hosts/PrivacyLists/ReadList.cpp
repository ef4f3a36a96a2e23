// lumora-privacy-lists read [--update] [--json] <LIST> and source [--update] <LIST>: each list
// is asked for through UQResources, which has the list client fetch it from the service and
// converts it into the values the browser works with.
#include "Hosts/PrivacyLists/ReadList.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Cloakwise/UQResources.h"
#include "Outside/Dispatch/Queue.h"

namespace privacy_lists {

namespace {

// Builds an owned string, so that c_str() gives the null-terminated text a %s needs.
std::string listName(Backend::RemoteList list) { return std::string(Backend::remoteListName(list)); }

// The completion of one request: prints the value with `print` and ends the main queue, with
// status 1 and the error's text when the list had nothing to give.
template <typename T, typename Print>
UQResources::Completion<T> printing(Backend::RemoteList list, Print print) {
    // Copies the list and the printer into the lambda, because printing() has returned by the time
    // the answer arrives.
    return [list, print](std::optional<T> value, std::optional<outside::Error> error) {
        // Only an absent value counts as failure. An empty one, such as a vector with no entries,
        // goes to the printer and ends with status 0.
        if (!value) {
            std::fprintf(stderr, "%s: %s\n", listName(list).c_str(), error ? error->localizedDescription().c_str() : "no data");
            return outside::dispatch::stopMain(1);
        }
        print(*value);
        std::fflush(stdout);
        outside::dispatch::stopMain(0);
    };
}

void printText(const std::string& text) { std::printf("%s\n", text.c_str()); }

// The precision bounds the read to the size of the data, which need not end in a null byte. It has
// to be an int, hence the cast.
void printJSON(const outside::Data& json) { std::printf("%.*s\n", static_cast<int>(json.size()), reinterpret_cast<const char*>(json.data())); }

template <typename T>
void printEach(const std::vector<T>& entries) {
    for (const auto& entry : entries) printText(entry.description());
}

// Three tab-separated columns, so a line reads like "tracker.example", "Example Owner", "can
// block".
void printTrackingDomains(const std::vector<UQTrackingDomain>& domains) {
    for (const auto& domain : domains)
        std::printf("%s\t%s\t%s\n", domain.host().c_str(), domain.owner().c_str(), domain.canBlock() ? "can block" : "not blocked");
}

}  // namespace

// Starts the request that fits the list, then runs the main queue until a completion made by
// printing() stops it. That completion's status becomes the result.
int readList(Backend::RemoteList list, bool afterUpdates, bool json) {
    using enum Backend::RemoteList;
    // Passed by address to the requests. It outlives their completions, because this function
    // stays in runMain until one of them stops the queue.
    UQResourceRequestOptions options;
    options.setAfterUpdates(afterUpdates);
    auto resources = UQResources::sharedInstance();
    switch (list) {
    case URL_FILTER: resources->requestTrackerBlockerContentExtension(&options, printing<outside::Data>(list, printJSON)); break;
    case RESOURCE_MONITOR_URLS: resources->requestResourceMonitorRulesData(&options, printing<outside::Data>(list, printJSON)); break;
    // Two requests run in a row here. When the first succeeds it leaves the queue running, and the
    // completion of the second one stops it.
    case QUERY_PARAM:
        // The rules, then the parameters removed on every site.
        resources->requestLinkFilteringData(&options, [resources, list](std::optional<UQLinkFilteringData> data, std::optional<outside::Error> error) {
            // Builds a completion with an empty printer and calls it at once with no value, which
            // reuses the common error message and ends the queue with status 1.
            if (!data) return printing<UQLinkFilteringData>(list, [](const auto&) {})(std::nullopt, std::move(error));
            printEach(data->rules());
            // Goes without options, so --update applies to the first request only.
            resources->requestTrackerQueryParameters(nullptr, printing<std::vector<std::string>>(list, [](const auto& everySite) {
                // Each name brings its own leading space: "a" and "b" print as "every site: a b",
                // and no names at all as "every site:".
                std::string names;
                for (const auto& name : everySite) names += " " + name;
                std::printf("every site:%s\n", names.c_str());
            }));
        });
        break;
    case ALLOWED_QUERY_PARAM:
        resources->requestAllowedLinkFilteringData(&options, printing<UQLinkFilteringData>(list, [](const auto& data) { printEach(data.rules()); }));
        break;
    case TRACKING_DOMAINS:
        // The one case that looks at `json`; the other lists print the same with or without it.
        if (json) resources->requestTrackerDomainNames(&options, printing<outside::Data>(list, printJSON));
        else resources->requestTrackerDomainNamesData(&options, printing<std::vector<UQTrackingDomain>>(list, printTrackingDomains));
        break;
    case TRACKING_SUBNETS:
        resources->requestTrackerNetworkAddresses(&options, printing<std::vector<UQNetworkAddressRange>>(list, printEach<UQNetworkAddressRange>));
        break;
    case STORAGE_ACCESS_USER_AGENT_STRING_QUIRKS:
        resources->requestStorageAccessUserAgentStringQuirksData(
            &options, printing<UQStorageAccessUserAgentStringQuirksData>(list, [](const auto& data) { printEach(data.quirks()); }));
        break;
    case STORAGE_ACCESS_PROMPT_QUIRKS:
        resources->requestStorageAccessPromptQuirksData(
            &options, printing<UQStorageAccessPromptQuirksData>(list, [](const auto& data) { printEach(data.quirks()); }));
        break;
    case RESTRICTED_OPENER_DOMAINS:
        resources->requestRestrictedOpenerDomains(&options, printing<std::vector<UQRestrictedOpenerDomain>>(list, printEach<UQRestrictedOpenerDomain>));
        break;
    case FINGERPRINTING_SCRIPTS:
        resources->requestFingerprintingScripts(&options, printing<std::vector<UQFingerprintingScript>>(list, printEach<UQFingerprintingScript>));
        break;
    // Nothing was requested for such a list, so this must return before runMain, which would
    // otherwise wait for a stopMain that no completion calls.
    default: return 2;
    }
    return outside::dispatch::runMain(true);
}

int printListSource(Backend::RemoteList list, bool afterUpdates) {
    UQResourceRequestOptions options;
    options.setAfterUpdates(afterUpdates);
    auto completion = printing<std::string>(list, printText);
    // The resource monitor list has a request of its own, while the others are asked for by their
    // number. Both ways end in the same completion, so output and status are alike.
    if (list == Backend::RemoteList::RESOURCE_MONITOR_URLS) UQResources::sharedInstance()->requestResourceMonitorRulesSource(&options, completion);
    else UQResources::sharedInstance()->_requestSource(static_cast<std::uint8_t>(list), &options, completion);
    return outside::dispatch::runMain(true);
}

}  // namespace privacy_lists
