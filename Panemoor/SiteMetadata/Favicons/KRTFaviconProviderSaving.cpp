// Deciding whether a downloaded favicon is worth storing, storing it, and linking further pages
// to icons already stored. The icon bytes are analysed through the web view the caller hands
// over, else one the provider's delegate lends, which also makes the icon file holding a picture
// for every display scale; without either view nothing is stored and nothing refused.
#include <algorithm>
#include <atomic>
#include <cctype>

#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProvider.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

namespace {

// How long a save waits for a lent web view to read the icon bytes before it stores nothing.
// Termination waits for every save asked for before it, analysed ones too, since closing the
// store under a save loses that icon; without this bound a view that never comes (a delegate
// that lends none, a page that never answers) would hold termination for good.
constexpr auto kFaviconSavingAnalysisDeadline = std::chrono::seconds(10);

bool faviconSavingIsExpired(std::optional<outside::Date> date) {
    const outside::Date added = date.value_or(outside::Date{0});
    const double age = outside::dispatch::wallNow().secondsSince(added);
    return age > KRTFaviconProvider::expirationInterval() || age < 0;
}

bool faviconSavingIsZero(outside::imaging::Size size) { return size.width == 0 && size.height == 0; }

std::string faviconSavingHostWithoutWWW(const outside::URL& url) {
    std::string host = url.host().value_or("");
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return host.starts_with("www.") ? host.substr(4) : host;
}

// A page asked for at `originalPageURL` carries the icon found after redirection to
// `redirectedURL` when both are web pages of the same site (a scheme upgrade, a "www." added or
// dropped, another path on the same host); a redirection to another site keeps its icon apart.
bool faviconSavingShouldAssociate(const outside::URL& originalPageURL, const outside::URL& redirectedURL) {
    auto isWeb = [](const outside::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; };
    if (!isWeb(originalPageURL) || !isWeb(redirectedURL)) return false;
    const std::string host = faviconSavingHostWithoutWWW(originalPageURL);
    return !host.empty() && host == faviconSavingHostWithoutWWW(redirectedURL);
}

outside::URL faviconSavingAssociatedPageURL(const outside::URL& pageURL, const outside::URL& originalPageURL) {
    return faviconSavingShouldAssociate(originalPageURL, pageURL) ? originalPageURL : pageURL;
}

std::vector<outside::URL> faviconSavingLinkSet(const outside::URL& pageURL, const outside::URL& associated) {
    std::vector<outside::URL> set{pageURL};
    if (associated.absoluteString() != pageURL.absoluteString()) set.push_back(associated);
    return set;
}

// A missing URL is written as "nil" so the debug report still says which one was missing.
std::string faviconSavingURLLogText(const std::optional<outside::URL>& url) {
    return url ? url->absoluteString() : std::string("nil");
}

}  // namespace

// The saving queue. A job's save goes on in the store's callbacks after the job's block returns,
// so the job suspends the queue first and its last callback resumes it: the next job starts
// only once the save or link before it is written. The resume is guaranteed: `done` counts
// once, however often it is called, and a job whose every copy of `done` is dropped uncalled
// (a callback the store never makes) resumes the queue then, so later saves and termination
// never wait for it for good.
void KRTFaviconProvider::enqueueSavingJob(std::function<void(std::function<void()> done)> job, bool counted) {
    if (!counted) {
        std::lock_guard<std::mutex> lock(savingMutex_);
        ++savingJobsEnqueued_;
    }
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    auto queue = internalSavingQueue_;
    queue->async([job = std::move(job), weakSelf, queue] {
        struct Suspension {
            std::weak_ptr<KRTFaviconProvider> provider;
            outside::dispatch::QueuePtr queue;
            std::atomic<bool> over = false;
            void end() {
                if (over.exchange(true)) return;
                if (auto self = provider.lock()) {
                    {
                        std::lock_guard<std::mutex> lock(self->savingMutex_);
                        ++self->savingJobsFinished_;
                    }
                    self->savingJobFinished_.notify_all();
                }
                queue->resume();
            }
            ~Suspension() { end(); }
        };
        queue->suspend();
        auto suspension = std::make_shared<Suspension>();
        suspension->provider = weakSelf;
        suspension->queue = queue;
        job([suspension] { suspension->end(); });
    });
}

