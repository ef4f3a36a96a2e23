#include "Panemoor/SiteMetadata/Favicons/KRTFaviconResponseCache.h"

#include <algorithm>

KRTFaviconResponseCache::KRTFaviconResponseCache(std::size_t maximumURLCount) : maximumURLCount_(std::max<std::size_t>(1, maximumURLCount)) {}

void KRTFaviconResponseCache::touch(URLEntry& entry) { recency_.splice(recency_.end(), recency_, entry.recency); }

KRTFaviconResponseCache::Response KRTFaviconResponseCache::response(const std::string& urlString, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(urlString);
    if (entry == entries_.end()) return nullptr;
    auto found = entry->second.byKey.find(key);
    if (found == entry->second.byKey.end()) return nullptr;
    touch(entry->second);
    return found->second;
}

void KRTFaviconResponseCache::setResponse(const std::string& urlString, const std::string& key, Response response) {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(urlString);
    if (entry == entries_.end()) {
        while (entries_.size() >= maximumURLCount_) {
            entries_.erase(recency_.front());
            recency_.pop_front();
        }
        recency_.push_back(urlString);
        entry = entries_.emplace(urlString, URLEntry{{}, std::prev(recency_.end())}).first;
    } else {
        touch(entry->second);
    }
    entry->second.byKey[key] = std::move(response);
}

void KRTFaviconResponseCache::removeResponse(const std::string& urlString, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto entry = entries_.find(urlString); entry != entries_.end()) entry->second.byKey.erase(key);
}

void KRTFaviconResponseCache::removeResponsesOfURL(const std::string& urlString) {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(urlString);
    if (entry == entries_.end()) return;
    recency_.erase(entry->second.recency);
    entries_.erase(entry);
}

std::size_t KRTFaviconResponseCache::urlCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}
