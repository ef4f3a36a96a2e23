// The vocabulary of the site metadata manager: requests and responses, the provider contract,
// the delegate through which providers report back to the manager, and the icon request and
// response interfaces.
//
// Requests are values: immutable once made, compared by exact class, URL and extra
// information, and shared by pointer (so they serve as map keys through the hash and equality
// functors below). Responses are immutable once handed out. Both may cross threads freely.
// Providers are called by the manager from its own queues and must be thread-safe.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

enum class KRTSiteMetadataRequestPriority : std::int64_t { Low = 0, Medium = 1, High = 2 };

// "KRTSiteMetadataRequestPriorityLow" and its siblings; "Unknown KRTSiteMetadataRequestPriority"
// for any other value.
std::string KRTStringFromSiteMetadataRequestPriority(std::int64_t priority);
// The host of the URL that a typed text or a stored URL string stands for; "" when it names none.
std::string KRTSiteMetadataHostForUserTypedString(const std::string& text);
inline std::string KRTStringFromSiteMetadataRequestPriority(KRTSiteMetadataRequestPriority priority) {
    return KRTStringFromSiteMetadataRequestPriority(static_cast<std::int64_t>(priority));
}

using KRTSiteMetadataOperationOptions = std::uint64_t;
// The operation runs on the manager's web view operation queue.
inline constexpr KRTSiteMetadataOperationOptions KRTSiteMetadataOperationOptionWebView = 1;
// The operation is held back while the network is unreachable.
inline constexpr KRTSiteMetadataOperationOptions KRTSiteMetadataOperationOptionRequiresNetwork = 2;

enum class KRTSiteMetadataResponseType : std::int64_t { Immediate = 0, Delayed = 1 };

// Why an icon fetch ended without an icon.
enum class KRTIconFetchFailure : std::int64_t {
    // The page, or every icon it led to, could not be had (an error, a time-out, no image).
    NotFetched = 0,
    // An icon was there, but its file or its picture is beyond the fetch's limits.
    RefusedAsTooLarge = 1,
    // The page declares no icon, and the site has none of the usual files.
    PageNamesNoIcon = 2,
};

class KRTSiteMetadataRequest {
public:
    explicit KRTSiteMetadataRequest(std::optional<outside::URL> url = std::nullopt,
                                    std::optional<outside::Value::Dictionary> extraInfo = std::nullopt);
    virtual ~KRTSiteMetadataRequest();
    KRTSiteMetadataRequest(const KRTSiteMetadataRequest&) = delete;
    KRTSiteMetadataRequest& operator=(const KRTSiteMetadataRequest&) = delete;

    const std::optional<outside::URL>& url() const { return url_; }
    const std::optional<outside::Value::Dictionary>& extraInfo() const { return extraInfo_; }
    // The logging activity "Site Metadata Request", made with the request under the activity
    // current then: every line the manager and the providers' operations log about the request
    // is written inside it.
    const outside::log::Activity& activity() const { return activity_; }

    // The class name as the logs and descriptions show it.
    virtual std::string className() const { return "KRTSiteMetadataRequest"; }
    // "<Class: 0x..., url: ...>", built once.
    const std::string& description() const;

    // Same object, or exactly the same class with equal URLs and extra information (two
    // absent values are equal). Subclasses with fields of their own may narrow this.
    virtual bool isEqual(const KRTSiteMetadataRequest& other) const;
    // The URL's hash (0 without one).
    virtual std::size_t hash() const;

protected:
    bool isSameClass(const KRTSiteMetadataRequest& other) const;

private:
    std::optional<outside::URL> url_;
    std::optional<outside::Value::Dictionary> extraInfo_;
    outside::log::Activity activity_{"Site Metadata Request", outside::log::Activity::current()};
    mutable std::once_flag descriptionOnce_;
    mutable std::string description_;
};

using KRTSiteMetadataRequestPtr = std::shared_ptr<const KRTSiteMetadataRequest>;

// Map-key functors: requests equal by isEqual share one entry.
struct KRTSiteMetadataRequestHash {
    std::size_t operator()(const KRTSiteMetadataRequestPtr& request) const { return request ? request->hash() : 0; }
};
struct KRTSiteMetadataRequestEqual {
    bool operator()(const KRTSiteMetadataRequestPtr& a, const KRTSiteMetadataRequestPtr& b) const {
        if (a == b) return true;
        return a && b && a->isEqual(*b);
    }
};

class KRTSiteMetadataResponse {
public:
    explicit KRTSiteMetadataResponse(std::optional<outside::URL> url = std::nullopt) : url_(std::move(url)) {}
    virtual ~KRTSiteMetadataResponse() = default;
    static std::shared_ptr<KRTSiteMetadataResponse> responseWithURL(std::optional<outside::URL> url) {
        return std::make_shared<KRTSiteMetadataResponse>(std::move(url));
    }

    const std::optional<outside::URL>& url() const { return url_; }
    virtual std::string className() const { return "KRTSiteMetadataResponse"; }

private:
    std::optional<outside::URL> url_;
};

using KRTSiteMetadataResponsePtr = std::shared_ptr<const KRTSiteMetadataResponse>;
using KRTSiteMetadataResponseHandler = std::function<void(KRTSiteMetadataResponsePtr)>;

// A request for an icon to draw at a size.
class KRTIconRequest {
public:
    virtual ~KRTIconRequest() = default;
    virtual outside::imaging::Size sizeForDrawing() const = 0;
    virtual std::optional<KRTColor> backgroundColor() const = 0;
    virtual std::string uniqueIdentifier() const = 0;
};

