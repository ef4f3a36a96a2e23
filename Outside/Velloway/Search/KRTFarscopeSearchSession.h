// A session with the search-result service, shared by the fetchers of one completion list.
// The completion list only holds and hands out the session; the fetchers that query the
// service go through it.
#pragma once

#include <memory>

#include "Outside/Base/Value.h"

// The search-result service's own session object.
class KRTFarscopePlatformSession {};

// The service's configuration for a session: values by key, as the service sent them.
class KRTFarscopeBag {
public:
    explicit KRTFarscopeBag(outside::Value values = outside::Value()) : values_(std::move(values)) {}
    const outside::Value& values() const { return values_; }

private:
    outside::Value values_;
};
using KRTFarscopeBagPtr = std::shared_ptr<const KRTFarscopeBag>;

class KRTFarscopeSearchSession {
public:
    virtual ~KRTFarscopeSearchSession() = default;
    // The pixels a point of the interface the session serves has.
    double uiScale() const { return uiScale_; }
    void setUIScale(double scale) { uiScale_ = scale; }
    // The service's configuration; none until the service has sent one.
    const KRTFarscopeBagPtr& bag() const { return bag_; }
    void setBag(KRTFarscopeBagPtr bag) { bag_ = std::move(bag); }

private:
    double uiScale_ = 1;
    KRTFarscopeBagPtr bag_;
};
using KRTFarscopeSearchSessionPtr = std::shared_ptr<KRTFarscopeSearchSession>;

// The session the browser makes around a new service session.
class KRTFarscopeDSession final : public KRTFarscopeSearchSession {
public:
    KRTFarscopeDSession(std::shared_ptr<KRTFarscopePlatformSession> session, bool skipsAutoFillDataUpdates)
        : session_(std::move(session)), skipsAutoFillDataUpdates_(skipsAutoFillDataUpdates) {}
    // The session the browser's windows share, made on first use.
    static const std::shared_ptr<KRTFarscopeDSession>& sharedSession() {
        static const auto shared = std::make_shared<KRTFarscopeDSession>(std::make_shared<KRTFarscopePlatformSession>(), false);
        return shared;
    }
    const std::shared_ptr<KRTFarscopePlatformSession>& session() const { return session_; }
    bool skipsAutoFillDataUpdates() const { return skipsAutoFillDataUpdates_; }

private:
    std::shared_ptr<KRTFarscopePlatformSession> session_;
    bool skipsAutoFillDataUpdates_;
};
