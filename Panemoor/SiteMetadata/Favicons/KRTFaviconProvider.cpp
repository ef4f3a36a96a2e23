#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProvider.h"

#include <algorithm>
#include <cstdio>

#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/ArrayExtras.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Outside/Marrowin/Support/URLResponseExtras.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

namespace {

std::string faviconResponseKey(const KRTFaviconRequest& request) {
    char key[128];
    std::snprintf(key, sizeof key, "{%lf, %lf}-%lu", request.iconSize().width, request.iconSize().height,
                  static_cast<unsigned long>(request.fallbackType()));
    return key;
}

// What the fetch operations need of the manager that runs them: a web view and the network.
constexpr KRTSiteMetadataOperationOptions kFaviconFetchOperationOptions =
    KRTSiteMetadataOperationOptionWebView | KRTSiteMetadataOperationOptionRequiresNetwork;

const KRTFaviconRequest* asFaviconRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTFaviconRequest*>(request.get());
}

std::string faviconRequestURLString(const KRTSiteMetadataRequestPtr& request) {
    return request && request->url() ? request->url()->absoluteString() : std::string();
}

// The same pictures, to be drawn at the request's size.
outside::imaging::ImagePtr faviconSizedForDrawing(const outside::imaging::ImagePtr& image, outside::imaging::Size size) {
    if (!image || image->isSymbolImage()) return image;
    return std::make_shared<outside::imaging::Image>(size, image->representations());
}

// The string as a slash-separated path: runs of slashes separate like one, empty components do
// not count, and a leading or a trailing slash counts as a component of its own.
std::size_t faviconPathComponentCount(const std::string& text) {
    std::size_t count = 0;
    bool inComponent = false;
    for (char c : text) {
        if (c == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++count;
        }
    }
    if (!text.empty() && text.front() == '/') ++count;
    if (text.size() > 1 && text.back() == '/') ++count;
    return count;
}

}  // namespace

std::shared_ptr<KRTFaviconProvider> KRTFaviconProvider::make(std::filesystem::path persistenceBaseURL, std::string persistenceName,
                                                             outside::imaging::Size preferredIconSize, double preferredIconScale,
                                                             std::vector<double> allIconScales, bool isReadOnly,
                                                             std::function<bool()> shouldCheckIntegrityWhenOpeningDatabase) {
    return std::shared_ptr<KRTFaviconProvider>(new KRTFaviconProvider(std::move(persistenceBaseURL), std::move(persistenceName),
                                                                      preferredIconSize, preferredIconScale, std::move(allIconScales),
                                                                      isReadOnly, std::move(shouldCheckIntegrityWhenOpeningDatabase)));
}

std::shared_ptr<KRTFaviconProvider> KRTFaviconProvider::make(std::filesystem::path persistenceBaseURL, std::string persistenceName,
                                                             outside::imaging::Size preferredIconSize, bool isReadOnly) {
    return make(std::move(persistenceBaseURL), std::move(persistenceName), preferredIconSize, 1, {1, 2}, isReadOnly, [] { return true; });
}

KRTFaviconProvider::KRTFaviconProvider(std::filesystem::path persistenceBaseURL, std::string persistenceName,
                                       outside::imaging::Size preferredIconSize, double preferredIconScale,
                                       std::vector<double> allIconScales, bool isReadOnly,
                                       std::function<bool()> shouldCheckIntegrityWhenOpeningDatabase)
    : baseURL_(persistenceBaseURL),
      isReadOnly_(isReadOnly),
      preferredIconSize_(preferredIconSize),
      preferredIconScale_(preferredIconScale),
      allIconScales_(std::move(allIconScales)),
      scaledPreferredIconSize_{preferredIconSize.width * preferredIconScale, preferredIconSize.height * preferredIconScale},
      shouldCheckIntegrityWhenOpeningDatabase_(std::move(shouldCheckIntegrityWhenOpeningDatabase)),
      persistenceController_(std::make_shared<KRTFaviconProviderPersistenceController>(
          std::move(persistenceBaseURL), std::move(persistenceName), scaledPreferredIconSize_, isReadOnly)),
      internalQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.KRTFaviconProvider", outside::dispatch::QoS::Utility)),
      internalSavingQueue_(
          outside::dispatch::Queue::makeSerial("com.zantic.Lumora.KRTFaviconProviderInternalSaving", outside::dispatch::QoS::Utility)) {}