// The answer to an icon request.
class KRTIconResponse {
public:
    virtual ~KRTIconResponse() = default;
    virtual outside::imaging::ImagePtr icon() const = 0;
    virtual bool isGenerated() const { return false; }
    virtual std::optional<KRTColor> extractedBackgroundColor() const { return std::nullopt; }
};

// One registration with the manager; opaque to everyone but the manager.
class _KRTSiteMetadataToken;
using KRTSiteMetadataRequestToken = std::shared_ptr<_KRTSiteMetadataToken>;

class KRTSiteMetadataFetchOperation;
using KRTSiteMetadataFetchOperationPtr = std::shared_ptr<KRTSiteMetadataFetchOperation>;

class KRTSiteMetadataProvider;

// What a provider may ask of the manager. Every operation may be called from any thread.
class KRTSiteMetadataProviderDelegate {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    using OperationBlock = std::function<KRTSiteMetadataFetchOperationPtr()>;

    virtual ~KRTSiteMetadataProviderDelegate() = default;

    virtual void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, KRTSiteMetadataResponseType type,
        bool didReceiveNewData, const KRTSiteMetadataRequestPtr& request) = 0;
    virtual void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequests(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, KRTSiteMetadataResponseType type,
        bool didReceiveNewData, const std::vector<KRTSiteMetadataRequestPtr>& requests) = 0;
    // Sets up the operation the block makes (unless the request has one), then sends
    // `response` (a "download needed" answer, may be none) to persistent tokens still without one.
    virtual void siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, const KRTSiteMetadataRequestPtr& request,
        OperationBlock block) = 0;
    virtual void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, const KRTSiteMetadataRequestPtr& request,
        KRTSiteMetadataOperationOptions options, OperationBlock block) = 0;
    virtual KRTSiteMetadataRequestToken siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider& provider, const KRTSiteMetadataRequestPtr& subrequest,
        const std::vector<KRTSiteMetadataRequestPtr>& parentRequests, outside::dispatch::QueuePtr queue,
        KRTSiteMetadataResponseHandler handler) = 0;
    virtual KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider& provider, const KRTSiteMetadataRequestPtr& subrequest,
        const std::vector<KRTSiteMetadataRequestPtr>& parentRequests, outside::dispatch::QueuePtr queue,
        KRTSiteMetadataResponseHandler handler) = 0;
    virtual KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeRequestPriorityResponseHandler(
        KRTSiteMetadataProvider& provider, const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
        KRTSiteMetadataResponseHandler handler) = 0;
    virtual void siteMetadataProviderCancelRequestsWithTokens(KRTSiteMetadataProvider& provider,
                                                              const std::vector<KRTSiteMetadataRequestToken>& tokens) = 0;
    virtual void siteMetadataProviderDidFinishCachingDataWithToken(KRTSiteMetadataProvider& provider,
                                                                   const KRTSiteMetadataRequestToken& token) = 0;
    virtual void siteMetadataProviderCacheDataForRequest(KRTSiteMetadataProvider& provider, const std::any& data,
                                                         const KRTSiteMetadataRequestPtr& request) = 0;
    virtual void siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTSiteMetadataProvider& provider, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completionHandler) = 0;
    virtual void siteMetadataProviderDidFinishUsingWebView(KRTSiteMetadataProvider& provider, const WebViewPtr& webView) = 0;
    // YES once the queued operations of the requests are removed; NO, removing nothing, when
    // one of them is executing.
    virtual void siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(
        KRTSiteMetadataProvider& provider, const std::vector<KRTSiteMetadataRequestPtr>& requests,
        std::function<void(bool)> completionHandler) = 0;
};

// A source of site metadata registered with the manager. The manager asks providers in
// registration order; the first that can handle a request owns it.
class KRTSiteMetadataProvider {
public:
    virtual ~KRTSiteMetadataProvider() = default;

    virtual bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) = 0;
    // A response available at once, or none; sets `willProvideUpdates` when the provider will
    // report responses through its delegate later.
    virtual KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) = 0;
    // Called on the manager's internal queue once a token is registered: start the work that
    // produces the response. `allowDelayedResponse` is NO for one-time and preloaded tokens.
    virtual void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) = 0;

    std::shared_ptr<KRTSiteMetadataProviderDelegate> providerDelegate() const;
    void setProviderDelegate(std::weak_ptr<KRTSiteMetadataProviderDelegate> delegate);

    // Optional operations: the defaults do nothing.
    virtual void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr&) {}
    // Whether cacheDataForRequestUsingToken is implemented at all.
    virtual bool respondsToCacheData() const { return false; }
    // YES when the provider takes the data (an object of the kind it caches); it then reports
    // siteMetadataProviderDidFinishCachingDataWithToken with the token when done.
    virtual bool cacheDataForRequestUsingToken(const std::any&, const KRTSiteMetadataRequestPtr&,
                                               const KRTSiteMetadataRequestToken&) {
        return false;
    }
    virtual void emptyCaches() {}
    virtual void savePendingChangesBeforeTermination() {}
    virtual void purgeUnneededCacheEntries() {}
    virtual void performMaintenanceWork() {}
    virtual void networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr&) {}
    virtual bool providesFavicons() const { return false; }
    virtual std::string providerName() const { return "KRTSiteMetadataProvider"; }

private:
    mutable std::mutex delegateMutex_;
    std::weak_ptr<KRTSiteMetadataProviderDelegate> providerDelegate_;
};

using KRTSiteMetadataProviderPtr = std::shared_ptr<KRTSiteMetadataProvider>;