void KRTFaviconProvider::countSaveBeingAnalysed() {
    std::lock_guard<std::mutex> lock(savingMutex_);
    ++savingJobsEnqueued_;
}

void KRTFaviconProvider::forgetSaveBeingAnalysed() {
    {
        std::lock_guard<std::mutex> lock(savingMutex_);
        ++savingJobsFinished_;
    }
    savingJobFinished_.notify_all();
}

void KRTFaviconProvider::waitForSavingJobsEnqueuedSoFar() {
    // Every save counted so far is waited for, however long the store takes: closing the store
    // under a save in flight would lose it. The wait cannot hang: a save whose bytes wait for a
    // web view that only the main thread lends (and the caller may be that thread) gives up at
    // the analysis deadline, which runs on the internal queue, and is then over.
    std::unique_lock<std::mutex> lock(savingMutex_);
    const std::uint64_t target = savingJobsEnqueued_;
    savingJobFinished_.wait(lock, [&] { return savingJobsFinished_ >= target; });
}

void KRTFaviconProvider::shouldIconDataBeSavedForIconWithPageURL(std::optional<outside::URL> pageURL,
                                                                 std::optional<outside::URL> originalPageURL,
                                                                 std::optional<outside::URL> iconURL, outside::imaging::Size size,
                                                                 bool isPrivate, std::function<void(bool)> completionHandler) {
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    internalQueue_->async([=, this] {
        auto self = weakSelf.lock();
        if (!self || state_ == ProviderState::NotSetUp) return completionHandler(false);
        if (state_ == ProviderState::Unavailable) return completionHandler(true);
        if (!pageURL || !originalPageURL) {
            siteMetadataLog().error("Cannot determine if icon should be saved due to invalid page URLs.");
            siteMetadataLog().debug("Cannot determine if icon should be saved, invalid page URL {} or original page URL {}.",
                                    {outside::log::Priv(faviconSavingURLLogText(pageURL)),
                                     outside::log::Priv(faviconSavingURLLogText(originalPageURL))});
            return completionHandler(false);
        }
        if (!iconURL) {
            siteMetadataLog().error("Cannot determine if icon should be saved due to invalid icon URL.");
            siteMetadataLog().debug("Cannot determine if icon should be saved, invalid icon URL {}",
                                    {outside::log::Priv(faviconSavingURLLogText(iconURL))});
            return completionHandler(false);
        }
        const std::vector<outside::URL> linkSet = faviconSavingLinkSet(*pageURL, faviconSavingAssociatedPageURL(*pageURL, *originalPageURL));
        const std::string page = pageURL->absoluteString(), icon = iconURL->absoluteString();
        auto persistence = persistenceController_;
        const outside::imaging::Size desired = scaledPreferredIconSize_;
        persistence->rejectedResourceInfosForPageURLString(page, icon, isPrivate, [=](std::optional<std::vector<KRTFaviconProviderIconInfo>> rejected) {
            for (const auto& info : rejected.value_or(std::vector<KRTFaviconProviderIconInfo>{}))
                if (info.isRejectedResource() && !faviconSavingIsExpired(info.dateAdded())) return completionHandler(false);
            persistence->iconInfoForPageURLString(page, isPrivate, [=](KRTFaviconProviderPersistenceController::IconInfo pageInfo) {
                persistence->iconInfoForIconURLString(icon, isPrivate, [=](KRTFaviconProviderPersistenceController::IconInfo iconInfo) {
                    auto provider = weakSelf.lock();
                    if (!pageInfo) {
                        if (!iconInfo) return completionHandler(true);
                        if (provider) provider->atomicallyLinkPageURLs(linkSet, *iconInfo, isPrivate);
                        return completionHandler(faviconSavingIsExpired(iconInfo->dateAdded()));
                    }
                    if (faviconSavingIsZero(size) && faviconSavingIsZero(pageInfo->size())) return completionHandler(false);
                    if (iconInfo) {
                        if (faviconSavingIsExpired(iconInfo->dateAdded())) return completionHandler(true);
                        if (KRTFaviconProviderUtilities::isFaviconSize(iconInfo->size(), pageInfo->size(), desired) ||
                            (pageInfo->hasGeneratedResolutions() && !iconInfo->hasGeneratedResolutions())) {
                            if (provider) provider->atomicallyLinkPageURLs(linkSet, *iconInfo, isPrivate);
                        }
                        return completionHandler(false);
                    }
                    if (pageInfo->hasGeneratedResolutions() &&
                        (faviconSavingIsZero(size) || KRTFaviconProviderUtilities::isFaviconSize(size, pageInfo->size(), desired)))
                        return completionHandler(true);
                    completionHandler(faviconSavingIsExpired(pageInfo->dateAdded()));
                });
            });
        });
    });
}

