#include "Panemoor/SiteMetadata/Favicons/KRTFaviconResponseCache.h"

#include "Outside/Base/MemoryPressure.h"
#include "Outside/Base/NotificationCenter.h"

KRTFaviconResponseCache::KRTFaviconResponseCache() {
    outside::MemoryPressureMonitor::shared();
    // Heard on the posting thread: emptying takes only the cache's own lock.
    memoryPressure_ = outside::NotificationCenter::defaultCenter().addObserver(
        outside::memoryPressureNotification, nullptr, nullptr, [this](const outside::Notification&) { removeAllResponses(); });
}

KRTFaviconResponseCache::Response KRTFaviconResponseCache::response(const std::string& urlString, const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(urlString);
    if (entry == entries_.end()) return nullptr;
    auto found = entry->second.find(key);
    return found == entry->second.end() ? nullptr : found->second;
}

void KRTFaviconResponseCache::setResponse(const std::string& urlString, const std::string& key, Response response) {
    std::lock_guard lock(mutex_);
    entries_[urlString][key] = std::move(response);
}

void KRTFaviconResponseCache::removeResponse(const std::string& urlString, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto entry = entries_.find(urlString); entry != entries_.end()) entry->second.erase(key);
}

void KRTFaviconResponseCache::removeResponsesOfURL(const std::string& urlString) {
    std::lock_guard lock(mutex_);
    entries_.erase(urlString);
}

void KRTFaviconResponseCache::removeAllResponses() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::size_t KRTFaviconResponseCache::urlCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}
