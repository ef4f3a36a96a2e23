/*
 * Builds callback values, tests navigated URLs against them and moves them through keyed archives.
 * The three public factories and the archive decoder all end in _initWithCustomScheme, which
 * normalises the path and picks the type. matchesURL and description then switch on that type,
 * while archiving writes just the strings. The decoder is registered while static objects are
 * initialised.
 */
#include "Keystile/Authorization/HZWebAuthenticationSessionCallback.h"

#include <mutex>
#include <stdexcept>

#include "Outside/Base/AsciiCase.h"

namespace {

constexpr const char* kMissingPathReason = "Unexpectedly found nil path when using HTTPS callback.";

// Removes one slash at most: "/done/" becomes "/done", "/done//" becomes "/done/", and "/" becomes
// the empty string. The stored path and the path of a tested URL both go through here, so a
// trailing slash on either side makes no difference.
std::string withoutOneTrailingSlash(std::string text) {
    if (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

bool isHTTPFamily(const outside::URL& url) {
    const auto scheme = outside::asciiLowercase(url.scheme());
    return scheme == "http" || scheme == "https";
}

}  // namespace

HZWebAuthenticationSessionCallback::Ref HZWebAuthenticationSessionCallback::callbackWithCustomScheme(std::string scheme) {
    return _initWithCustomScheme(std::move(scheme), std::nullopt, std::nullopt, std::nullopt);
}

HZWebAuthenticationSessionCallback::Ref HZWebAuthenticationSessionCallback::callbackWithHTTPSHost(std::string host, std::string path) {
    return _initWithCustomScheme(std::nullopt, std::move(host), std::move(path), std::nullopt);
}

HZWebAuthenticationSessionCallback::Ref HZWebAuthenticationSessionCallback::callbackWithDownloadMIMEType(std::string mimeType) {
    return _initWithCustomScheme(std::nullopt, std::nullopt, std::nullopt, std::move(mimeType));
}

// Which strings are present decides the type, not what they hold: an empty host still selects
// HTTPSHostAndPath. Strings that lose to a stronger one are dropped, so a scheme passed along with
// a host is not kept.
HZWebAuthenticationSessionCallback::Ref HZWebAuthenticationSessionCallback::_initWithCustomScheme(
    std::optional<std::string> customScheme, std::optional<std::string> host, std::optional<std::string> path,
    std::optional<std::string> downloadMIMEType) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<HZWebAuthenticationSessionCallback> made(new HZWebAuthenticationSessionCallback());
    if (host) {
        if (!path) throw std::invalid_argument(kMissingPathReason);
        // The leading slash is added before the trailing one is cut: "done/" becomes "/done/" and
        // then "/done", while an empty path becomes "/" and then empty again.
        std::string normalised = path->starts_with('/') ? *path : "/" + *path;
        made->host_ = std::move(*host);
        made->path_ = withoutOneTrailingSlash(std::move(normalised));
        made->callbackType_ = HTTPSHostAndPath;
    } else if (downloadMIMEType) {
        made->downloadMIMEType_ = std::move(*downloadMIMEType);
        made->callbackType_ = DownloadMIMEType;
    } else {
        // With all four strings absent this branch still runs and leaves a callback without a
        // scheme, which matches no URL.
        made->customScheme_ = std::move(customScheme);
        made->callbackType_ = CustomScheme;
    }
    return Ref(std::move(made));
}

bool HZWebAuthenticationSessionCallback::matchesURL(const outside::URL& url) const {
    switch (callbackType_) {
    case HTTPSHostAndPath:
        // setCallbackType can select this case on a value that has no host or path, hence the
        // fallbacks to an empty string.
        return isHTTPFamily(url) && url.host() && outside::equalsIgnoringASCIICase(*url.host(), host_.value_or("")) &&
               outside::equalsIgnoringASCIICase(withoutOneTrailingSlash(url.path()), path_.value_or(""));
    case CustomScheme:
        // HTTP and HTTPS URLs are refused first, so a callback whose custom scheme is "https"
        // never matches.
        return !isHTTPFamily(url) && customScheme_ && outside::equalsIgnoringASCIICase(url.scheme(), *customScheme_);
    default:
        return false;
    }
}

std::string HZWebAuthenticationSessionCallback::description() const {
    switch (callbackType_) {
    case HTTPSHostAndPath:
        return "Callback { URL: https://" + host_.value_or("(null)") + path_.value_or("(null)") + " }";
    case DownloadMIMEType:
        return "Download { mimeType: " + downloadMIMEType_.value_or("(null)") + " }";
    default:
        return "Callback { scheme: " + customScheme_.value_or("(null)") + " }";
    }
}

// Absent strings are left out, and so is the type: one changed through setCallbackType is lost,
// because the decoder derives it afresh.
void HZWebAuthenticationSessionCallback::encodeWithCoder(outside::KeyedArchiver& coder) const {
    if (customScheme_) coder.encodeString("scheme", *customScheme_);
    if (host_) coder.encodeString("host", *host_);
    if (path_) coder.encodeString("path", *path_);
    if (downloadMIMEType_) coder.encodeString("downloadMIMEType", *downloadMIMEType_);
}

void HZWebAuthenticationSessionCallback::registerCoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kClassName), [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            // The type is derived again from the four strings, as the constructor does.
            auto scheme = coder.decodeString("scheme");
            auto host = coder.decodeString("host");
            auto path = coder.decodeString("path");
            auto mimeType = coder.decodeString("downloadMIMEType");
            if (coder.error()) return nullptr;
            // An archive comes from another process: one with a host and no path fails to decode
            // with the constructor's reason instead of raising in the decoding process.
            if (host && !path) {
                coder.failWithError(outside::Error(std::string(HZWebAuthenticationSessionInvalidArgumentDomain), 1,
                                                   {{std::string(outside::ErrorKey::localizedFailureReason), outside::Value(kMissingPathReason)}}));
                return nullptr;
            }
            auto made = _initWithCustomScheme(std::move(scheme), std::move(host), std::move(path), std::move(mimeType));
            // The archive wants a pointer to non-const. Casting const away is legal because the
            // object itself was created non-const.
            return std::const_pointer_cast<HZWebAuthenticationSessionCallback>(made);
        });
    });
}

namespace {
// The comma expression exists for its side effect: initialising this constant registers the
// decoder without an explicit call.
const bool callbackCodingRegistered = (HZWebAuthenticationSessionCallback::registerCoding(), true);
}  // namespace
