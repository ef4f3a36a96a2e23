// The favicon provider's last answers, by request URL and then by the request's size and
// fallback. It has no count or cost limit: every answer stays until it is replaced or removed,
// or until the system runs short of memory (`outside::memoryPressureNotification`), when the
// cache empties and the next lookup of each URL rebuilds its answers from the store.
// Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Outside/Dispatch/Subscription.h"

class KRTFaviconResponse;

class KRTFaviconResponseCache {
public:
    using Response = std::shared_ptr<const KRTFaviconResponse>;

    KRTFaviconResponseCache();

    Response response(const std::string& urlString, const std::string& key) const;
    void setResponse(const std::string& urlString, const std::string& key, Response response);
    void removeResponse(const std::string& urlString, const std::string& key);
    void removeResponsesOfURL(const std::string& urlString);
    void removeAllResponses();
    std::size_t urlCount() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::map<std::string, Response>> entries_;  // guarded by mutex_
    outside::Subscription memoryPressure_;
};
