// Which credential providers an app has enabled: the agent asks it before it lets an app
// receive delivered verification codes.
//
// Implementations are thread-safe; the completion may run on any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

class HZCredentialProvidersProvider {
public:
    virtual ~HZCredentialProvidersProvider() = default;
    // The identifiers of the enabled credential providers that the app with this bundle
    // identifier contains; empty when it has none.
    virtual void enabledProviders(const std::string& applicationBundleID, std::function<void(std::vector<std::string>)> completion) = 0;
};
