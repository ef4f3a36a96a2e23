// The website icons of the password manager's accounts. The controller does not fetch or
// decode icons itself: it builds touch icon requests (a monogram when the site has no icon,
// HTTPS only, at most 128 by 128 points, high priority) and hands them to a site metadata
// manager, with the password manager's touch icon cache registered as its provider. What it
// decides is when a request may reach the network, whether it goes through the privacy proxy,
// and what it keeps: the icons it got, by domain, and the monograms of misses, in memory.
//
// Which sites may be fetched: a privacy proxy availability manager of the controller's own
// tells, once its first state is read, whether the password manager's website data may go
// through the privacy proxy. If so, every fetch goes through it (options 15) and the history
// is never read. If not, the browser's history is read once (off the main queue) for the
// registrable domains visited from this device in the last 30 days: those are fetched from
// the network (options 7, also every site in demo mode), the others only from what is cached
// (options 5). Until the history is known a fetch asks the cache at once and asks again once
// the history has loaded, so it may answer twice.
//
// Before every fetch it asks the block it was made with whether icons may be fetched now (the
// block is asked at each fetch, so a changed setting counts at once); when the block says no,
// nothing is requested and the handler is never called. A domain that is an IP address never
// reaches the network or the proxy. The handler runs on the main queue, only with a real icon
// (a generated monogram is not one), once per response that carries one, and never after its
// request was cancelled. A proxy miss answered with the touch icon cache's plain background is
// asked again through the history; another miss for a host below its registrable domain is
// asked again for the registrable domain, and an icon found so is kept under both domains. A
// miss that is not asked again keeps the generated monogram under the request's name and
// domain, where monogramForTitle finds it.
//
// Made with initWithAllowNetworkFetchingBlock, which answers nothing when a part it needs is
// missing (the block, the site metadata manager, the touch icon cache), after logging which.
//
// Thread-safe: fetches and cancellations may come from any thread. Every decision about a
// request, and its registration, runs on the serial icon fetching queue
// ("com.zantic.Keystile.passwordManagerIconFetching").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/UUID.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/LumoraBrowserClasses.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

class _HZPasswordManagerIconController : public std::enable_shared_from_this<_HZPasswordManagerIconController>, public HistoryDelegate {
public:
    using AllowNetworkFetchingBlock = std::function<bool()>;
    using ResponseHandler = std::function<void(const outside::imaging::ImagePtr& icon)>;

    // Makes its own site metadata manager and registers the browser's password manager touch
    // icon cache with it (both found by name: KRTSiteMetadataManager in libPanemoor,
    // PasswordManagerTouchIconCache in libLumora).
    static std::shared_ptr<_HZPasswordManagerIconController> initWithAllowNetworkFetchingBlock(AllowNetworkFetchingBlock allowNetworkFetching);
    ~_HZPasswordManagerIconController() override;
    _HZPasswordManagerIconController(const _HZPasswordManagerIconController&) = delete;
    _HZPasswordManagerIconController& operator=(const _HZPasswordManagerIconController&) = delete;

    // The domain stands in for an empty or absent name. `iconSize` is the smallest icon wanted.
    // A request that is not kept and cannot be cancelled.
    void fetchIconWithOneTimeRequestWithName(const std::optional<std::string>& name, const std::string& domain,
                                             outside::imaging::Size iconSize, ResponseHandler responseHandler);
    // A request kept under `requestID` until cancelled; a new one under the same identifier
    // cancels the one before.
    void fetchIconWithOngoingRequestWithName(const std::optional<std::string>& name, const std::string& domain,
                                             outside::imaging::Size iconSize, const outside::UUID& requestID,
                                             ResponseHandler responseHandler);
    // An identifier without a request is logged and changes nothing.
    void cancelRequest(const outside::UUID& requestID);

    // The icon kept for `domain`, or none; never fetches.
    outside::imaging::ImagePtr cachedIconForHighLevelDomain(const std::string& domain) const;
    // The monogram of a title on the default background: the one kept for the title and
    // domain, else one drawn now (light weight, rounded, 56 points, articles kept) and kept.
    outside::imaging::ImagePtr monogramForTitle(const std::string& title, const std::string& highLevelDomain);
    // Forgets the icon kept for `domain`.
    void debug_purgeCachedIconForDomain(const std::string& domain);
    // The background of the monograms: the system's standard grey.
    static KRTColor defaultMonogramBackgroundColor();
    // The controller only reads the history: it never asks it to tidy its store.
    bool historyShouldScheduleMaintenance(History& history) override;

    struct State;
    explicit _HZPasswordManagerIconController(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};
