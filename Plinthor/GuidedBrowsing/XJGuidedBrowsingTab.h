// The app side of one guided-browsing tab: its state as sent to the service, and the client it
// was opened through (held weakly; none before a successful open). Its own state changes only
// after the service accepted the change.
//
// Thread-safe: the state is guarded by a mutex; completions run on the connection's queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingTabState.h"
#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingNavigationFilter.h"

class XJGuidedBrowsingClient;

class XJGuidedBrowsingTab : public std::enable_shared_from_this<XJGuidedBrowsingTab> {
public:
    using Completion = std::function<void(outside::Status)>;

    // A new tab with a fresh random identifier.
    static std::shared_ptr<XJGuidedBrowsingTab> make(outside::URL resourceURL, bool requiresCameraAndMicrophone,
                                                     std::optional<XJGuidedBrowsingNavigationFilter> navigationFilter, bool canClose);

    std::string uuid() const;
    outside::URL resourceURL() const;
    std::optional<XJGuidedBrowsingNavigationFilter> navigationFilter() const;
    bool canClose() const;
    bool requiresCameraAndMicrophone() const;
    KRTGuidedBrowsingTabState state() const;

    std::shared_ptr<XJGuidedBrowsingClient> associatedClient() const;
    void setAssociatedClient(const std::shared_ptr<XJGuidedBrowsingClient>& client);

    // Each fails with internalError when the tab was never opened through a client: a change
    // that reached nobody is not reported as done.
    void setResourceURL(const outside::URL& url, bool requiringCameraAndMicrophone, Completion completion);
    void setNavigationFilter(const std::optional<XJGuidedBrowsingNavigationFilter>& filter, Completion completion);
    void setCanClose(bool canClose, Completion completion);
    void close(Completion completion);

    explicit XJGuidedBrowsingTab(KRTGuidedBrowsingTabState state) : state_(std::move(state)) {}

private:
    mutable std::mutex mutex_;
    KRTGuidedBrowsingTabState state_;
    std::weak_ptr<XJGuidedBrowsingClient> associatedClient_;
};
