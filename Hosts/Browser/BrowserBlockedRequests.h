// The requests the content rules refused in the profile's pages, counted in the profile's
// content blocker statistics ("ContentBlockerStatistics.db") for its privacy report: one more
// blocked load of the refused request's site on the page's site, each as its high-level
// domain. A request of the page's own site blocks no third party and is not counted.
//
// The tracker blocking rules are the privacy lists' compiled tracker blocking list, as
// `lumora-privacy-lists content-rules URL_FILTER` keeps it in the content rule list store
// ("$XDG_DATA_HOME/lumora/content-rules"); without one, pages load without it.
//
// Main queue; the store writes on its own queue.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/WebView.h"

class KRTContentBlockerStatisticsStore;

namespace lumora::browser {

class BrowserBlockedRequests {
public:
    static outside::Result<std::shared_ptr<BrowserBlockedRequests>> open(const std::filesystem::path& profile);
    // Waits (a few seconds at most) for the counts still being written, so that none is lost
    // as the browser ends.
    ~BrowserBlockedRequests();

    // Adds the tracker blocking list of the rule list store in `rulesDirectory` to `controller`,
    // waiting at most `deadline` for the store: true when added, false when the store holds
    // none; fails with the reason when the store could not answer.
    static outside::Result<bool> addTrackerBlockingRules(const std::shared_ptr<outside::webengine::UserContentController>& controller,
                                                   const std::filesystem::path& rulesDirectory,
                                                   std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // The rule list store the privacy lists' tool compiles into.
    static std::filesystem::path defaultRulesDirectory();

    // Counts each request the view's content rules refuse from now on; a count that cannot be
    // written is told on stderr.
    void attach(const std::shared_ptr<outside::webengine::WebView>& view);
    // Counts one refused request at `time`; `done` runs on the store's queue once it is written
    // (at once, successfully, for one that is not counted).
    void count(const outside::webengine::BlockedRequest& request, outside::Date time,
               std::function<void(outside::Status)> done = {});

    const std::shared_ptr<KRTContentBlockerStatisticsStore>& store() const { return store_; }

    struct Pending;

private:
    explicit BrowserBlockedRequests(std::shared_ptr<KRTContentBlockerStatisticsStore> store);
    std::shared_ptr<KRTContentBlockerStatisticsStore> store_;
    std::shared_ptr<Pending> pending_;
};

}  // namespace lumora::browser
