/*
 * Builds touch icon requests, compares them for equality, and describes responses as text. The
 * constructor drops any URL that is not http or https before the base class stores it, so the
 * host, equality and hash work on the filtered URL. Equality looks at the host rather than the
 * whole URL, and the hash uses that host alone, so equal requests land in the same bucket.
 */
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

#include <cstdio>

namespace {

// A file URL, for example, becomes none here; the request is still made, just without a URL.
std::optional<outside::URL> touchIconHTTPFamilyURL(const std::optional<outside::URL>& url) {
    if (url && (url->scheme() == "http" || url->scheme() == "https")) return url;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<KRTTouchIconRequest> KRTTouchIconRequest::requestWithTitle(std::optional<std::string> title,
                                                                           const std::optional<outside::URL>& url,
                                                                           outside::imaging::Size minimumIconSize,
                                                                           outside::imaging::Size maximumIconSize,
                                                                           KRTTouchIconRequestOptions options,
                                                                           KRTTemplateIconMonogramConfigurationPtr monogramConfiguration) {
    return std::make_shared<KRTTouchIconRequest>(std::move(title), url, minimumIconSize, maximumIconSize,
                                                 std::move(monogramConfiguration), options);
}

KRTTouchIconRequest::KRTTouchIconRequest(std::optional<std::string> title, const std::optional<outside::URL>& url,
                                         outside::imaging::Size minimumIconSize, outside::imaging::Size maximumIconSize,
                                         KRTTemplateIconMonogramConfigurationPtr monogramConfiguration,
                                         KRTTouchIconRequestOptions options)
    : KRTSiteMetadataRequest(touchIconHTTPFamilyURL(url)),
      options_(options),
      monogramConfiguration_(std::move(monogramConfiguration)),
      monogramTitle_(std::move(title)),
      minimumIconSize_(minimumIconSize),
      maximumIconSize_(maximumIconSize) {}

// Empty both for a request without a URL and for a URL without a host.
std::string KRTTouchIconRequest::host() const { return url() && url()->host() ? *url()->host() : std::string(); }

// The object's address as text: two equal requests have different identifiers, and an address can
// recur once its request is destroyed.
std::string KRTTouchIconRequest::uniqueIdentifier() const {
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(this));
    return text;
}

bool KRTTouchIconRequest::isEqual(const KRTSiteMetadataRequest& other) const {
    if (this == &other) return true;
    // Must come before the cast below, which is unchecked.
    if (!isSameClass(other)) return false;
    const auto& o = static_cast<const KRTTouchIconRequest&>(other);
    // A missing URL and a URL without a host both give none, so they compare equal.
    auto hostOf = [](const KRTTouchIconRequest& r) { return r.url() ? r.url()->host() : std::nullopt; };
    bool configurationsEqual = (!monogramConfiguration_ && !o.monogramConfiguration_) ||
                               (monogramConfiguration_ && o.monogramConfiguration_ && monogramConfiguration_->isEqual(*o.monogramConfiguration_));
    // The network fetch option is masked out of both sides: requests that differ only in it are
    // equal, while a difference in any other option bit, the title or a size separates them.
    return hostOf(*this) == hostOf(o) && monogramTitle_ == o.monogramTitle_ && minimumIconSize_ == o.minimumIconSize_ &&
           maximumIconSize_ == o.maximumIconSize_ &&
           (options_ & ~KRTTouchIconRequestOptionFetchFromNetwork) == (o.options_ & ~KRTTouchIconRequestOptionFetchFromNetwork) &&
           configurationsEqual;
}

// Requests for one host with different titles or sizes collide here, and isEqual tells them apart.
std::size_t KRTTouchIconRequest::hash() const { return std::hash<std::string>{}(host()); }

std::string KRTTouchIconResponse::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<KRTTouchIconResponse: %p; Touch Icon = ", static_cast<const void*>(this));
    // The casts cut off fractions: a 59.5 by 60 icon reads "59x60".
    std::string icon = touchIcon_ ? std::to_string(int(touchIcon_->size().width)) + "x" + std::to_string(int(touchIcon_->size().height))
                                  : "(null)";
    // "(color)" stands for a color that exists but has no hex form, "(null)" for none.
    std::string color = extractedBackgroundColor_ ? lumora_hexString(*extractedBackgroundColor_).value_or("(color)") : "(null)";
    return head + icon + "; Extracted background color = " + color + "; Generated = " + (generated_ ? "YES" : "NO") + ">";
}
