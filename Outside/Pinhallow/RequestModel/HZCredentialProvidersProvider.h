// Which credential providers are enabled: the agent asks it which ones an app has before it
// lets the app receive delivered verification codes, and the password manager whether it is
// itself turned on before it asks for those codes.
//
// Implementations are thread-safe; the completion may run on any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Outside/Pinhallow/RequestModel/HZCredentialProvider.h"

class HZCredentialProvidersProvider {
public:
    virtual ~HZCredentialProvidersProvider() = default;
    // The identifiers of the enabled credential providers that the app with this bundle
    // identifier contains; empty when it has none.
    virtual void enabledProviders(const std::string& applicationBundleID, std::function<void(std::vector<std::string>)> completion) = 0;
    // Whether the user turned `provider` on: the password manager app as the source of
    // AutoFill, or another app's extension.
    virtual bool providerIsEnabled(const HZCredentialProvider& provider) = 0;
};
