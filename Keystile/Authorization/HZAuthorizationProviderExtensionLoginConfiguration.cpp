#include "Keystile/Authorization/HZAuthorizationProviderExtensionLoginConfiguration.h"


using outside::Value;

namespace outside::keystile::devicelogin {

std::optional<std::string> Forwarding::readString(std::string_view key, bool guarded) const {
    if (!answers(key, guarded)) return std::nullopt;
    auto v = object_->value(key);
    return v && v->asString() ? std::optional<std::string>(*v->asString()) : std::nullopt;
}

void Forwarding::writeString(std::string_view key, bool guarded, std::optional<std::string> value) {
    if (!answers(key, guarded)) return;
    object_->setValue(key, value ? std::optional<Value>(Value(std::move(*value))) : std::nullopt);
}

std::optional<outside::URL> Forwarding::readURLValue(std::string_view key, bool guarded) const {
    auto text = readString(key, guarded);
    return text ? outside::URL::parse(*text) : std::nullopt;
}

void Forwarding::writeURLValue(std::string_view key, bool guarded, std::optional<outside::URL> value) {
    writeString(key, guarded, value ? std::optional<std::string>(value->absoluteString()) : std::nullopt);
}

std::optional<Value> Forwarding::readObject(std::string_view key, bool guarded) const {
    if (!answers(key, guarded)) return std::nullopt;
    return object_->value(key);
}

void Forwarding::writeObject(std::string_view key, bool guarded, std::optional<Value> value) {
    if (answers(key, guarded)) object_->setValue(key, std::move(value));
}

std::optional<outside::Data> Forwarding::readDataValue(std::string_view key, bool guarded) const {
    auto v = readObject(key, guarded);
    return v && v->asData() ? std::optional<outside::Data>(*v->asData()) : std::nullopt;
}

void Forwarding::writeDataValue(std::string_view key, bool guarded, std::optional<outside::Data> value) {
    writeObject(key, guarded, value ? std::optional<Value>(Value(std::move(*value))) : std::nullopt);
}

bool Forwarding::readBool(std::string_view key, bool guarded) const {
    auto v = readObject(key, guarded);
    return v && v->asBool() && *v->asBool();
}

void Forwarding::writeBool(std::string_view key, bool guarded, bool value) { writeObject(key, guarded, Value(value)); }

std::int64_t Forwarding::readInt(std::string_view key, bool guarded) const {
    auto v = readObject(key, guarded);
    return v && v->asInt64() ? *v->asInt64() : 0;
}

void Forwarding::writeInt(std::string_view key, bool guarded, std::int64_t value) { writeObject(key, guarded, Value(value)); }

std::uint64_t Forwarding::readUnsigned(std::string_view key, bool guarded) const {
    auto v = readObject(key, guarded);
    return v && v->asUInt64() ? *v->asUInt64() : 0;
}

void Forwarding::writeUnsigned(std::string_view key, bool guarded, std::uint64_t value) { writeObject(key, guarded, Value(value)); }

}  // namespace outside::keystile::devicelogin

HZAuthorizationProviderExtensionLoginConfiguration::HZAuthorizationProviderExtensionLoginConfiguration(std::shared_ptr<Platform> configuration)
    : Forwarding(configuration), configuration_(std::move(configuration)) {
    for (auto& mapping : configuration_->kerberosTicketMappings())
        mappings_.push_back(std::make_shared<HZAuthorizationProviderExtensionKerberosMapping>(mapping));
}

std::shared_ptr<HZAuthorizationProviderExtensionLoginConfiguration> HZAuthorizationProviderExtensionLoginConfiguration::initWithClientID(
    std::string clientID, std::string issuer, outside::URL tokenEndpointURL, outside::URL jwksEndpointURL, std::string audience) {
    return std::make_shared<HZAuthorizationProviderExtensionLoginConfiguration>(
        Platform::make(std::move(clientID), std::move(issuer), tokenEndpointURL, jwksEndpointURL, std::move(audience)));
}

void HZAuthorizationProviderExtensionLoginConfiguration::configurationWithOpenIDConfigurationURL(
    const outside::URL& url, const std::string& clientID, const std::optional<std::string>& issuer,
    std::function<void(std::shared_ptr<HZAuthorizationProviderExtensionLoginConfiguration>, std::optional<outside::Error>)> completion) {
    Platform::fromOpenIDConfiguration(url, clientID, issuer, [completion = std::move(completion)](outside::Result<std::shared_ptr<Platform>> made) {
        if (!made) return completion(nullptr, made.error());
        completion(std::make_shared<HZAuthorizationProviderExtensionLoginConfiguration>(std::move(*made)), std::nullopt);
    });
}

std::shared_ptr<HZAuthorizationProviderExtensionUserLoginConfiguration> HZAuthorizationProviderExtensionUserLoginConfiguration::initWithLoginUserName(
    std::string loginUserName) {
    auto platform = std::make_shared<Platform>();
    platform->setValue("loginUserName", Value(std::move(loginUserName)));
    return std::make_shared<HZAuthorizationProviderExtensionUserLoginConfiguration>(std::move(platform));
}
