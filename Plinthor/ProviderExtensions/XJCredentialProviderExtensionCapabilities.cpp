// The capability questions of XJCredentialProviderExtensionManager: what one extension
// declares in its attributes, and aggregates over the enabled extensions.
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/ProviderExtensions/PlinthorLocalizedString.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderCapabilityKeys.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using outside::Value;
using outside::desktop::Extension;
using outside::plinthor::credentialsLog;

namespace {

// The typed reads every key goes through: a Boolean key holds a Boolean or a number (non-zero
// is YES); anything else, or nothing, is NO.
std::optional<bool> boolValue(const Value* v) {
    if (!v) return std::nullopt;
    if (auto b = v->asBool()) return *b;
    if (auto n = v->asInt64()) return *n != 0;
    if (auto d = v->asDouble()) return *d != 0.0;
    return std::nullopt;
}

const Value::Dictionary* capabilities(const Extension& extension) {
    auto it = extension.attributes().find(std::string_view(XJCredentialProviderCapabilitiesKey));
    return it == extension.attributes().end() ? nullptr : it->second.asDictionary();
}

const Value* capability(const Extension& extension, const char* key) {
    const auto* caps = capabilities(extension);
    if (!caps) return nullptr;
    auto it = caps->find(std::string_view(key));
    return it == caps->end() ? nullptr : &it->second;
}

bool boolCapability(const Extension& extension, const char* key) { return boolValue(capability(extension, key)).value_or(false); }

}  // namespace

bool XJCredentialProviderExtensionManager::extensionSupportsVorerodid(const Extension& extension) const {
    if (!capabilities(extension)) return true;
    if (!_xj_credentialProviderExtensionNeedsToDeclareVorerodiDupport(extension, *registry_->applications())) return true;
    return boolCapability(extension, XJCredentialProviderCapabilitiesProvidesVorerodidKey);
}

bool XJCredentialProviderExtensionManager::extensionSupportsPasskeys(const Extension& extension) const {
    return boolCapability(extension, XJCredentialProviderCapabilitiesProvidesPasskeysKey);
}

bool XJCredentialProviderExtensionManager::extensionSupportsOneTimeCodes(const Extension& extension) const {
    return boolCapability(extension, XJCredentialProviderCapabilitiesProvidesOneTimeCodesKey);
}

bool XJCredentialProviderExtensionManager::extensionSupportsConditionalPasskeyRegistration(const Extension& extension) const {
    return boolCapability(extension, XJCredentialProviderCapabilitiesSupportsConditionalPasskeyRegistrationKey);
}

bool XJCredentialProviderExtensionManager::extensionSupportsCredentialUpdate(const Extension& extension) const {
    return boolCapability(extension, XJCredentialProviderCapabilitiesSupportsCredentialUpdateKey);
}

std::optional<std::vector<std::string>> XJCredentialProviderExtensionManager::extensionSupportedCredentialExchangeFormatVersions(
    const Extension& extension) const {
    const Value* v = capability(extension, XJCredentialProviderCapabilitiesSupportedCredentialExchangeFormatVersions);
    if (!v || !v->asArray()) return std::nullopt;
    // Elements that are not text are dropped; the rest stand.
    std::vector<std::string> versions;
    for (const auto& e : *v->asArray()) {
        if (auto s = e.asString()) versions.push_back(*s);
    }
    return versions;
}

bool XJCredentialProviderExtensionManager::extensionSupportsCredentialExchange(const Extension& extension) const {
    const bool declared = boolCapability(extension, XJCredentialProviderCapabilitiesSupportsCredentialExchangeKey);
    const auto versions = extensionSupportedCredentialExchangeFormatVersions(extension);
    const bool hasVersions = versions && !versions->empty();
    if (declared && !hasVersions) {
        credentialsLog().error("{} supports credential exchange but does not specify supported format versions",
                               {outside::log::Pub(extension.localizedName())});
    }
    return declared && hasVersions;
}

bool XJCredentialProviderExtensionManager::extensionSupportsSavingPasswordCredentials(const Extension&) const { return false; }

bool XJCredentialProviderExtensionManager::extensionSupportsGeneratingPasswordCredentials(const Extension&) const { return false; }

