// Where a new credential can be kept, as the authentication core library names it: the
// password manager app itself (`tallykeepApp`), or another app's credential provider extension
// (`thirdParty`: the extension, the bundle identifier of the app that contains it and that
// app's short name). Equal and hashed by that choice, an extension by its identifier. The
// libraries above add what they draw and ask of a provider (its icon, what it supports).
//
// A plain value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Outside/Desktop/Extension.h"

class HZCredentialProvider {
public:
    enum class Case : std::uint8_t { tallykeepApp, thirdParty };

    static HZCredentialProvider tallykeepApp() { return HZCredentialProvider(); }
    // The extension with the app that contains it: its bundle identifier and short name.
    static HZCredentialProvider thirdParty(outside::desktop::ExtensionPtr extension, std::string bundleIdentifier, std::string localizedName);
    // The extension with the strings read from it: the containing app's identifier (else the
    // app the extension names, else the extension's own) and the containing app's name (else
    // the extension's).
    static HZCredentialProvider thirdParty(outside::desktop::ExtensionPtr extension);

    Case kind() const { return kind_; }
    bool isTallykeepApp() const { return kind_ == Case::tallykeepApp; }
    // thirdParty only; null for the password manager.
    const outside::desktop::ExtensionPtr& extensionObject() const { return extension_; }
    // thirdParty: the bundle identifier of the provider's app and that app's short name; empty
    // for the password manager.
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    const std::string& localizedName() const { return localizedName_; }
    // thirdParty: the extension's own identifier; empty for the password manager.
    const std::string& extensionIdentifier() const;

    friend bool operator==(const HZCredentialProvider& a, const HZCredentialProvider& b) {
        return a.kind_ == b.kind_ && a.extensionIdentifier() == b.extensionIdentifier();
    }

private:
    HZCredentialProvider() = default;
    Case kind_ = Case::tallykeepApp;
    outside::desktop::ExtensionPtr extension_;
    std::string bundleIdentifier_;
    std::string localizedName_;
};

template <>
struct std::hash<HZCredentialProvider> {
    std::size_t operator()(const HZCredentialProvider& p) const noexcept {
        return p.isTallykeepApp() ? 0 : std::hash<std::string>()(p.extensionIdentifier()) ^ 1;
    }
};
