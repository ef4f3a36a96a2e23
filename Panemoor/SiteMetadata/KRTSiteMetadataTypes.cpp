/*
 * Gives requests their identity and log text, ties a provider to its delegate, and turns
 * priorities and typed text into strings. Hash and equality together let requests serve as map
 * keys.
 */
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

#include <cstdio>
#include <typeinfo>

#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

std::string KRTStringFromSiteMetadataRequestPriority(std::int64_t priority) {
    switch (priority) {
    case 0: return "KRTSiteMetadataRequestPriorityLow";
    case 1: return "KRTSiteMetadataRequestPriorityMedium";
    case 2: return "KRTSiteMetadataRequestPriorityHigh";
    default: return "Unknown KRTSiteMetadataRequestPriority";
    }
}

KRTSiteMetadataRequest::KRTSiteMetadataRequest(std::optional<outside::URL> url,
                                               std::optional<outside::Value::Dictionary> extraInfo)
    : url_(std::move(url)), extraInfo_(std::move(extraInfo)) {
    activity_.run([this] {
        siteMetadataLog().notice("Created site metadata request for {}",
                                 {outside::log::Hashed(url_ ? url_->absoluteString() : std::string())});
    });
}

KRTSiteMetadataRequest::~KRTSiteMetadataRequest() = default;

// Built on first use, not in the constructor, where the virtual className() would still give the
// base class's name. call_once covers threads that share the request and ask at the same time.
const std::string& KRTSiteMetadataRequest::description() const {
    std::call_once(descriptionOnce_, [this] {
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
        description_ = "<" + className() + ": " + address + ", url: " + (url_ ? url_->absoluteString() : "(null)") + ">";
    });
    return description_;
}

bool KRTSiteMetadataRequest::isSameClass(const KRTSiteMetadataRequest& other) const {
    return typeid(*this) == typeid(other);
}

bool KRTSiteMetadataRequest::isEqual(const KRTSiteMetadataRequest& other) const {
    if (this == &other) return true;
    return isSameClass(other) && url_ == other.url_ && extraInfo_ == other.extraInfo_;
}

// Only the URL's text counts, so requests that differ in class or extra information collide here
// and isEqual tells them apart.
std::size_t KRTSiteMetadataRequest::hash() const {
    return url_ ? std::hash<std::string>{}(url_->absoluteString()) : 0;
}

// The link is weak, so a provider does not keep its delegate alive. Callers get null once the
// delegate is gone, and must hold the returned pointer for as long as they use it.
std::shared_ptr<KRTSiteMetadataProviderDelegate> KRTSiteMetadataProvider::providerDelegate() const {
    std::lock_guard lock(delegateMutex_);
    return providerDelegate_.lock();
}

void KRTSiteMetadataProvider::setProviderDelegate(std::weak_ptr<KRTSiteMetadataProviderDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    providerDelegate_ = std::move(delegate);
}

std::string KRTSiteMetadataHostForUserTypedString(const std::string& text) {
    auto url = lumora_URLWithUserTypedString(text);
    return url && url->host() ? *url->host() : std::string();
}
