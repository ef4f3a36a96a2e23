/*
 * Turns a media task into one GET request and its answer into a result or an error. The
 * constructor fixes the limits in a session that the tasks share; performMediaTask checks the bag,
 * forms the address and sends it, and the completion then checks transport, status, JSON and shape
 * in that order. The service's own error codes tell which step refused, while transport and JSON
 * errors are passed on as they came. A caller gets the bag a task needs by giving the profile from
 * mediaTaskBagProfile() to bagForProfile().
 */
#include "Outside/Desktop/StoreMediaHTTPService.h"

#include <string>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Base/URLComponents.h"

namespace outside::desktop {

namespace {

constexpr std::string_view kStoreMediaErrorDomain = "com.zantic.outside.StoreMedia";
// Both the announced profile and the check in bagForProfile() use this pair, so the two can't
// drift apart.
constexpr std::string_view kMediaTaskProfile = "mediaTasks";
constexpr std::string_view kMediaTaskProfileVersion = "1";

Error storeMediaError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kStoreMediaErrorDomain), code, std::move(description));
}

// The bag of media tasks: this service reads nothing from it.
class StoreMediaHTTPBag final : public StoreMediaBag {
public:
    void stringForKey(std::string key, std::function<void(Result<std::string>)> completion) override {
        completion(storeMediaError(2, "The store's bag has no value for " + key + "."));
    }
};

// The items "10" and "11" give "10,11"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

}  // namespace

StoreMediaHTTPService::StoreMediaHTTPService(URL mediaTaskURL, Limits limits) : mediaTaskURL_(std::move(mediaTaskURL)) {
    URLSessionConfiguration configuration;
    configuration.maximumResponseBytes = limits.maximumResponseBytes;
    // With the default limits, an answer that trickles in a byte every 10 seconds never reaches
    // the 15 seconds of silence but still ends at the 30 second deadline.
    configuration.timeoutIntervalForRequest = limits.silenceTimeout;
    configuration.timeoutIntervalForResource = limits.deadline;
    configuration.maximumRedirects = 4;
    configuration.additionalCertificateAuthorityFile = limits.additionalCertificateAuthorityFile;
    session_ = URLSession::make(std::move(configuration));
}

// The request completion captures only `finish`, not the service, so one that runs late touches no
// destroyed member.
StoreMediaHTTPService::~StoreMediaHTTPService() { session_->invalidateAndCancel(); }

void StoreMediaHTTPService::performCatalogRequest(const URL&, const std::string&, const std::shared_ptr<StoreMediaBag>&,
                                                  std::function<void(std::optional<StoreMediaResult>, std::optional<Error>)> finish) {
    finish(std::nullopt, storeMediaError(1, "The store has no catalog here."));
}

std::optional<StoreMediaBagProfile> StoreMediaHTTPService::mediaTaskBagProfile() {
    return StoreMediaBagProfile{std::string(kMediaTaskProfile), std::string(kMediaTaskProfileVersion)};
}

std::shared_ptr<StoreMediaBag> StoreMediaHTTPService::bagForProfile(const StoreMediaBagProfile& profile) {
    // Both parts must match exactly: "mediaTasks" with version "2" gets no bag.
    if (profile.profile != kMediaTaskProfile || profile.profileVersion != kMediaTaskProfileVersion) return nullptr;
    return std::make_shared<StoreMediaHTTPBag>();
}

std::optional<URL> StoreMediaHTTPService::requestURL(const StoreMediaTask& task) const {
    URLComponents components(mediaTaskURL_);
    // Starts from the query items already in the configured address, so the host's own parameters
    // stay, ahead of the task's.
    auto items = components.queryItems();
    items.push_back({"type", std::to_string(task.type)});
    items.push_back({"client", task.clientIdentifier});
    items.push_back({"version", task.clientVersion});
    items.push_back({"ids", joined(task.itemIdentifiers)});
    items.push_back({"include", joined(task.includedResultKeys)});
    components.setQueryItems(items);
    return components.url();
}

void StoreMediaHTTPService::performMediaTask(StoreMediaTask task,
                                             std::function<void(std::optional<StoreMediaResult>, std::optional<Error>)> finish) {
    // The bag is only tested for presence; no value is read from it. This failure and the next one
    // call `finish` on the caller's thread, before the method returns.
    if (!task.bag) return finish(std::nullopt, storeMediaError(3, "The media task has no bag."));
    auto url = requestURL(task);
    if (!url) return finish(std::nullopt, storeMediaError(4, "The media task's address cannot be formed."));
    URLRequest request(*url);
    request.setValue("application/json", "Accept");
    auto dataTask = session_->dataTask(std::move(request), [finish = std::move(finish)](DataTaskResult result) {
        if (!result) return finish(std::nullopt, result.error());
        const auto& [response, body] = *result;
        // Other success codes are refused too, so a 204 ends here and its empty body never reaches
        // the JSON decoder.
        if (response.statusCode != 200)
            return finish(std::nullopt, storeMediaError(5, "The store answered with status " + std::to_string(response.statusCode) + "."));
        auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        if (!decoded) return finish(std::nullopt, decoded.error());
        // Valid JSON such as [1] stops here, because readers of the result look keys up in a
        // dictionary.
        if (!decoded->isDictionary()) return finish(std::nullopt, storeMediaError(6, "The store's answer is not an object."));
        finish(StoreMediaResult{std::move(*decoded)}, std::nullopt);
    });
    dataTask->resume();
}

}  // namespace outside::desktop
