// How the identity store sees one credential provider extension: whether it is enabled,
// whether it updates its identities incrementally, its display name, its identity store
// identifier and the bundle identifiers of the provider app and its extension. Travels between
// processes and inside archived credential identities, so its archive keys are a format.
//
// Immutable after creation; shared freely between threads. Two states with equal fields are
// still different objects (identity equality, as for any reference object).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"

class XJCredentialProviderExtensionState : public outside::SecureCoding {
public:
    static constexpr std::string_view className = "XJCredentialProviderExtensionState";

    // initWithEnabledState:supportsIncrementalUpdates:localizedDisplayName:credentialIdentityStoreIdentifier:providerBundleID:providerExtensionBundleID:
    XJCredentialProviderExtensionState(bool enabled, bool supportsIncrementalUpdates,
                                       std::optional<std::string> localizedDisplayName,
                                       std::optional<std::string> credentialIdentityStoreIdentifier,
                                       std::optional<std::string> providerBundleID,
                                       std::optional<std::string> providerExtensionBundleID);
    // initWithEnabledState:supportsIncrementalUpdates:localizedDisplayName:providerBundleID:providerExtensionBundleID:
    // (no identity store identifier).
    XJCredentialProviderExtensionState(bool enabled, bool supportsIncrementalUpdates,
                                       std::optional<std::string> localizedDisplayName,
                                       std::optional<std::string> providerBundleID,
                                       std::optional<std::string> providerExtensionBundleID);
    // initWithEnabledState:supportsIncrementalUpdates: (every string absent).
    XJCredentialProviderExtensionState(bool enabled, bool supportsIncrementalUpdates);

    // Both flags off, no strings.
    static std::shared_ptr<XJCredentialProviderExtensionState> credentialProviderExtensionWithDisabledState();

    bool isEnabled() const { return enabled_; }
    bool supportsIncrementalUpdates() const { return supportsIncrementalUpdates_; }
    const std::optional<std::string>& localizedDisplayName() const { return localizedDisplayName_; }
    const std::optional<std::string>& credentialIdentityStoreIdentifier() const { return credentialIdentityStoreIdentifier_; }
    const std::optional<std::string>& providerBundleID() const { return providerBundleID_; }
    const std::optional<std::string>& providerExtensionBundleID() const { return providerExtensionBundleID_; }

    std::shared_ptr<XJCredentialProviderExtensionState> copy() const;

    std::string_view archiveClassName() const override { return className; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static std::shared_ptr<XJCredentialProviderExtensionState> initWithCoder(outside::KeyedUnarchiver& coder);

private:
    bool enabled_;
    bool supportsIncrementalUpdates_;
    std::optional<std::string> localizedDisplayName_;
    std::optional<std::string> credentialIdentityStoreIdentifier_;
    std::optional<std::string> providerBundleID_;
    std::optional<std::string> providerExtensionBundleID_;
};