void KRTFaviconProvider::linkIconFromPageURL(std::optional<outside::URL> fromPageURL, std::optional<outside::URL> toCurrentPageURL,
                                             bool isPrivate, std::function<void(bool)> completionHandler) {
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    // Pending from here, as a save is: a termination while the store still opens or while the
    // page's icon is looked up waits for the link. Each way out that links nothing forgets it.
    countSaveBeingAnalysed();
    auto answer = [weakSelf, completionHandler](bool linked) {
        if (auto self = weakSelf.lock()) self->forgetSaveBeingAnalysed();
        if (completionHandler) completionHandler(linked);
    };
    internalQueue_->async([=, this] {
        auto self = weakSelf.lock();
        if (!self || state_ != ProviderState::Ready) return answer(false);
        if (!fromPageURL || !toCurrentPageURL) {
            siteMetadataLog().error("Cannot determine if icon should be linked due to invalid page URLs.");
            siteMetadataLog().debug("Cannot determine if icon should be linked, invalid page URL {} or original page URL {}.",
                                    {outside::log::Priv(faviconSavingURLLogText(fromPageURL)),
                                     outside::log::Priv(faviconSavingURLLogText(toCurrentPageURL))});
            return answer(false);
        }
        persistenceController_->iconInfoForPageURLString(
            fromPageURL->absoluteString(), isPrivate, [=](KRTFaviconProviderPersistenceController::IconInfo info) {
                auto provider = weakSelf.lock();
                if (!info || !provider) return answer(false);
                // The link joins the saving queue as the job counted above.
                provider->atomicallyLinkPageURLs({*toCurrentPageURL}, *info, isPrivate, true);
                if (completionHandler) completionHandler(true);
            });
    });
}

void KRTFaviconProvider::atomicallyLinkPageURLs(std::vector<outside::URL> pageURLs, KRTFaviconProviderIconInfo info, bool isPrivate,
                                                bool counted) {
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    enqueueSavingJob(
        [weakSelf, pageURLs, info, isPrivate](std::function<void()> done) {
            auto self = weakSelf.lock();
            if (!self) return done();
            // One page after the other; the next saving job starts once the last link is written.
            self->linkPageURLsInTurn(std::move(pageURLs), 0, info, isPrivate, std::move(done));
        },
        counted);
}

