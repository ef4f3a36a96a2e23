/*
 * Reads the reader's scripts and page address from the bundle on each call, with no cache, unless
 * a replacement list is set. Each list function checks its override under the shared mutex first
 * and goes to the bundle only without one. A missing bundle or resource does not fail the call: a
 * script entry stays in the list without text, and the page address comes back as an empty string.
 */
#include "Outside/Velloway/Reader/KRTReaderResources.h"

#include <mutex>

#include "Outside/Base/Bundle.h"

namespace {

std::optional<std::string> resourceText(std::string_view name, std::string_view extension) {
    auto bundle = outside::Bundle::named("Velloway");
    if (!bundle.ok()) return std::nullopt;
    auto data = bundle->dataForResource(name, extension, "Reader");
    if (!data.ok()) return std::nullopt;
    return std::string(data->begin(), data->end());
}

std::mutex overridesMutex;
std::optional<std::vector<KRTReaderResource>> articleFinderOverride;
std::optional<std::vector<KRTReaderResource>> readerViewOverride;

}  // namespace

std::vector<KRTReaderResource> KRTReaderResources::articleFinderResources() {
    {
        // The lock covers only this block, so no bundle is read while it is held. The caller gets
        // a copy that a later replacement cannot change.
        std::lock_guard lock(overridesMutex);
        if (articleFinderOverride) return *articleFinderOverride;
    }
    return {{"ReaderArticleFinder", resourceText("ReaderArticleFinder", "js"), 0}};
}

std::string KRTReaderResources::readerHTMLSourceURL() {
    auto bundle = outside::Bundle::named("Velloway");
    if (!bundle.ok()) return std::string();
    auto found = bundle->urlForResource("Reader", "html", "Reader");
    return found ? found->absoluteString() : std::string();
}

std::vector<KRTReaderResource> KRTReaderResources::readerViewResources() {
    {
        std::lock_guard lock(overridesMutex);
        // An empty list still counts as an override; only nullopt leads back to the bundle.
        if (readerViewOverride) return *readerViewOverride;
    }
    return {{"ReaderPage", resourceText("ReaderPage", "js"), 0}, {"ReaderView", resourceText("ReaderView", "js"), 2}};
}

void KRTReaderResources::setArticleFinderResourcesForTesting(std::optional<std::vector<KRTReaderResource>> resources) {
    std::lock_guard lock(overridesMutex);
    articleFinderOverride = std::move(resources);
}

void KRTReaderResources::setReaderViewResourcesForTesting(std::optional<std::vector<KRTReaderResource>> resources) {
    std::lock_guard lock(overridesMutex);
    readerViewOverride = std::move(resources);
}