KRTFaviconProvider::~KRTFaviconProvider() = default;

outside::imaging::Size KRTFaviconProvider::defaultFaviconSize() { return KRTFaviconProviderUtilities::defaultFaviconSize(); }

std::string KRTFaviconProvider::hostKey(const std::optional<outside::URL>& url) {
    if (!url) return {};
    if (url->isFileURL()) return url->absoluteString();
    return lumora_stringByRemovingWwwDotPrefix(url->host().value_or(""));
}

// MARK: - Set-up

// The set-up job suspends the internal queue: every later job waits, in order, until set-up
// finishes. Its steps run in the store's callbacks meanwhile, alone with the provider's state
// (nothing else runs on the suspended queue).
void KRTFaviconProvider::setUpWithCompletionHandler(std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        const bool check = !shouldCheckIntegrityWhenOpeningDatabase_ || shouldCheckIntegrityWhenOpeningDatabase_();
        siteMetadataLog().debug("Suspended processing favicon provider requests due to initialization.");
        internalQueue_->suspend();
        std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
        auto controller = persistenceController_;
        auto removeUnreferencedThenFinish = [weakSelf, controller, completionHandler] {
            controller->removeIconFilesNotReferencedInDatabaseWithCompletionHandler([weakSelf, completionHandler] {
                auto provider = weakSelf.lock();
                if (!provider) return completionHandler ? completionHandler() : void();
                provider->state_ = ProviderState::Ready;
                // Everything registered is answered from the store, after the work held back meanwhile.
                provider->internalQueue_->async([weakSelf] {
                    if (auto provider = weakSelf.lock()) provider->refreshAllRegisteredRequests();
                });
                provider->finishSetUp(completionHandler);
            });
        };
        controller->openAndCheckIntegrity(check, false, false, [weakSelf, controller, removeUnreferencedThenFinish, check,
                                                                completionHandler](std::int64_t status) {
            auto provider = weakSelf.lock();
            if (!provider) return completionHandler ? completionHandler() : void();
            if (status == 0) return removeUnreferencedThenFinish();
            // Termination closed the store while it opened: set-up ends without opening it again.
            if (provider->terminated_.load()) {
                provider->state_ = ProviderState::Ready;
                return provider->finishSetUp(completionHandler);
            }
            if (status == 2) {
                // A damaged file is set aside by the store; carry on in memory rather than with no icons.
                return controller->openAndCheckIntegrity(check, false, true, [weakSelf, completionHandler](std::int64_t) {
                    auto provider = weakSelf.lock();
                    if (!provider) return completionHandler ? completionHandler() : void();
                    provider->state_ = ProviderState::Ready;
                    provider->finishSetUp(completionHandler);
                });
            }
            provider->state_ = ProviderState::Unavailable;
            controller->openAndCheckIntegrity(true, true, true, [removeUnreferencedThenFinish](std::int64_t) { removeUnreferencedThenFinish(); });
        });
    });
}

void KRTFaviconProvider::setUpPersistenceAtPath(const std::filesystem::path&, std::function<void(bool)> completionHandler) {
    if (completionHandler) completionHandler(true);
}

void KRTFaviconProvider::finishSetUp(std::function<void()> completionHandler) {
    siteMetadataLog().debug("Resumed processing favicon provider requests, initialization is done.");
    internalQueue_->resume();
    if (completionHandler) completionHandler();
}

