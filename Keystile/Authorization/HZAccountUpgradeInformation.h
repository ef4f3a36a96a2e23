// What a website's account can be upgraded to, as the app extension that offers account
// modifications reports it; and the provider that answers it per domain and app. This system
// has no account-modification extensions, so its provider always answers that there is none.
//
// HZAccountUpgradeInformation is a plain value; the provider answers at once on the caller's
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Desktop/Extension.h"

class HZAccountUpgradeInformation {
public:
    HZAccountUpgradeInformation(outside::desktop::ExtensionPtr accountModificationExtension,
                                bool supportsUpgradeToStrongPassword, bool supportsUpgradeToSignInWithZantic)
        : extension_(std::move(accountModificationExtension)), strongPassword_(supportsUpgradeToStrongPassword),
          signInWithZantic_(supportsUpgradeToSignInWithZantic) {}

    const outside::desktop::ExtensionPtr& accountModificationExtension() const { return extension_; }
    bool supportsUpgradeToStrongPassword() const { return strongPassword_; }
    bool supportsUpgradeToSignInWithZantic() const { return signInWithZantic_; }

    // The extension compares as an object (the registry hands out one per extension, so the
    // same one), the flags by value.
    friend bool operator==(const HZAccountUpgradeInformation&, const HZAccountUpgradeInformation&) = default;
    std::size_t hash() const {
        std::size_t h = std::hash<const void*>()(extension_.get());
        h = h * 31 + (strongPassword_ ? 1 : 0);
        return h * 31 + (signInWithZantic_ ? 1 : 0);
    }

private:
    outside::desktop::ExtensionPtr extension_;
    bool strongPassword_;
    bool signInWithZantic_;
};

class HZAccountUpgradeInformationProvider {
public:
    virtual ~HZAccountUpgradeInformationProvider() = default;
    virtual void accountModificationState(const std::string& domain, const std::string& applicationBundleIdentifier,
                                          std::function<void(std::optional<HZAccountUpgradeInformation>)> completion) = 0;
};

class HZAccountUpgradeInformationProviderImplementation final : public HZAccountUpgradeInformationProvider {
public:
    void accountModificationState(const std::string&, const std::string&,
                                  std::function<void(std::optional<HZAccountUpgradeInformation>)> completion) override {
        completion(std::nullopt);
    }
};
