/*
 * Samples a web view's loading flag with timers on the main queue, so that a caller can go on
 * after a load or a navigation. Both waits hop to the main queue, build a shared state object
 * there and take its start time, so the limit counts from that hop and not from the call. The
 * object lives through the closures of its pending steps and holds the view weakly. The navigation
 * wait repeats a page-load wait, a domain test and a short pause until one of them settles the
 * answer.
 */
#include "Panemoor/PageInteraction/WebViewPageLoadWaits.h"

#include <algorithm>
#include <memory>

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"

using namespace std::chrono_literals;
using outside::dispatch::Duration;
using outside::dispatch::TimePoint;
using outside::webengine::WebView;

namespace {

constexpr Duration kSettlingPause = 250ms;
constexpr Duration kInnerCheckInterval = 50ms;
// An attempt begun just before the limit can run about 5.1 s past it: 5 s here and the 100 ms
// pause.
constexpr Duration kInnerMaxDelay = 5s;
constexpr Duration kAttemptPause = 100ms;

void sleepThen(Duration d, std::function<void()> work) { outside::dispatch::Queue::main()->after(d, std::move(work)); }

// Must be owned by a shared_ptr before test() runs, as each timer closure takes its own strong
// reference.
struct PageLoadWait : std::enable_shared_from_this<PageLoadWait> {
    std::weak_ptr<WebView> view;
    Duration checkInterval{};
    Duration maxDelay{};
    TimePoint start;
    bool initiallyLoading = false;
    std::function<void()> completion;

    void test() {
        auto v = view.lock();
        Duration elapsed = outside::dispatch::now() - start;
        // A view that is gone counts as not loading, so the wait ends early. Time is looked at
        // when a timer fires, so the wait can overrun by about one check interval.
        if (v && v->isLoading() && elapsed < maxDelay) return sleepThen(checkInterval, [self = shared_from_this()] { self->test(); });
        if (initiallyLoading) {
            // With a limit of 5 s and a load that ends at 4.9 s, the pause is 100 ms instead of
            // 250 ms. Past the limit the difference is zero or negative and the completion runs at
            // once.
            Duration pause = std::min(maxDelay - elapsed, kSettlingPause);
            if (pause > Duration::zero()) return sleepThen(pause, [self = shared_from_this()] { self->completion(); });
        }
        completion();
    }
};

struct NavigationWait : std::enable_shared_from_this<NavigationWait> {
    std::weak_ptr<WebView> view;
    std::optional<std::set<std::string>> allowedDomains;
    Duration maxDelay{};
    TimePoint start;
    std::function<void(bool)> completion;
    KRTTaskCancellationPtr cancellation;

    void attempt() {
        auto v = view.lock();
        if (!v) return completion(false);
        // With a limit of zero the first attempt already lands here, and the domain alone decides.
        if (outside::dispatch::now() - start >= maxDelay) return limitReached(*v);
        waitForPageLoad(*v, kInnerCheckInterval, kInnerMaxDelay, [self = shared_from_this()] {
            auto v = self->view.lock();
            if (!v) return self->completion(false);
            // The inner wait also ends at its own limit with the load still running, hence the
            // second look at the flag.
            if (isOnAllowedDomain(*v, self->allowedDomains) && !v->isLoading()) return self->completion(true);
            sleepUnlessCancelled(self->cancellation, kAttemptPause, [self](bool elapsed) {
                if (!elapsed) return self->completion(false);
                self->attempt();
            });
        });
    }

    void limitReached(const WebView& v) {
        if (!isOnAllowedDomain(v, allowedDomains)) return completion(false);
        auto url = lumora_committedURL(v);
        std::string host = url && url->host() ? *url->host() : "<nil>";
        KRTLog::intelligence().debug("waitForNavigationToAllowedDomain timed out but on allowed domain — proceeding (host: {}, isLoading: {})",
                                          {outside::log::Priv(host), outside::log::Pub(static_cast<std::int64_t>(v.isLoading() ? 1 : 0))});
        completion(true);
    }
};

}  // namespace

void waitForPageLoad(WebView& webView, Duration checkInterval, Duration maxDelay, std::function<void()> completion) {
    // The reference becomes a weak pointer before the hop, so a view destroyed in between is
    // noticed.
    outside::dispatch::Queue::main()->async([view = webView.weak_from_this(), checkInterval, maxDelay, completion = std::move(completion)]() mutable {
        auto wait = std::make_shared<PageLoadWait>();
        wait->view = view;
        wait->checkInterval = checkInterval;
        wait->maxDelay = maxDelay;
        wait->start = outside::dispatch::now();
        auto v = view.lock();
        wait->initiallyLoading = v && v->isLoading();
        wait->completion = std::move(completion);
        wait->test();
    });
}

bool isOnAllowedDomain(const WebView& webView, const std::optional<std::set<std::string>>& allowedDomains) {
    // No set allows every domain, but an empty set matches none.
    if (!allowedDomains) return true;
    if (KRTFeatureAvailability::shouldSkipAutomaticPasswordChangeAllowedDomainCheck()) return true;
    auto url = lumora_committedURL(webView);
    if (!url || !url->host() || url->host()->empty()) return false;
    auto domain = lumora_highLevelDomainFromHost(*url->host());
    if (!domain || domain->empty()) return false;
    // Entries must be high-level domains in the form the helper returns, since the comparison is
    // by exact string.
    return allowedDomains->count(*domain) > 0;
}

void waitForNavigationToAllowedDomain(WebView& webView, std::optional<std::set<std::string>> allowedDomains, Duration maxDelay,
                                      std::function<void(bool)> completion, KRTTaskCancellationPtr cancellation) {
    outside::dispatch::Queue::main()->async([view = webView.weak_from_this(), allowedDomains = std::move(allowedDomains), maxDelay,
                                             completion = std::move(completion), cancellation = std::move(cancellation)]() mutable {
            auto wait = std::make_shared<NavigationWait>();
            wait->view = view;
            wait->allowedDomains = std::move(allowedDomains);
            wait->maxDelay = maxDelay;
            wait->start = outside::dispatch::now();
            wait->completion = std::move(completion);
            wait->cancellation = std::move(cancellation);
            wait->attempt();
        });
}