void KRTFaviconProvider::linkPageURLsInTurn(std::vector<outside::URL> pageURLs, std::size_t index, KRTFaviconProviderIconInfo info,
                                            bool isPrivate, std::function<void()> done) {
    if (index >= pageURLs.size()) return done();
    outside::URL page = pageURLs[index];
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    linkPageURL(page, info, isPrivate, [weakSelf, pageURLs = std::move(pageURLs), index, info, isPrivate, done]() mutable {
        auto self = weakSelf.lock();
        if (!self) return done();
        self->linkPageURLsInTurn(std::move(pageURLs), index + 1, info, isPrivate, std::move(done));
    });
}

void KRTFaviconProvider::linkPageURL(outside::URL pageURL, KRTFaviconProviderIconInfo info, bool isPrivate,
                                     std::function<void()> completionHandler) {
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    auto persistence = persistenceController_;
    persistence->iconInfoForPageURLString(
        pageURL.absoluteString(), isPrivate, [=](KRTFaviconProviderPersistenceController::IconInfo current) {
            if (!weakSelf.lock() || (current && current->UUIDString() && current->UUIDString() == info.UUIDString()))
                return completionHandler();
            persistence->linkPageURLString(pageURL.absoluteString(), info.iconURLString(), isPrivate, [=](bool linked) {
                auto provider = weakSelf.lock();
                if (!provider) return completionHandler();
                if (!linked) {
                    siteMetadataLog().error("Failed to link page URL to icon URL");
                    siteMetadataLog().debug("Failed to link page URL {} to icon URL {}",
                                            {outside::log::Priv(pageURL.absoluteString()),
                                             outside::log::Priv(info.iconURLString())});
                }
                provider->internalQueue_->async([weakSelf, pageURL] {
                    if (auto self = weakSelf.lock()) self->updateOutstandingRequestsForPageURL(pageURL, false);
                });
                completionHandler();
            });
        });
}

void KRTFaviconProvider::saveFaviconImageData(outside::Data data, std::optional<outside::URL> iconURL, std::optional<outside::URL> pageURL,
                                              std::optional<outside::URL> originalPageURL, outside::imaging::Size size, bool isPrivate,
                                              std::function<void()> completionHandler) {
    saveFaviconImageData(std::move(data), nullptr, std::move(iconURL), std::move(pageURL), std::move(originalPageURL), size, isPrivate,
                         std::move(completionHandler));
}

void KRTFaviconProvider::saveFaviconImageData(outside::Data data, KRTSiteMetadataProviderDelegate::WebViewPtr usingWebView,
                                              std::optional<outside::URL> iconURL, std::optional<outside::URL> pageURL,
                                              std::optional<outside::URL> originalPageURL, outside::imaging::Size size, bool isPrivate,
                                              std::function<void()> completionHandler) {
    auto finish = [completionHandler] {
        if (completionHandler) completionHandler();
    };
    if (!iconURL || !pageURL || !originalPageURL) {
        siteMetadataLog().error("Cannot save icon, invalid page URLs or icon URL.");
        siteMetadataLog().debug("Cannot save icon, invalid page URL {}, original page URL {}, or icon URL {}",
                                {outside::log::Priv(faviconSavingURLLogText(pageURL)),
                                 outside::log::Priv(faviconSavingURLLogText(originalPageURL)),
                                 outside::log::Priv(faviconSavingURLLogText(iconURL))});
        return finish();
    }
    const outside::URL associated = faviconSavingAssociatedPageURL(*pageURL, *originalPageURL);
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    // Pending from here: a termination while the store still opens waits for this save too.
    countSaveBeingAnalysed();
    internalQueue_->async([=, this, data = std::move(data)] {
        auto self = weakSelf.lock();
        if (!self) return finish();
        if (state_ == ProviderState::NotSetUp) {
            forgetSaveBeingAnalysed();
            return finish();
        }
        if (state_ == ProviderState::Unavailable) {
            updateOutstandingRequestsForPageURL(*pageURL, false);
            if (associated.absoluteString() != pageURL->absoluteString()) updateOutstandingRequestsForPageURL(associated, false);
            forgetSaveBeingAnalysed();
            return finish();
        }
        saveImageData(data, usingWebView, *iconURL, *pageURL, associated, size, isPrivate, false, finish);
    });
}

