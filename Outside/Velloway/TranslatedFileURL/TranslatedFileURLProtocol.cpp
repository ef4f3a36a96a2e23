/*
 * Answers URL loads from local files by handing plain functions to the URL loading system, along
 * with a ProtocolInfo pointer that comes back to them as the context. Registration has to come
 * first. A load then asks the info for the file behind its URL, reads that file whole, and tells
 * the client either of one failure or of the response, the data and the end, in that order.
 */
#include "Outside/Velloway/TranslatedFileURL/TranslatedFileURLProtocol.h"

#include <mutex>
#include <set>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/FileSystem.h"

namespace Velloway::TranslatedFileURLProtocol {

namespace {

// Larger files are refused rather than read into memory whole.
constexpr std::size_t kTranslatedFileMaximumBytes = std::size_t{256} << 20;

// The cast holds only for a non-null context that was registered as a ProtocolInfo.
const ProtocolInfo& translatedFileProtocolInfo(const void* context) { return *static_cast<const ProtocolInfo*>(context); }

outside::Error translatedFileURLError(outside::URLSessionErrorCode code, const outside::URL& url) {
    outside::Error error(std::string(outside::kURLSessionErrorDomain), static_cast<std::int64_t>(code));
    error.userInfo[std::string(outside::kURLErrorFailingURLStringKey)] = url.absoluteString();
    return error;
}

}  // namespace

void registerProtocol(const ProtocolInfo* info) {
    if (!info) return;
    static std::mutex mutex;
    // Never destroyed, so a call made while the process exits still finds it.
    static auto* registered = new std::set<const ProtocolInfo*>;
    {
        std::lock_guard lock(mutex);
        // insert tells whether the address is new, so when several threads pass the same info,
        // just one goes on to register it.
        if (!registered->insert(info).second) return;
    }
    outside::URLProtocolImplementation implementation;
    implementation.context = info;
    implementation.canHandleRequest = &canHandleRequest;
    implementation.createCanonicalRequest = &createCanonicalRequest;
    implementation.requestsAreCacheEquivalent = &requestsAreCacheEquivalent;
    implementation.start = &start;
    outside::registerURLProtocol(implementation);
    outside::registerSchemeForCustomProtocol(info->scheme());
}

bool canHandleRequest(const outside::URLRequest& request, const void* context) {
    // Only the info's scheme is lowercased here; the request's is compared as it stands, so it has
    // to be in lower case already.
    return outside::asciiLowercase(translatedFileProtocolInfo(context).scheme()) == request.url.scheme();
}

outside::URLRequest createCanonicalRequest(const outside::URLRequest& request, const void*) { return request; }

bool requestsAreCacheEquivalent(const outside::URLRequest&, const outside::URLRequest&, const void*) { return false; }

void start(const outside::URLProtocolLoad& load, const void* context) {
    const outside::URL& url = load.request.url;
    std::optional<outside::URL> fileURL = translatedFileProtocolInfo(context).fileURLForURL(url);
    std::optional<std::filesystem::path> path = fileURL ? fileURL->filePath() : std::nullopt;
    // Covers both a URL that maps to nothing and one that maps to a URL without a file path.
    if (!path) return load.client.didFailWithError(translatedFileURLError(outside::URLSessionErrorCode::BadURL, url));
    outside::Result<outside::Data> data = outside::readFile(*path, kTranslatedFileMaximumBytes);
    if (!data) return load.client.didFailWithError(data.error());
    std::string extension = path->extension().string();
    // extension() keeps its dot, so ".html" is looked up as "html". A name without an extension
    // gets no MIME type.
    outside::URLProtocolResponse response{
        .url = url,
        .mimeType = extension.empty() ? std::nullopt : outside::preferredMIMETypeForPathExtension(extension.substr(1)),
        .expectedContentLength = static_cast<std::int64_t>(data->size()),
        .textEncodingName = std::nullopt,
        .cachingAllowed = false,
    };
    load.client.didReceiveResponse(response);
    load.client.didLoadData(*data);
    load.client.didFinishLoading();
}

}  // namespace Velloway::TranslatedFileURLProtocol
