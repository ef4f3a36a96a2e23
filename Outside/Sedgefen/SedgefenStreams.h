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

// An automatic password change that ended: the change-password address of its site, whether it
// changed the password, the error code of a failure (0 otherwise), the kind of browser it ran
// as (0 unknown, 1 desktop, 2 mobile) and whether it went through the privacy relay.
struct AutomaticPasswordChangeEvent {
    std::string url;
    bool success = false;
    std::int64_t errorCode = 0;
    std::int32_t userAgent = 0;
    bool wasPrivacyProxied = false;
    outside::Date date;
    friend bool operator==(const AutomaticPasswordChangeEvent&, const AutomaticPasswordChangeEvent&) = default;
};

// A security recommendation about a saved account: its site's user-visible domain (empty when
// the account has none), the warning's severity and its issue types (a bit set).
struct SecurityRecommendationEvent {
    std::string domain;
    std::int64_t severity = 0;
    std::uint64_t issueTypes = 0;
    outside::Date date;
    friend bool operator==(const SecurityRecommendationEvent&, const SecurityRecommendationEvent&) = default;
};

class StreamSource {
public:
    void sendEvent(const WindowProxyEvent& event);
    void sendEvent(const AutomaticPasswordChangeEvent& event);
    void sendEvent(const SecurityRecommendationEvent& event);
    // What the stream received, oldest first.
    std::vector<WindowProxyEvent> receivedEvents() const;
    std::vector<AutomaticPasswordChangeEvent> receivedAutomaticPasswordChangeEvents() const;
    std::vector<SecurityRecommendationEvent> receivedSecurityRecommendationEvents() const;

private:
    mutable std::mutex mutex_;
    std::vector<WindowProxyEvent> events_;
    std::vector<AutomaticPasswordChangeEvent> passwordChangeEvents_;
    std::vector<SecurityRecommendationEvent> securityRecommendationEvents_;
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
