#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"

#include <cstdio>

#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Outside/Base/URL.h"

HZCredentialServiceIdentifier::HZCredentialServiceIdentifier(std::string identifier, HZCredentialServiceIdentifierType type)
    : identifier_(std::move(identifier)), type_(type) {
    switch (type) {
    case HZCredentialServiceIdentifierType::domain: displayName_ = identifier_; break;
    case HZCredentialServiceIdentifierType::URL: {
        const auto url = outside::URL::parse(identifier_);
        const std::string host = url && url->host() ? *url->host() : std::string();
        displayName_ = host.empty() ? identifier_ : host;
        break;
    }
    case HZCredentialServiceIdentifierType::app:
        HZAuthorizationLog().error("Cannot create an app service identifier without a displayName");
        break;
    }
}

std::shared_ptr<HZCredentialServiceIdentifier> HZCredentialServiceIdentifier::copy() const {
    if (displayName_) return std::make_shared<HZCredentialServiceIdentifier>(identifier_, type_, displayName_);
    return std::make_shared<HZCredentialServiceIdentifier>(identifier_, type_);
}

std::string HZCredentialServiceIdentifier::description() const {
    std::string word;
    switch (static_cast<std::int64_t>(type_)) {
    case 0: word = "domain"; break;
    case 1: word = "url"; break;
    case 2: word = "app"; break;
    default: word = std::to_string(static_cast<std::int64_t>(type_));
    }
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<HZCredentialServiceIdentifier: " + std::string(address) + "; type=" + word + "; identifier=" + identifier_ +
           "; displayName=" + displayName_.value_or("(null)") + ">";
}

void HZCredentialServiceIdentifier::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("HZCredentialServiceIdentifierValue", identifier_);
    coder.encodeInt64("HZCredentialServiceIdentifierType", static_cast<std::int64_t>(type_));
    if (displayName_) coder.encodeString("HZCredentialServiceIdentifierDisplayName", *displayName_);
}

namespace {

const bool credentialServiceIdentifierRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZCredentialServiceIdentifier::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto identifier = coder.decodeString("HZCredentialServiceIdentifierValue").value_or("");
            const auto raw = static_cast<std::uint64_t>(coder.decodeInt64("HZCredentialServiceIdentifierType"));
            const auto type = static_cast<HZCredentialServiceIdentifierType>(raw > 2 ? 0 : raw);
            if (auto name = coder.decodeString("HZCredentialServiceIdentifierDisplayName"))
                return std::make_shared<HZCredentialServiceIdentifier>(std::move(identifier), type, std::move(name));
            return std::make_shared<HZCredentialServiceIdentifier>(std::move(identifier), type);
        });
    return true;
}();

}  // namespace