void KRTFaviconProvider::atomicallySaveImageDataUsingInfoFromWebView(KRTFaviconInfoFromWebView info, outside::URL iconURL, outside::URL pageURL,
                                                                     outside::URL originalPageURL, outside::imaging::Size size, bool isPrivate,
                                                                     std::function<void()> completionHandler, bool fetched, bool counted) {
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    auto finish = [completionHandler] {
        if (completionHandler) completionHandler();
    };
    enqueueSavingJob(
        [weakSelf, info = std::move(info), iconURL, pageURL, originalPageURL, size, isPrivate, fetched, finish](std::function<void()> done) {
            auto provider = weakSelf.lock();
            if (!provider) {
                done();
                return finish();
            }
            const std::size_t dataLength = info.multiResolutionImageData() ? info.multiResolutionImageData()->size() : 0;
            provider->saveAnalysedImageData(info, dataLength, iconURL, pageURL, originalPageURL, size, isPrivate, fetched, [done, finish] {
                done();
                finish();
            });
        },
        counted);
}

void KRTFaviconProvider::saveFetchedIconData(outside::Data data, outside::URL iconURL, outside::URL pageURL, outside::imaging::Size size) {
    countSaveBeingAnalysed();
    saveImageData(std::move(data), nullptr, iconURL, pageURL, pageURL, size, false, true, [] {});
}

void KRTFaviconProvider::analyseImageDataForSaving(
    outside::Data data, KRTSiteMetadataProviderDelegate::WebViewPtr usingWebView,
    std::function<void(std::optional<KRTFaviconInfoFromWebView>, std::optional<outside::Error>)> completion) {
    auto delegate = providerDelegate();
    // No view to read the bytes in: the save stores nothing and refuses nothing.
    if (!usingWebView && !delegate) return completion(std::nullopt, std::nullopt);
    // Answered once: by the analysis, or with no view at the deadline. A view lent after the
    // deadline goes straight back to the delegate, and the completion is let go once called,
    // so a handler the delegate still keeps holds nothing of the save.
    struct Pending {
        std::mutex mutex;
        std::function<void(std::optional<KRTFaviconInfoFromWebView>, std::optional<outside::Error>)> completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto answer = [answered, pending](std::optional<KRTFaviconInfoFromWebView> info, std::optional<outside::Error> error) {
        if (answered->exchange(true)) return false;
        std::function<void(std::optional<KRTFaviconInfoFromWebView>, std::optional<outside::Error>)> completion;
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            completion = std::move(pending->completion);
            pending->completion = nullptr;
        }
        completion(std::move(info), std::move(error));
        return true;
    };
    internalQueue_->after(kFaviconSavingAnalysisDeadline, [answer] {
        if (answer(std::nullopt, std::nullopt))
            siteMetadataLog().error("Gave up analysing icon data: no web view was lent, or it did not answer, in time");
    });
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    const outside::imaging::Size preferred = preferredIconSize_;
    const std::vector<double> scales = allIconScales_;
    // On the main queue: reads the bytes in `webView`; `giveBack` tells that the view is no
    // longer needed (it returns a lent view, and does nothing for the caller's own).
    auto analyseIn = [weakSelf, preferred, scales, data = std::move(data), answered, answer](KRTSiteMetadataProviderDelegate::WebViewPtr webView,
                                                                                          std::function<void()> giveBack) {
        if (answered->load()) return giveBack();
        if (!webView || weakSelf.expired()) {
            giveBack();
            return (void)answer(std::nullopt, std::nullopt);
        }
        KRTFaviconProviderUtilities::getImageInfoAndMultiResolutionDataForImageData(
            data, webView, preferred, scales, [giveBack, answer](std::optional<KRTFaviconInfoFromWebView> info, std::optional<outside::Error> error) {
                giveBack();
                // Unreadable data is judged as an icon without sizes: it is rejected.
                answer(info ? std::move(info) : std::optional<KRTFaviconInfoFromWebView>(KRTFaviconInfoFromWebView("", {})), std::move(error));
            });
    };
    if (usingWebView) {
        outside::dispatch::Queue::main()->async([analyseIn, usingWebView] { analyseIn(usingWebView, [] {}); });
        return;
    }
    outside::dispatch::Queue::main()->async([weakSelf, delegate, answered, answer, analyseIn] {
        auto provider = weakSelf.lock();
        if (!provider) return (void)answer(std::nullopt, std::nullopt);
        if (answered->load()) return;
        // The view only reads the bytes it is handed, which come from anywhere: no script the
        // bytes may carry (an SVG icon's) runs, and no font of the person's own font folders
        // is drawn with. Its store is one of its own, which keeps none of the user's browsing
        // data and grants no page, a file page included, access to stored data beyond it (the
        // engine has no separate storage-access exception for file pages to turn off).
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        configuration.preferences.contentScriptsEnabled = false;
        configuration.preferences.allowsUserInstalledFonts = false;
        // The delegate keeps the handler until it lends a view: the handler holds it weakly.
        std::weak_ptr<KRTSiteMetadataProviderDelegate> weakDelegate = delegate;
        delegate->siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(
            *provider, {0, 0}, std::move(configuration), [weakSelf, weakDelegate, analyseIn](KRTSiteMetadataProviderDelegate::WebViewPtr webView) {
                outside::dispatch::Queue::main()->async([weakSelf, weakDelegate, analyseIn, webView] {
                    analyseIn(webView, [weakSelf, weakDelegate, webView] {
                        auto provider = weakSelf.lock();
                        auto delegate = weakDelegate.lock();
                        if (provider && delegate && webView) delegate->siteMetadataProviderDidFinishUsingWebView(*provider, webView);
                    });
                });
            });
    });
}

