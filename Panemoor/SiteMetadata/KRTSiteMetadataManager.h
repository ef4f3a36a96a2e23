// The one door through which callers ask for what describes a website. A caller registers a
// request with a priority and a handler; the manager hands it to the first registered provider
// that can handle it, delivers the provider's responses on the token's queue (the main queue
// unless another is given), runs the fetch operations providers begin on two operation queues
// (general and web view), orders them by the highest priority of the tokens waiting, shares
// one operation among equal ones, holds network operations back while the network is
// unreachable and cancels an operation once no token waits for it.
//
// Thread-safe: every public operation may be called from any thread. The manager's state
// lives on its internal concurrent queue (changes are barrier blocks, reads plain ones); the
// synchronous reads (activeRequestTokens, isSuspended, preventSuspension) must not be called
// from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/Support/KRTDeallocationSentinelObserver.h"
#include "Outside/ReadingList/ReadingListThumbnailProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTWebViewPoolManager;
namespace outside::desktop {
class NetworkPathMonitor;
}

class KRTSiteMetadataManager : public KRTSiteMetadataProviderDelegate,
                               public KRTDeallocationSentinelObserver,
                               public ReadingListSiteIconSource,
                               public std::enable_shared_from_this<KRTSiteMetadataManager> {
public:
    // The pool's web views load the injected bundle at `injectedBundleURL`. The network counts
    // as unreachable until the first report of the network path monitor, the system's unless
    // one is given.
    static std::shared_ptr<KRTSiteMetadataManager> make(
        std::optional<std::string> injectedBundleURL = std::nullopt,
        std::shared_ptr<outside::desktop::NetworkPathMonitor> networkPathMonitor = nullptr);
    ~KRTSiteMetadataManager() override;

    const std::optional<std::string>& injectedBundleURL() const { return injectedBundleURL_; }
    // The pool that lends web views to the providers (main queue).
    const std::shared_ptr<KRTWebViewPoolManager>& webViewPoolManager() const;
    // What the pool's web content processes may read besides their pages, set on the first
    // loan: the system's library directories, where the engine finds what it loads itself.
    static const std::vector<std::string>& webViewReadAccessAllowedURLs();

    // Appends the provider (none is ignored) and makes the manager its delegate.
    void registerSiteMetadataProvider(const KRTSiteMetadataProviderPtr& provider);

    // A persistent registration. The handler gets an immediate answer on the calling thread
    // when the provider has one or will provide none; the token (none when no updates will
    // come) stands for the registration until cancelled.
    KRTSiteMetadataRequestToken registerRequest(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
                                                KRTSiteMetadataResponseHandler handler);
    KRTSiteMetadataRequestToken registerRequest(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
                                                outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler);
    // A registration that ends after its first response.
    KRTSiteMetadataRequestToken registerOneTimeRequest(const KRTSiteMetadataRequestPtr& request,
                                                       KRTSiteMetadataRequestPriority priority, KRTSiteMetadataResponseHandler handler);
    KRTSiteMetadataRequestToken registerOneTimeRequest(const KRTSiteMetadataRequestPtr& request,
                                                       KRTSiteMetadataRequestPriority priority, outside::dispatch::QueuePtr queue,
                                                       KRTSiteMetadataResponseHandler handler);
    // One-time registrations without an immediate answer and without a token.
    void preloadRequest(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
                        KRTSiteMetadataResponseHandler handler);
    void preloadRequest(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
                        outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler);
    void preloadRequests(const std::vector<KRTSiteMetadataRequestPtr>& requests, KRTSiteMetadataRequestPriority priority,
                         KRTSiteMetadataResponseHandler handler);
    void preloadRequests(const std::vector<KRTSiteMetadataRequestPtr>& requests, KRTSiteMetadataRequestPriority priority,
                         outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler);

    // Hands data (an object of the kind the request's provider caches: a template icon record,
    // a link metadata info with its archived metadata, ...) to the request's provider for
    // caching; the completion runs once, on the internal queue, when caching is over (or at
    // once when the provider takes none).
    void cacheData(const std::any& data, const KRTSiteMetadataRequestPtr& request);
    void cacheData(const std::any& data, const KRTSiteMetadataRequestPtr& request, std::function<void()> completionHandler);

    // No response reaches a cancelled token's handler from the moment this returns.
    void cancelRequestWithToken(const KRTSiteMetadataRequestToken& token);

    // As the reading list's site icon source: the site's touch icon from what the registered
    // providers hold (or a generated monogram), asked for once at high priority; nothing is
    // fetched for it. The token is the request's.
    Token fetchIcon(const std::string& address, std::function<void(outside::imaging::ImagePtr, bool isGenerated)> completion) override;
    void cancel(const Token& token) override;
    void cancelRequestsWithTokens(const std::vector<KRTSiteMetadataRequestToken>& tokens);
    void cancelRequestsWithTokens(const std::vector<KRTSiteMetadataRequestToken>& tokens, std::function<void()> completionHandler);

    // The request tokens of every request whose operation is executing now.
    std::vector<KRTSiteMetadataRequestToken> activeRequestTokens();

    void setPriority(KRTSiteMetadataRequestPriority priority, const KRTSiteMetadataRequestToken& token);
    void setPriority(KRTSiteMetadataRequestPriority priority, const std::vector<KRTSiteMetadataRequestToken>& tokens);

    void emptyProviderCaches() { emptyProviderCachesIncludingFavicons(true); }
    void emptyProviderCachesIncludingFavicons(bool includingFavicons);
    void savePendingProviderChangesBeforeTermination();
    void savePendingProviderChangesWithCompletion(std::function<void()> completion);
    void performMaintenanceWork();

    // The operation queues are suspended while suspension is asked for and no holder returned
    // by preventSuspension() is alive.
    void setSuspended(bool suspended);
    bool isSuspended();
    std::shared_ptr<void> preventSuspension();
    // A holder made by preventSuspension() went: the state is evaluated again (barrier block).
    void sentinelDidDeallocateWithContext(const void* context) override;

    // A report of the network path: satisfied or not (on the internal queue). The monitor's
    // reports come here; exposed so that tests can take the network away.
    void networkPathDidChange(bool satisfied);

    // KRTSiteMetadataProviderDelegate
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, KRTSiteMetadataResponseType type,
        bool didReceiveNewData, const KRTSiteMetadataRequestPtr& request) override;
    void siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequests(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, KRTSiteMetadataResponseType type,
        bool didReceiveNewData, const std::vector<KRTSiteMetadataRequestPtr>& requests) override;
    void siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, const KRTSiteMetadataRequestPtr& request,
        OperationBlock block) override;
    void siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
        KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, const KRTSiteMetadataRequestPtr& request,
        KRTSiteMetadataOperationOptions options, OperationBlock block) override;
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider& provider, const KRTSiteMetadataRequestPtr& subrequest,
        const std::vector<KRTSiteMetadataRequestPtr>& parentRequests, outside::dispatch::QueuePtr queue,
        KRTSiteMetadataResponseHandler handler) override;
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(
        KRTSiteMetadataProvider& provider, const KRTSiteMetadataRequestPtr& subrequest,
        const std::vector<KRTSiteMetadataRequestPtr>& parentRequests, outside::dispatch::QueuePtr queue,
        KRTSiteMetadataResponseHandler handler) override;
    KRTSiteMetadataRequestToken siteMetadataProviderRegisterOneTimeRequestPriorityResponseHandler(
        KRTSiteMetadataProvider& provider, const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
        KRTSiteMetadataResponseHandler handler) override;
    void siteMetadataProviderCancelRequestsWithTokens(KRTSiteMetadataProvider& provider,
                                                      const std::vector<KRTSiteMetadataRequestToken>& tokens) override;
    void siteMetadataProviderDidFinishCachingDataWithToken(KRTSiteMetadataProvider& provider,
                                                           const KRTSiteMetadataRequestToken& token) override;
    void siteMetadataProviderCacheDataForRequest(KRTSiteMetadataProvider& provider, const std::any& data,
                                                 const KRTSiteMetadataRequestPtr& request) override;
    void siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTSiteMetadataProvider& provider, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completionHandler) override;
    void siteMetadataProviderDidFinishUsingWebView(KRTSiteMetadataProvider& provider, const WebViewPtr& webView) override;
    void siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(
        KRTSiteMetadataProvider& provider, const std::vector<KRTSiteMetadataRequestPtr>& requests,
        std::function<void(bool)> completionHandler) override;

    struct State;
    explicit KRTSiteMetadataManager(std::optional<std::string> injectedBundleURL);

private:
    KRTSiteMetadataRequestToken registerRequest(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
                                                outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler,
                                                bool oneTime, const std::vector<KRTSiteMetadataRequestPtr>* parents);
    KRTSiteMetadataProviderPtr providerForRequest(const KRTSiteMetadataRequestPtr& request);

    std::optional<std::string> injectedBundleURL_;
    std::unique_ptr<State> state_;
};