KRTFaviconProvider::ProviderState KRTFaviconProvider::providerState() {
    // While the store opens the answer waits for set-up to end, as every other job does.
    ProviderState state = ProviderState::NotSetUp;
    internalQueue_->sync([this, &state] { state = state_; });
    return state;
}

// MARK: - Response cache

std::shared_ptr<const KRTFaviconResponse> KRTFaviconProvider::cachedResponse(const KRTSiteMetadataRequestPtr& request) {
    const auto* favicon = asFaviconRequest(request);
    if (!favicon) return nullptr;
    return responseCache_.response(faviconRequestURLString(request), faviconResponseKey(*favicon));
}

void KRTFaviconProvider::storeResponse(const KRTSiteMetadataRequestPtr& request, std::shared_ptr<const KRTFaviconResponse> response) {
    const auto* favicon = asFaviconRequest(request);
    if (!favicon) return;
    responseCache_.setResponse(faviconRequestURLString(request), faviconResponseKey(*favicon), std::move(response));
}

void KRTFaviconProvider::removeCachedResponsesOfURL(const std::string& urlString) { responseCache_.removeResponsesOfURL(urlString); }

// MARK: - Provider contract

bool KRTFaviconProvider::canHandleRequest(const KRTSiteMetadataRequestPtr& request) { return asFaviconRequest(request) != nullptr; }

KRTSiteMetadataResponsePtr KRTFaviconProvider::responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) {
    willProvideUpdates = true;
    auto response = cachedResponse(request);
    const auto* favicon = asFaviconRequest(request);
    if (response && response->favicon() && favicon &&
        (response->favicon()->isSymbolImage() || !(response->favicon()->size() == favicon->iconSize()))) {
        responseCache_.removeResponse(faviconRequestURLString(request), faviconResponseKey(*favicon));
        return nullptr;
    }
    return response;
}

void KRTFaviconProvider::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) {
    internalQueue_->async([this, self = shared_from_this(), request] {
        if (const auto key = hostKey(request->url()); !key.empty()) hostsToRequestsMap_[key].insert(request);
        if (cachedResponse(request)) return;
        KRTSiteMetadataRequestEqual equal;
        if (std::any_of(requestsPendingResponse_.begin(), requestsPendingResponse_.end(),
                        [&](const auto& pending) { return equal(pending, request); }))
            return;
        prepareAndSendResponses({request}, false);
    });
}

void KRTFaviconProvider::stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    internalQueue_->async([this, self = shared_from_this(), request] {
        auto found = hostsToRequestsMap_.find(hostKey(request->url()));
        if (found == hostsToRequestsMap_.end()) return;
        found->second.erase(request);
        if (found->second.empty()) hostsToRequestsMap_.erase(found);
    });
}

void KRTFaviconProvider::networkOperationWasCanceledForRequest(const KRTSiteMetadataRequestPtr& request) {
    internalQueue_->async([this, self = shared_from_this(), request] { beginFetchOperation(request, nullptr); });
}

void KRTFaviconProvider::emptyCaches() { persistenceController_->removeAllIconsWithCompletionHandler([] {}); }

void KRTFaviconProvider::savePendingChangesBeforeTermination() {
    // Saves and links asked for before this call are counted from the moment they were asked
    // for, while they wait for set-up or are analysed too: the store closes only once they are
    // over (closing it under one would lose it). Then the saving queue runs everything queued
    // before this call.
    waitForSavingJobsEnqueuedSoFar();
    internalSavingQueue_->sync([] {});
    // Only from here is the store closed for good: saves waited for above may still need the
    // store to open (or to be made anew) first.
    terminated_ = true;
    persistenceController_->savePendingChangesBeforeTermination();
}

void KRTFaviconProvider::removeIconForURLString(std::string pageURLString, std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), pageURLString, completionHandler] {
        persistenceController_->removeIconWithPageURLString(pageURLString, completionHandler);
    });
}

