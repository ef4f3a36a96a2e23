/*
 * Keeps browser events in one in-memory list per kind, oldest first, with one mutex guarding the
 * lists of a source. `make` checks a window proxy event, but `sendEvent` appends whatever it is
 * given, so a sender that wants the checks has to build its event through `make`.
 */
#include "Outside/Sedgefen/SedgefenStreams.h"

namespace outside::sedgefen {

outside::Result<WindowProxyEvent> WindowProxyEvent::make(std::string domain, std::string openedDomain, outside::Date visited,
                                                         std::int32_t property, outside::Value accessedPropertyDirectly) {
    if (domain.empty() || openedDomain.empty())
        return outside::Error::withDescription(std::string(errorDomain), 1, "A window proxy event needs both domains");
    // An empty result and a number such as 2 both end in error 2; 0 and 1 pass, and the value is
    // stored as it was given.
    const auto flag = accessedPropertyDirectly.asInt64();
    if (!flag || (*flag != 0 && *flag != 1))
        return outside::Error::withDescription(std::string(errorDomain), 2, "The direct access flag must be 0 or 1");
    return WindowProxyEvent{std::move(domain), std::move(openedDomain), visited, property, std::move(accessedPropertyDirectly)};
}

void StreamSource::sendEvent(const WindowProxyEvent& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
}

void StreamSource::sendEvent(const AutomaticPasswordChangeEvent& event) {
    std::lock_guard lock(mutex_);
    passwordChangeEvents_.push_back(event);
}

void StreamSource::sendEvent(const SecurityRecommendationEvent& event) {
    std::lock_guard lock(mutex_);
    securityRecommendationEvents_.push_back(event);
}

// The copy is made before the lock is released, so a caller can walk through it while other
// threads go on sending.
std::vector<SecurityRecommendationEvent> StreamSource::receivedSecurityRecommendationEvents() const {
    std::lock_guard lock(mutex_);
    return securityRecommendationEvents_;
}

std::vector<AutomaticPasswordChangeEvent> StreamSource::receivedAutomaticPasswordChangeEvents() const {
    std::lock_guard lock(mutex_);
    return passwordChangeEvents_;
}

std::vector<WindowProxyEvent> StreamSource::receivedEvents() const {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace outside::sedgefen
