// What a password-actions provider answers about an application's passwords: its saved
// credentials, whether it may save, what saving one credential would do, and its domains.
// The library declares this contract and calls nothing of it; another component implements it.
//
// Asynchronous answers come through completions that an implementation calls exactly once,
// on a thread of its choosing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/ProviderData/HZApplicationRecord.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialSaveAction.h"

class HZPasswordCredential;
class XJLumoraCredential;
namespace outside {
class URL;
}

class HZPasswordCredentialActionsProvider {
public:
    virtual ~HZPasswordCredentialActionsProvider() = default;
    virtual void credentials(const HZApplicationRecord& application, const std::optional<outside::URL>& websiteURL,
                             std::function<void(std::vector<std::shared_ptr<XJLumoraCredential>>)> completion) = 0;
    virtual bool canSaveCredentials(const HZApplicationRecord& application, bool isEnabledAsCredentialProvider) = 0;
    virtual void canSaveCredentials(const outside::URL& websiteURL, const HZApplicationRecord& application,
                                    std::function<void(bool)> completion) = 0;
    virtual void allowedTallykeepAppAction(const HZApplicationRecord& application, const std::optional<outside::URL>& websiteURL,
                                           const HZPasswordCredential& credential,
                                           std::function<void(HZPasswordCredentialSaveAction)> completion) = 0;
    virtual void domains(const HZApplicationRecord& application, std::function<void(std::vector<std::string>)> completion) = 0;
    virtual void bestDomain(const HZApplicationRecord& application, std::function<void(std::optional<std::string>)> completion) = 0;
};