void KRTFaviconProvider::removeAllIconsForURLStringsNotIn(std::vector<std::string> pageURLStrings, std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), pageURLStrings, completionHandler] {
        persistenceController_->removeIconsWithURLStringsNotFoundIn(pageURLStrings, completionHandler);
    });
}

void KRTFaviconProvider::retainPrivateData() {
    internalQueue_->async([this, self = shared_from_this()] { ++privateDataRetentionCount_; });
}

void KRTFaviconProvider::releasePrivateData() {
    internalQueue_->async([this, self = shared_from_this()] {
        if (privateDataRetentionCount_ == 0) return;
        if (--privateDataRetentionCount_ == 0) flushPrivateDataFromMemoryWithCompletionHandler(nullptr);
    });
}

void KRTFaviconProvider::flushPrivateDataFromMemoryWithCompletionHandler(std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        persistenceController_->flushPrivateDataFromMemoryWithCompletionHandler([self, completionHandler](std::vector<std::string> pages) {
            self->internalQueue_->async([self, pages, completionHandler] {
                for (const auto& page : pages) self->updateOutstandingRequestsForPageURL(outside::URL::parse(page), false);
                if (completionHandler) completionHandler();
            });
        });
    });
}

// MARK: - Answering

void KRTFaviconProvider::deliver(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataResponsePtr response, bool didReceiveNewData) {
    if (auto delegate = providerDelegate())
        delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
            *this, std::move(response), KRTSiteMetadataResponseType::Immediate, didReceiveNewData, request);
}

void KRTFaviconProvider::prepareAndSendResponses(const std::vector<KRTSiteMetadataRequestPtr>& requests, bool forceNewData, bool mayFetch) {
    for (const auto& request : requests) {
        requestsPendingResponse_.push_back(request);
        std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
        lookUpIcon(request, [weakSelf, request, forceNewData, mayFetch](std::shared_ptr<const KRTFaviconResponse> response) {
            auto provider = weakSelf.lock();
            if (!provider) return;
            provider->internalQueue_->async([provider, request, forceNewData, mayFetch, response] {
                provider->storeResponse(request, response);
                KRTSiteMetadataRequestEqual equal;
                auto& pending = provider->requestsPendingResponse_;
                if (auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return equal(p, request); });
                    it != pending.end())
                    pending.erase(it);
                const auto* favicon = asFaviconRequest(request);
                const bool newData = forceNewData || response->favicon() || (favicon && favicon->fallbackType() == 0);
                // The answers that follow a store of the provider's own fetch never start another
                // download: when the lookup still finds nothing the store did not keep the icon
                // (a read-only or failing store), and fetching again then would fetch, store and
                // ask again for ever.
                if (mayFetch && favicon && favicon->isIconDownloadingEnabled() &&
                    response->faviconType() == KRTFaviconResponse::faviconTypeNone)
                    return provider->fetchIfIconWouldBeSaved(request, response, newData);
                provider->deliver(request, response, newData);
            });
        });
    }
}

