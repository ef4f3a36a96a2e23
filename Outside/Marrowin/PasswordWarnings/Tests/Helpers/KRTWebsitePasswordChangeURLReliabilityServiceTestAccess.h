// How tests make the reliability service over a session of their own, which answers the
// service's requests as the test says (the service builds its addresses from the site it is
// given, and the code under test gives it https sites that no test server serves).
#pragma once

#include <chrono>
#include <memory>

#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"

class KRTWebsitePasswordChangeURLReliabilityServiceTestAccess {
public:
    static std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityServiceImplementation> make(std::shared_ptr<outside::URLSession> session,
                                                                                             std::chrono::milliseconds timeout = std::chrono::seconds(6)) {
        return std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(
            new KRTWebsitePasswordChangeURLReliabilityServiceImplementation(std::move(session), timeout));
    }
};
