// The favicon provider's last answers, by request URL and then by the request's size and
// fallback. It holds at most `maximumURLCount` URLs: storing an answer for one more drops
// every answer of the URL used longest ago (an answer read or stored counts as a use), which
// the next lookup of that URL rebuilds from the store. Thread-safe.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class KRTFaviconResponse;

class KRTFaviconResponseCache {
public:
    using Response = std::shared_ptr<const KRTFaviconResponse>;
    static constexpr std::size_t defaultMaximumURLCount = 2000;

    explicit KRTFaviconResponseCache(std::size_t maximumURLCount = defaultMaximumURLCount);

    Response response(const std::string& urlString, const std::string& key);
    void setResponse(const std::string& urlString, const std::string& key, Response response);
    void removeResponse(const std::string& urlString, const std::string& key);
    void removeResponsesOfURL(const std::string& urlString);
    std::size_t urlCount() const;

private:
    struct URLEntry {
        std::map<std::string, Response> byKey;
        std::list<std::string>::iterator recency;
    };
    void touch(URLEntry& entry);

    const std::size_t maximumURLCount_;
    mutable std::mutex mutex_;
    // Guarded by mutex_; URLs by their last use, the most recent last.
    std::unordered_map<std::string, URLEntry> entries_;
    std::list<std::string> recency_;
};