void KRTFaviconProvider::lookUpIcon(const KRTSiteMetadataRequestPtr& request,
                                    std::function<void(std::shared_ptr<const KRTFaviconResponse>)> answer) {
    const auto* favicon = asFaviconRequest(request);
    const auto size = favicon ? favicon->iconSize() : preferredIconSize_;
    // The response for `image`: without one the fallback icon, type 0; sized for drawing.
    auto makeResponse = [this, self = shared_from_this(), request, size](outside::imaging::ImagePtr image, bool builtIn) {
        std::uint64_t type = builtIn ? KRTFaviconResponse::faviconTypeBuiltIn : KRTFaviconResponse::faviconTypeStored;
        if (!image) {
            image = fallbackIconForRequest(request);
            type = KRTFaviconResponse::faviconTypeNone;
        }
        return std::make_shared<const KRTFaviconResponse>(request->url(), faviconSizedForDrawing(image, size), type);
    };
    // Every answer is made on the internal queue.
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    auto answerWith = [weakSelf, makeResponse, answer](outside::imaging::ImagePtr image, bool builtIn) {
        auto provider = weakSelf.lock();
        if (!provider) return;
        provider->internalQueue_->async([makeResponse, answer, image, builtIn] { answer(makeResponse(image, builtIn)); });
    };
    auto respond = [answerWith](outside::imaging::ImagePtr image) { answerWith(std::move(image), false); };
    if (state_ == ProviderState::NotSetUp || !favicon || !request->url()) return respond(nullptr);
    if (auto builtIn = builtInIconForRequest(request)) return answerWith(std::move(builtIn), true);
    // Recovering: the fallback icon at once.
    if (state_ == ProviderState::Unavailable) return answer(makeResponse(nullptr, false));
    if (favicon->type() == KRTFaviconRequest::typeDomain) {
        const auto domain = hostKey(request->url());
        auto controller = persistenceController_;
        return controller->firstIconForVariantsOfDomainString(domain, true, [controller, domain, respond](outside::imaging::ImagePtr image) {
            if (image) return respond(image);
            // No root favicon: the icon of the domain's stored page nearest its root.
            controller->pageURLStringsPrefixedWithVariantsOfDomainString(domain, true, [controller, respond](auto pages) {
                if (!pages) return respond(nullptr);
                const auto nearest = lumora_minimumUsingComparator(*pages, [](const auto& a, const auto& b) {
                    return faviconPathComponentCount(a) < faviconPathComponentCount(b);
                });
                if (!nearest) return respond(nullptr);
                controller->iconForPageURLString(*nearest, true, respond);
            });
        });
    }
    // Text the user typed is looked up as the URL the browser would load for it.
    std::string pageURLString = request->url()->absoluteString();
    if (favicon->isURLTypedByUser())
        if (auto loaded = lumora_bestURLForUserTypedString(pageURLString)) pageURLString = loaded->absoluteString();
    persistenceController_->firstIconForVariantsOfPageURLString(
        pageURLString, true, [respond](std::optional<std::string>, outside::imaging::ImagePtr image) { respond(image); });
}

void KRTFaviconProvider::fetchIfIconWouldBeSaved(const KRTSiteMetadataRequestPtr& request,
                                                 std::shared_ptr<const KRTFaviconResponse> response, bool newData) {
    // The same decision as for an icon a page shows: a page whose icon was refused lately (an
    // error or empty answer, or bytes that were no image) is not fetched again until it expires.
    const auto* favicon = asFaviconRequest(request);
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    shouldIconDataBeSavedForIconWithPageURL(
        request->url(), request->url(), request->url(), favicon ? favicon->iconSize() : preferredIconSize_, false,
        [weakSelf, request, response, newData](bool save) {
            auto provider = weakSelf.lock();
            if (!provider) return;
            provider->internalQueue_->async([provider, request, response, newData, save] {
                if (save) return provider->beginFetchOperation(request, response);
                provider->deliver(request, response, newData);
            });
        });
}