void KRTFaviconProvider::saveImageData(outside::Data data, KRTSiteMetadataProviderDelegate::WebViewPtr usingWebView, outside::URL iconURL,
                                       outside::URL pageURL, outside::URL originalPageURL, outside::imaging::Size size, bool isPrivate,
                                       bool fetched, std::function<void()> completionHandler) {
    // The bytes are analysed before the save joins the saving queue, so a view that is slow to
    // come (or never comes) holds back no other save. Termination still waits for the save:
    // the caller counted it.
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    analyseImageDataForSaving(std::move(data), std::move(usingWebView), [=](std::optional<KRTFaviconInfoFromWebView> analysed, std::optional<outside::Error> error) {
        auto provider = weakSelf.lock();
        if (!provider) return completionHandler();
        // No web view lent: nothing is stored and nothing rejected.
        if (!analysed) {
            provider->forgetSaveBeingAnalysed();
            return completionHandler();
        }
        // The provider's own fetches are reported by the fetch; an icon the page handed over is
        // reported here, once its bytes were read.
        if (!fetched) {
            const outside::imaging::Size reportedSize = error ? size : KRTFaviconProviderUtilities::maximumAvailableSizeFromFaviconInfo(*analysed);
            KRTTouchIconFetchOperation::reportFetchCompletionOfType(0, iconURL, reportedSize, analysed->multiResolutionImageData().has_value(),
                                                                    false, std::nullopt, error);
        }
        provider->atomicallySaveImageDataUsingInfoFromWebView(std::move(*analysed), iconURL, pageURL, originalPageURL, size, isPrivate,
                                                              completionHandler, fetched, true);
    });
}

