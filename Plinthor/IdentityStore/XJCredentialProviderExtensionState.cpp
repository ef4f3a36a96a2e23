#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"

XJCredentialProviderExtensionState::XJCredentialProviderExtensionState(
    bool enabled, bool supportsIncrementalUpdates, std::optional<std::string> localizedDisplayName,
    std::optional<std::string> credentialIdentityStoreIdentifier, std::optional<std::string> providerBundleID,
    std::optional<std::string> providerExtensionBundleID)
    : enabled_(enabled),
      supportsIncrementalUpdates_(supportsIncrementalUpdates),
      localizedDisplayName_(std::move(localizedDisplayName)),
      credentialIdentityStoreIdentifier_(std::move(credentialIdentityStoreIdentifier)),
      providerBundleID_(std::move(providerBundleID)),
      providerExtensionBundleID_(std::move(providerExtensionBundleID)) {}

XJCredentialProviderExtensionState::XJCredentialProviderExtensionState(bool enabled, bool supportsIncrementalUpdates,
                                                                       std::optional<std::string> localizedDisplayName,
                                                                       std::optional<std::string> providerBundleID,
                                                                       std::optional<std::string> providerExtensionBundleID)
    : XJCredentialProviderExtensionState(enabled, supportsIncrementalUpdates, std::move(localizedDisplayName), std::nullopt,
                                         std::move(providerBundleID), std::move(providerExtensionBundleID)) {}

XJCredentialProviderExtensionState::XJCredentialProviderExtensionState(bool enabled, bool supportsIncrementalUpdates)
    : XJCredentialProviderExtensionState(enabled, supportsIncrementalUpdates, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt) {}

std::shared_ptr<XJCredentialProviderExtensionState>
XJCredentialProviderExtensionState::credentialProviderExtensionWithDisabledState() {
    return std::make_shared<XJCredentialProviderExtensionState>(false, false);
}

std::shared_ptr<XJCredentialProviderExtensionState> XJCredentialProviderExtensionState::copy() const {
    return std::make_shared<XJCredentialProviderExtensionState>(enabled_, supportsIncrementalUpdates_,
                                                                localizedDisplayName_,
                                                                credentialIdentityStoreIdentifier_, providerBundleID_,
                                                                providerExtensionBundleID_);
}

namespace {
void encodeOptional(outside::KeyedArchiver& coder, std::string_view key, const std::optional<std::string>& value) {
    if (value) coder.encodeString(key, *value);
}

const bool extensionStateRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(XJCredentialProviderExtensionState::className),
                                         [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
                                             return XJCredentialProviderExtensionState::initWithCoder(c);
                                         });
    return true;
}();
}  // namespace

void XJCredentialProviderExtensionState::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeBool("enabled", enabled_);
    coder.encodeBool("supportsIncrementalUpdates", supportsIncrementalUpdates_);
    encodeOptional(coder, "localizedDisplayName", localizedDisplayName_);
    encodeOptional(coder, "credentialIdentityStoreIdentifier", credentialIdentityStoreIdentifier_);
    encodeOptional(coder, "providerBundleID", providerBundleID_);
    encodeOptional(coder, "providerExtensionBundleID", providerExtensionBundleID_);
}

std::shared_ptr<XJCredentialProviderExtensionState> XJCredentialProviderExtensionState::initWithCoder(
    outside::KeyedUnarchiver& coder) {
    (void)extensionStateRegistered;
    bool enabled = coder.decodeBool("enabled");
    bool incremental = coder.decodeBool("supportsIncrementalUpdates");
    auto name = coder.decodeString("localizedDisplayName");
    auto store = coder.decodeString("credentialIdentityStoreIdentifier");
    auto provider = coder.decodeString("providerBundleID");
    auto extension = coder.decodeString("providerExtensionBundleID");
    if (coder.error()) return nullptr;
    return std::make_shared<XJCredentialProviderExtensionState>(enabled, incremental, std::move(name), std::move(store),
                                                                std::move(provider), std::move(extension));
}
