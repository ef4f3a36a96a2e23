// Which credential provider filled a password: an application and, optionally, its provider
// extension. The password manager application fills without an extension of its own, so
// when it is named without one it stands as its own extension too.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProvider.h"

namespace outside::keystile {
// The bundle identifier of the system's password manager application.
inline constexpr std::string_view passwordManagerBundleIdentifier = KRTTallykeepAppBundleIdentifier;
}  // namespace outside::keystile

class HZAutoFillCredentialProviderInformation {
public:
    HZAutoFillCredentialProviderInformation(std::string applicationBundleID, std::optional<std::string> extensionBundleID)
        : applicationBundleID_(std::move(applicationBundleID)), extensionBundleID_(std::move(extensionBundleID)) {
        if (!extensionBundleID_ && applicationBundleID_ == outside::keystile::passwordManagerBundleIdentifier)
            extensionBundleID_ = applicationBundleID_;
    }
    // From a provider value of the core library: both identifiers as they are, no rule applied.
    static HZAutoFillCredentialProviderInformation initWithProvider(const JWXCredentialProvider& provider) {
        HZAutoFillCredentialProviderInformation information(provider.applicationBundleIdentifier, std::string());
        information.extensionBundleID_ = provider.extensionBundleIdentifier;
        return information;
    }

    const std::string& applicationBundleID() const { return applicationBundleID_; }
    const std::optional<std::string>& extensionBundleID() const { return extensionBundleID_; }
    friend bool operator==(const HZAutoFillCredentialProviderInformation&, const HZAutoFillCredentialProviderInformation&) = default;

private:
    std::string applicationBundleID_;
    std::optional<std::string> extensionBundleID_;
};