void KRTFaviconProvider::saveAnalysedImageData(const KRTFaviconInfoFromWebView& info, std::size_t dataLength, outside::URL iconURL,
                                               outside::URL pageURL, outside::URL originalPageURL, outside::imaging::Size size,
                                               bool isPrivate, bool fetched, std::function<void()> completionHandler) {
    const outside::imaging::Size preferred = KRTFaviconProviderUtilities::closestSizeForPreferredSize(scaledPreferredIconSize_, info);
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    const bool hasData = info.multiResolutionImageData().has_value();
    confirmImageDataShouldBeSaved(
        hasData, size, pageURL, iconURL, isPrivate, preferred, info.isMultiResolution(), dataLength,
        [=, stored = info.multiResolutionImageData()](bool save) {
            auto provider = weakSelf.lock();
            if (!save || !provider) return completionHandler();
            provider->persistenceController_->setIconData(
                stored, pageURL.absoluteString(), iconURL.absoluteString(), preferred, info.didGenerateResolutions(), isPrivate, [=] {
                    auto self = weakSelf.lock();
                    if (!self) return completionHandler();
                    self->internalQueue_->async([=] {
                        auto again = weakSelf.lock();
                        if (!again) return completionHandler();
                        again->updateOutstandingRequestsForPageURL(pageURL, false, !fetched);
                        if (pageURL.absoluteString() == originalPageURL.absoluteString()) return completionHandler();
                        again->persistenceController_->linkPageURLString(
                            originalPageURL.absoluteString(), iconURL.absoluteString(), isPrivate, [=](bool) {
                                auto last = weakSelf.lock();
                                if (!last) return completionHandler();
                                last->internalQueue_->async([=] {
                                    if (auto provider = weakSelf.lock()) provider->updateOutstandingRequestsForPageURL(originalPageURL, false);
                                    completionHandler();
                                });
                            });
                    });
                });
        });
}

void KRTFaviconProvider::confirmImageDataShouldBeSaved(bool hasData, outside::imaging::Size size, outside::URL pageURL, outside::URL iconURL,
                                                       bool isPrivate, outside::imaging::Size preferredSizeFromData, bool isMultiResolution,
                                                       std::size_t dataLength, std::function<void(bool)> completionHandler) {
    auto persistence = persistenceController_;
    auto reject = [=] {
        persistence->setIconIsRejectedResource(true, pageURL.absoluteString(), iconURL.absoluteString(), isPrivate,
                                               [completionHandler] { completionHandler(false); });
    };
    if (faviconSavingIsZero(preferredSizeFromData)) {
        siteMetadataLog().error("Failed to get image from icon data for page URL: {} - data {} bytes",
                                {outside::log::Hashed(pageURL.absoluteString()), outside::log::Pub(dataLength)});
        return reject();
    }
    const outside::imaging::Size desired = scaledPreferredIconSize_;
    std::weak_ptr<KRTFaviconProvider> weakSelf = weak_from_this();
    persistence->iconInfoForPageURLString(pageURL.absoluteString(), isPrivate, [=](KRTFaviconProviderPersistenceController::IconInfo page) {
        if (!weakSelf.lock()) return completionHandler(false);
        auto answerWithData = [=] {
            if (hasData) return completionHandler(true);
            siteMetadataLog().error("Failed to create image from icon data for page URL: {} - data {} bytes",
                                    {outside::log::Hashed(pageURL.absoluteString()), outside::log::Pub(dataLength)});
            reject();
        };
        if (!page) return answerWithData();
        const bool better = (KRTFaviconProviderUtilities::computeRelativeSize(preferredSizeFromData, desired) == 6 && isMultiResolution &&
                             page->hasGeneratedResolutions()) ||
                            KRTFaviconProviderUtilities::isFaviconSize(preferredSizeFromData, page->size(), desired);
        if (!better && page->hasGeneratedResolutions() && (isMultiResolution || faviconSavingIsZero(size))) return reject();
        if (faviconSavingIsExpired(page->dateAdded()) || better) return answerWithData();
        completionHandler(false);
    });
}
