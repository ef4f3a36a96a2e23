// The extension's website access requests that wait for the user.
#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

namespace {

// Handlers run after the list is updated, so a handler that adds or dispatches requests sees
// the list as it now is.
void callPendingWebsiteRequestHandlers(std::vector<KRTWebExtensionPendingWebsiteRequest>& dispatched) {
    for (auto& request : dispatched)
        if (request.completionHandler) request.completionHandler();
}

}  // namespace

// An absent list means that nothing waits. It is made on the first add, and the dispatch methods
// reset it to absent once no request is left.
void KRTWebExtensionData::addPendingWebsiteRequest(KRTWebExtensionPendingWebsiteRequest request) {
    if (!pendingWebsiteRequests_) pendingWebsiteRequests_.emplace();
    pendingWebsiteRequests_->push_back(std::move(request));
}

// The set merges URLs that several requests share, so each appears once.
std::set<std::string> KRTWebExtensionData::urlsPendingApproval() const {
    std::set<std::string> out;
    if (pendingWebsiteRequests_)
        for (const auto& request : *pendingWebsiteRequests_) out.insert(request.urls.begin(), request.urls.end());
    return out;
}

std::set<std::string> KRTWebExtensionData::apiNamesPendingApproval() const {
    std::set<std::string> out;
    if (pendingWebsiteRequests_)
        for (const auto& request : *pendingWebsiteRequests_)
            if (request.apiName) out.insert(*request.apiName);
    return out;
}

// Takes only the leading run of requests that have expired or name no URLs. The first one that has
// URLs and time left ends the run, and everything behind it stays, even if expired. With 5 seconds
// overdue, 10 seconds left and 1 second overdue, only the first is dispatched.
void KRTWebExtensionData::dispatchExpiredPendingWebsiteRequests() {
    if (!pendingWebsiteRequests_) return;
    const auto now = outside::dispatch::wallNow();
    std::vector<KRTWebExtensionPendingWebsiteRequest> dispatched, waiting;
    bool walking = true;
    for (auto& request : *pendingWebsiteRequests_) {
        if (walking && !request.urls.empty() && request.expirationDate.secondsSince(now) > 0) walking = false;
        (walking ? dispatched : waiting).push_back(std::move(request));
    }
    if (waiting.empty())
        pendingWebsiteRequests_.reset();
    else
        *pendingWebsiteRequests_ = std::move(waiting);
    callPendingWebsiteRequestHandlers(dispatched);
    _validateToolbarItemInAllWindows();
}

void KRTWebExtensionData::dispatchAllPendingWebsiteRequests() {
    auto dispatched = std::move(pendingWebsiteRequests_).value_or(std::vector<KRTWebExtensionPendingWebsiteRequest>{});
    // Moving from an optional leaves it engaged, so the list must be reset by hand to read as
    // absent.
    pendingWebsiteRequests_.reset();
    callPendingWebsiteRequestHandlers(dispatched);
    _validateToolbarItemInAllWindows();
}

// Patterns short of all hosts leave the list untouched.
void KRTWebExtensionData::dispatchPendingWebsiteRequestsMatchingOriginPatterns(const KRTWebExtensionMatchPatternSet& patterns) {
    if (KRTWebExtensionMatchPattern::patternSetContainsAllHostsPattern(patterns)) dispatchAllPendingWebsiteRequests();
}

void KRTWebExtensionData::dispatchPendingWebsiteRequestsForURLs(const std::set<std::string>& answeredURLs) {
    auto covered = [&answeredURLs](const KRTWebExtensionPendingWebsiteRequest& request) {
        // std::includes needs both ranges sorted. With a and b answered, a request for a is
        // covered and one for a and c keeps waiting; a request without URLs is covered by whatever
        // was answered.
        return std::includes(answeredURLs.begin(), answeredURLs.end(), request.urls.begin(), request.urls.end());
    };
    // When no request is covered, the toolbar items are not validated either.
    if (!pendingWebsiteRequests_ || std::none_of(pendingWebsiteRequests_->begin(), pendingWebsiteRequests_->end(), covered)) return;
    std::vector<KRTWebExtensionPendingWebsiteRequest> dispatched, waiting;
    for (auto& request : *pendingWebsiteRequests_) (covered(request) ? dispatched : waiting).push_back(std::move(request));
    if (waiting.empty())
        pendingWebsiteRequests_.reset();
    else
        *pendingWebsiteRequests_ = std::move(waiting);
    callPendingWebsiteRequestHandlers(dispatched);
    _validateToolbarItemInAllWindows();
}
