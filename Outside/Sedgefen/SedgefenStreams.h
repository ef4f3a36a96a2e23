// The on-device event store's browser streams and their events.
//
// A stream has a source that events are sent to; the store keeps what each stream received
// (in memory, for the process) and hands it back to readers. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"

namespace outside::sedgefen {

inline constexpr std::string_view errorDomain = "com.zantic.Sedgefen";

// A window proxy event of the browser stream: a page (domain) used a property of the window it
// opened (opened domain).
struct WindowProxyEvent {
    std::string domain;
    std::string openedDomain;
    outside::Date visited;
    std::int32_t property = 0;
    // A number holding 0 or 1.
    outside::Value accessedPropertyDirectly;

    // Fails when a domain is empty or the flag is no 0 or 1 number.
    static outside::Result<WindowProxyEvent> make(std::string domain, std::string openedDomain, outside::Date visited,
                                                  std::int32_t property, outside::Value accessedPropertyDirectly);
};

class StreamSource {
public:
    void sendEvent(const WindowProxyEvent& event);
    // What the stream received, oldest first.
    std::vector<WindowProxyEvent> receivedEvents() const;

private:
    mutable std::mutex mutex_;
    std::vector<WindowProxyEvent> events_;
};

class Stream {
public:
    explicit Stream(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<StreamSource>& source() const { return source_; }

private:
    std::string identifier_;
    std::shared_ptr<StreamSource> source_ = std::make_shared<StreamSource>();
};

}  // namespace outside::sedgefen