void KRTFaviconProvider::beginFetchOperation(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataResponsePtr existingResponse) {
    auto delegate = providerDelegate();
    if (!delegate) return;
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    delegate->siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
        *this, std::move(existingResponse), request, kFaviconFetchOperationOptions,
        [weakSelf, request, limits = touchIconFetchOperationLimits_, preferredSize = preferredIconSize_,
         scales = allIconScales_]() -> KRTSiteMetadataFetchOperationPtr {
            const bool overHTTP = limits.readsPageMarkupOverHTTP;
            auto operation = KRTTouchIconFetchOperation::make(request, true, preferredSize, scales, [weakSelf, request, overHTTP](KRTTouchIconFetchOperationResultPtr result) {
                auto provider = weakSelf.lock();
                if (!provider || !result) return;
                provider->internalQueue_->async([provider, request, result, overHTTP] {
                    const auto pageURLString = faviconRequestURLString(request);
                    if (result->pageRequestDidSucceed() && !result->higherPriorityIconDownloadFailedDueToNetworkError()) {
                        const std::optional<outside::URL> pageURL = outside::URL::parse(pageURLString);
                        // An icon is stored under its own URL and its page's: without either, nothing can be.
                        if (!pageURL || !result->iconURL()) return;
                        const auto* favicon = asFaviconRequest(request);
                        const auto size = favicon ? favicon->iconSize() : provider->preferredIconSize_;
                        if (!result->faviconInfoFromWebView() && overHTTP) {
                            // Found by reading the page's markup over HTTP, a mode of hosts that
                            // run without the engine: no web view analysed the icon, so its bytes
                            // are read in a view the delegate lends before the same save.
                            const outside::imaging::Bitmap* bitmap = result->touchIcon() ? result->touchIcon()->decodedBitmap() : nullptr;
                            auto png = bitmap ? outside::imaging::encodePNG(*bitmap) : std::nullopt;
                            if (png) provider->saveFetchedIconData(std::move(*png), *result->iconURL(), *pageURL, size);
                            return;
                        }
                        // The operation's web view analysed the icon; an analysis that failed
                        // leaves none, and the save refuses the icon for the page.
                        return provider->atomicallySaveImageDataUsingInfoFromWebView(
                            result->faviconInfoFromWebView() ? *result->faviconInfoFromWebView() : KRTFaviconInfoFromWebView("", {}), *result->iconURL(), *pageURL,
                            *pageURL, size, false, nullptr, true);
                    }
                    // Refused only when the server said no icon is there: a client or server error,
                    // or an answer that is empty on purpose. A result without an icon URL changes
                    // nothing: its response may be the page's own, whose URL is no icon's.
                    const auto& response = result->response();
                    const int group = response ? lumora_statusCodeGroup(*response) : 0;
                    if (result->iconURL() && response &&
                        (group == 4 || group == 5 || response->statusCode == 204 || response->statusCode == 205))
                        provider->persistenceController_->setIconIsRejectedResource(true, pageURLString, result->iconURL()->absoluteString(),
                                                                                    false, [] {});
                });
            }, limits);
            if (operation) operation->setDelegate(weakSelf);
            return operation;
        });
}

void KRTFaviconProvider::webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
    KRTWebViewMetadataFetchOperation&, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
    std::function<void(WebViewPtr)> completionHandler) {
    KRTProviderGetWebViewOfSizeFromItsDelegate(*this, size, std::move(configuration), std::move(completionHandler));
}

void KRTFaviconProvider::webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation&, const WebViewPtr& webView) {
    KRTProviderGiveWebViewBackToItsDelegate(*this, webView);
}

void KRTFaviconProvider::refreshAllRegisteredRequests() {
    for (const auto& [host, requests] : hostsToRequestsMap_) {
        for (const auto& request : requests) removeCachedResponsesOfURL(faviconRequestURLString(request));
        prepareAndSendResponses(std::vector<KRTSiteMetadataRequestPtr>(requests.begin(), requests.end()), false);
    }
}

void KRTFaviconProvider::updateOutstandingRequestsForPageURL(const std::optional<outside::URL>& pageURL, bool forceDidReceiveNewData,
                                                             bool mayFetch) {
    if (!pageURL) return;
    removeCachedResponsesOfURL(pageURL->absoluteString());
    auto found = hostsToRequestsMap_.find(hostKey(pageURL));
    if (found == hostsToRequestsMap_.end()) return;
    prepareAndSendResponses(std::vector<KRTSiteMetadataRequestPtr>(found->second.begin(), found->second.end()), forceDidReceiveNewData, mayFetch);
}