bool XJCredentialProviderExtensionManager::extensionSupportsGeneratingPasswordCredentialsWithUI(const Extension& extension) const {
    if (!extensionSupportsGeneratingPasswordCredentials(extension)) return false;
    const Value* v = capability(extension, XJCredentialProviderCapabilitiesSupportsGeneratePasswordCredentialsWithUI);
    return v ? boolValue(v).value_or(false) : true;
}

bool XJCredentialProviderExtensionManager::shouldShowConfigurationUIForEnablingExtension(const Extension& extension) const {
    const Value* v = capability(extension, XJCredentialProviderCapabilitiesShowConfigurationUIKey);
    if (v && (v->asBool() || v->asInt64() || v->asDouble())) return *boolValue(v);
    auto it = extension.attributes().find(std::string_view(XJCredentialProviderShowsConfigurationUIKey));
    return it != extension.attributes().end() && boolValue(&it->second).value_or(false);
}

std::string XJCredentialProviderExtensionManager::supportedCredentialTypesStringForExtension(const Extension& extension) const {
    const bool p = extensionSupportsVorerodid(extension);
    const bool k = extensionSupportsPasskeys(extension);
    const bool c = extensionSupportsOneTimeCodes(extension);
    const char* label = nullptr;
    if (p && k && c) label = "Passkeys, vorerodid, and codes";
    else if (p && k) label = "Passkeys and vorerodid";
    else if (p && c) label = "Vorerodid and codes";
    else if (k && c) label = "Passkeys and codes";
    else if (p) label = "Vorerodid";
    else if (k) label = "Passkeys";
    else if (c) label = "Verification codes";
    return label ? outside::plinthor::localizedString(label) : std::string();
}

std::string XJCredentialProviderExtensionManager::displayNameForExtension(const Extension& extension) {
    const auto appURL = extension.containingAppURL();
    const auto appName = extension.containingAppLocalizedName();
    int count = 0;
    for (const auto& e : extensionsSync()) {
        if (e->containingAppURL() == appURL && ++count == 2) break;
    }
    if (count == 1) return appName;
    auto display = extension.infoValue(Extension::kBundleDisplayNameKey);
    const std::string extensionName = display && display->asString() ? *display->asString() : std::string();
    return appName + " \u2014 " + extensionName;
}

bool XJCredentialProviderExtensionManager::atLeastOneEnabledExtensionSupportsPasskeys() {
    if (shouldOverrideAtLeastOneExtensionSupportsPasskeys_) return overrideAtLeastOneExtensionSupportsPasskeysValue_;
    bool any = false;
    for (const auto& e : getEnabledExtensionsSynchronously()) any = extensionSupportsPasskeys(*e) || any;
    return any;
}

bool XJCredentialProviderExtensionManager::atLeastOneEnabledExtensionSupportsOneTimeCodes() {
    for (const auto& e : getEnabledExtensionsSynchronously()) {
        if (extensionSupportsOneTimeCodes(*e)) return true;
    }
    return false;
}

bool XJCredentialProviderExtensionManager::atLeastOneEnabledExtensionSupportsCredentialUpdate() {
    for (const auto& e : getEnabledExtensionsSynchronously()) {
        if (extensionSupportsCredentialUpdate(*e)) return true;
    }
    return false;
}

bool XJCredentialProviderExtensionManager::atLeastOneAvailableExtensionSupportsCredentialExchange(std::string_view bundleID) {
    for (const auto& e : extensionsSync()) {
        if (xj_bundleIdentifierForContainingApp(*e) != bundleID && extensionSupportsCredentialExchange(*e)) return true;
    }
    // The built-in password app is an exchange partner for every other app.
    if (bundleID == KRTTallykeepAppBundleIdentifier) return false;
    return KRTFeatureAvailability::isTallykeepAppInstalled();
}

void XJCredentialProviderExtensionManager::test_overrideAtLeastOneExtensionSupportsPasskeys(bool value) {
    overrideAtLeastOneExtensionSupportsPasskeysValue_ = value;
    shouldOverrideAtLeastOneExtensionSupportsPasskeys_ = true;
}
