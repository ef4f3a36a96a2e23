/*
 * Counts the requests that content rules refuse, by blocked site and page site, in the profile's
 * statistics store. Requests come in through count() or through the handler attach() sets on a
 * view, and both go to countIn(), which tracks unfinished writes in the shared Pending so that the
 * destructor can wait for them. addTrackerBlockingRules() stands apart: it turns the rule list
 * store's asynchronous lookup into a blocking call.
 */
#include "Hosts/Browser/BrowserBlockedRequests.h"

#include <condition_variable>
#include <iostream>
#include <mutex>

#include "Cloakwise/UQResources.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"
#include "Hosts/Browser/BrowserPrivacyReport.h"

using namespace outside;

namespace lumora::browser {

namespace {

// The site a URL belongs to: its high-level domain, or its host where it has none (an address,
// a bare name); nothing for a URL without a host.
std::optional<std::string> siteOf(const std::string& text) {
    auto url = URL::parse(text);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    if (auto domain = highLevelDomain(*url->host())) return domain;
    return *url->host();
}

constexpr const char* kBlockedRequestsErrorDomain = "com.zantic.Lumora.BrowserBlockedRequests";

}  // namespace

// The number of writes handed to the store and not yet finished. It is shared by the object, the
// view handlers and the write callbacks, so it outlives whichever of them goes first.
struct BrowserBlockedRequests::Pending {
    std::mutex mutex;
    std::condition_variable drained;
    std::size_t writes = 0;
};

namespace {

void countIn(KRTContentBlockerStatisticsStore& store, const std::shared_ptr<BrowserBlockedRequests::Pending>& pending,
             const webengine::BlockedRequest& request, Date time, std::function<void(Status)> done) {
    auto thirdParty = siteOf(request.url);
    auto firstParty = siteOf(request.mainDocumentURL);
    if (!thirdParty || !firstParty || *thirdParty == *firstParty) {
        if (done) done(Status::success());
        return;
    }
    {
        // Raised before the write is handed over, since the callback that lowers it may run on
        // another thread straight away.
        std::lock_guard lock(pending->mutex);
        ++pending->writes;
    }
    store.recordBlockedLoad(std::move(*thirdParty), std::move(*firstParty), time, [pending, done = std::move(done)](Status status) {
        // done runs outside the lock and before the count drops, so the destructor's wait covers
        // the caller's callback as well as the write.
        if (done) done(status);
        std::lock_guard lock(pending->mutex);
        if (--pending->writes == 0) pending->drained.notify_all();
    });
}

}  // namespace

BrowserBlockedRequests::BrowserBlockedRequests(std::shared_ptr<KRTContentBlockerStatisticsStore> store)
    : store_(std::move(store)), pending_(std::make_shared<Pending>()) {}

// After five seconds it gives up; a write finishing later still has its Pending, which its
// callback holds.
BrowserBlockedRequests::~BrowserBlockedRequests() {
    std::unique_lock lock(pending_->mutex);
    pending_->drained.wait_for(lock, std::chrono::seconds(5), [&] { return pending_->writes == 0; });
}

Result<std::shared_ptr<BrowserBlockedRequests>> BrowserBlockedRequests::open(const std::filesystem::path& profile) {
    auto store = KRTContentBlockerStatisticsStore::openAtURL(contentBlockerStatisticsPath(profile));
    if (!store) return store.error();
    return std::shared_ptr<BrowserBlockedRequests>(new BrowserBlockedRequests(std::move(*store)));
}

std::filesystem::path BrowserBlockedRequests::defaultRulesDirectory() { return xdg::dataHome() / "lumora" / "content-rules"; }

Result<bool> BrowserBlockedRequests::addTrackerBlockingRules(const std::shared_ptr<webengine::UserContentController>& controller,
                                                       const std::filesystem::path& rulesDirectory, std::chrono::milliseconds deadline) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::shared_ptr<const contentrules::ContentRuleList> list;
        std::optional<Error> error;
    };
    // Shared with the callback, so a reply that comes after the deadline still has somewhere to
    // write.
    auto answer = std::make_shared<Answer>();
    auto store = contentrules::ContentRuleListStore::make(rulesDirectory);
    store->lookUpContentRuleList(std::string(UQTrackerBlockerRuleListIdentifier), [answer](auto list, std::optional<Error> error) {
        std::lock_guard lock(answer->mutex);
        answer->done = true;
        answer->list = std::move(list);
        answer->error = std::move(error);
        answer->changed.notify_all();
    });
    // This blocks the calling thread, so the reply has to come from another thread or before the
    // wait starts.
    std::unique_lock lock(answer->mutex);
    if (!answer->changed.wait_for(lock, deadline, [&] { return answer->done; }))
        return Error::withDescription(kBlockedRequestsErrorDomain, 1, "The content rule list store did not answer in time");
    if (answer->list) {
        controller->addContentRuleList(answer->list);
        return true;
    }
    const auto nothingStored = static_cast<std::int64_t>(contentrules::ContentRuleListStoreError::LookUpFailed);
    // No list and no error, or the store's LookUpFailed, means nothing is stored and gives false;
    // other errors go back to the caller.
    if (!answer->error || answer->error->is(contentrules::kContentRuleListStoreErrorDomain, nothingStored)) return false;
    return *answer->error;
}

void BrowserBlockedRequests::attach(const std::shared_ptr<webengine::WebView>& view) {
    // Captures the store and Pending rather than this object, so the handler keeps working if the
    // view outlives it.
    view->setBlockedRequestHandler([store = store_, pending = pending_](const webengine::BlockedRequest& request) {
        countIn(*store, pending, request, dispatch::wallNow(), [](Status status) {
            if (!status) std::cerr << "lumora-browser: a blocked request was not counted: " << status.error().localizedDescription() << "\n";
        });
    });
}

void BrowserBlockedRequests::count(const webengine::BlockedRequest& request, Date time, std::function<void(Status)> done) {
    countIn(*store_, pending_, request, time, std::move(done));
}

}  // namespace lumora::browser
