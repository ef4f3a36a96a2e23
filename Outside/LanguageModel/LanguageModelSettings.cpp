/*
 * Loads and saves the model's settings through Defaults, and keeps the API key apart from them in
 * a Vaultring store. Reading is lenient: an unusable value becomes an empty optional, while
 * failing to open the domain or the store is returned as an error. Writing handles one setting at
 * a time, and an empty optional removes its key. The API key functions look items up by service
 * and endpoint URL, so callers must pass both of them the same URL text.
 */
#include "Outside/LanguageModel/LanguageModelSettings.h"

#include <cmath>

#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::lm {

namespace {

// An empty string counts as unset, so callers need to test only the optional.
std::optional<std::string> nonEmpty(const Defaults& defaults, std::string_view key) {
    auto value = defaults.stringForKey(key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// Synchronizes on every call, so when write() stops at a failure, the settings handled before it
// have already been changed.
Status put(Defaults& defaults, std::string_view key, const std::optional<Value>& value) {
    if (!value) {
        defaults.removeObject(key);
    } else {
        defaults.setObject(*value, key);
    }
    return defaults.synchronize();
}

Result<std::shared_ptr<vaultring::Vaultring>> openStore(const std::filesystem::path& directory) {
    vaultring::Vaultring::Options options;
    options.directory = directory;
    options.checkIntegrity = false;
    return vaultring::Vaultring::open(options);
}

}  // namespace

LanguageModelSettings LanguageModelSettings::read(const Defaults& defaults) {
    LanguageModelSettings settings;
    settings.endpointURL = nonEmpty(defaults, kEndpointURLKey);
    settings.modelName = nonEmpty(defaults, kModelNameKey);
    settings.denyListPath = nonEmpty(defaults, kDenyListPathKey);
    // The isNumber() test has to come first, because the result of asDouble() is dereferenced.
    if (auto value = defaults.objectForKey(kRequestTimeoutSecondsKey); value && value->isNumber()) {
        double seconds = *value->asDouble();
        // Zero, negative, infinite and NaN values leave the field empty: 2.5 is kept, 0 and -5 are
        // dropped.
        if (std::isfinite(seconds) && seconds > 0) settings.requestTimeoutSeconds = seconds;
    }
    return settings;
}

Result<LanguageModelSettings> LanguageModelSettings::readStandard() {
    auto defaults = Defaults::forDomain(kLanguageModelDefaultsDomain);
    if (!defaults) return std::move(defaults).error();
    return read(**defaults);
}

Status LanguageModelSettings::write(Defaults& defaults) const {
    // Generic because the fields hold strings and a double; an empty optional stays empty, which
    // put() turns into a removal.
    auto asValue = [](const auto& optional) -> std::optional<Value> {
        if (!optional) return std::nullopt;
        return Value(*optional);
    };
    if (auto s = put(defaults, kEndpointURLKey, asValue(endpointURL)); !s) return s;
    if (auto s = put(defaults, kModelNameKey, asValue(modelName)); !s) return s;
    if (auto s = put(defaults, kRequestTimeoutSecondsKey, asValue(requestTimeoutSeconds)); !s) return s;
    return put(defaults, kDenyListPathKey, asValue(denyListPath));
}

Result<std::optional<crypto::SecureBytes>> readAPIKey(const std::filesystem::path& vaultringDirectory, std::string_view endpointURL) {
    // Reading makes no store: without one there is no key.
    std::error_code ignored;
    // This overload reports failure through the error code instead of throwing; a failed check
    // yields false and so reads as no key.
    if (!std::filesystem::exists(vaultringDirectory / vaultring::Vaultring::kDatabaseFileName, ignored)) {
        return std::optional<crypto::SecureBytes>{};
    }
    auto store = openStore(vaultringDirectory);
    if (!store) return std::move(store).error();
    vaultring::VaultringQuery query;
    query.service = std::string(kAPIKeyService);
    query.account = std::string(endpointURL);
    auto found = (*store)->find(vaultring::CallerIdentity::currentProcess(), query);
    if (!found) return std::move(found).error();
    // An item with empty data reads the same as no item.
    if (found->empty() || found->front().data.empty()) return std::optional<crypto::SecureBytes>{};
    return std::optional<crypto::SecureBytes>(std::move(found->front().data));
}

Status storeAPIKey(const std::filesystem::path& vaultringDirectory, std::string_view endpointURL, const crypto::SecureBytes& key) {
    auto store = openStore(vaultringDirectory);
    if (!store) return std::move(store).error();
    const auto caller = vaultring::CallerIdentity::currentProcess();
    return (*store)->performTransaction([&]() -> Status {
        vaultring::VaultringQuery query;
        query.service = std::string(kAPIKeyService);
        query.account = std::string(endpointURL);
        // Removing first serves both replacing and deleting: with an empty key the work ends after
        // this step.
        if (auto removed = (*store)->remove(caller, query); !removed) return std::move(removed).error();
        if (key.empty()) return {};
        vaultring::VaultringItem item;
        item.service = std::string(kAPIKeyService);
        item.account = std::string(endpointURL);
        item.label = "Language model API key";
        item.data = key;
        if (auto added = (*store)->add(caller, std::move(item)); !added) return std::move(added).error();
        return {};
    });
}

}  // namespace outside::lm
