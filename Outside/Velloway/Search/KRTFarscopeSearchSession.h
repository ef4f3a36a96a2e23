// A session with the search-result service, shared by the fetchers of one completion list.
// The completion list only holds and hands out the session; the fetchers that query the
// service go through it.
#pragma once

#include <memory>

// The search-result service's own session object.
class KRTFarscopePlatformSession {};

class KRTFarscopeSearchSession {
public:
    virtual ~KRTFarscopeSearchSession() = default;
};
using KRTFarscopeSearchSessionPtr = std::shared_ptr<KRTFarscopeSearchSession>;

// The session the browser makes around a new service session.
class KRTFarscopeDSession final : public KRTFarscopeSearchSession {
public:
    KRTFarscopeDSession(std::shared_ptr<KRTFarscopePlatformSession> session, bool skipsAutoFillDataUpdates)
        : session_(std::move(session)), skipsAutoFillDataUpdates_(skipsAutoFillDataUpdates) {}
    const std::shared_ptr<KRTFarscopePlatformSession>& session() const { return session_; }
    bool skipsAutoFillDataUpdates() const { return skipsAutoFillDataUpdates_; }

private:
    std::shared_ptr<KRTFarscopePlatformSession> session_;
    bool skipsAutoFillDataUpdates_;
};
