// Has the system's network-activity analytics service forget host names for the browser: every
// record of them, whatever its date. The service's libraries are bound once per process, on
// the first request; without them every request answers NO.
//
// Any thread. The call returns once the request is submitted; the service's later reply is
// only logged.
#pragma once

#include <string>
#include <vector>

class KRTPrivacyTransparencyController {
public:
    KRTPrivacyTransparencyController() = delete;

    // YES when the service took the request; NO when it is not available or refused it.
    static bool removeHostnames(const std::vector<std::string>& hostnames);
};
