#include <map>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

namespace {

std::optional<std::string> siteOf(const std::string& address) {
    auto url = outside::URL::parse(address);
    if (!url || !url->host()) return std::nullopt;
    if (auto domain = outside::highLevelDomain(*url->percentEncodedHost())) return domain;
    return url->host();
}

// Kinds that name the item outright, as the interface titles them.
const std::map<std::string, std::string, std::less<>>& namingKinds() {
    static const std::map<std::string, std::string, std::less<>> kinds{
        {"address", "Address"},
        {"apiKey", "API Key"},
        {"customFields", "Custom Field"},
        {"driversLicense", "Driver's license"},
        {"generatedPassword", "Generated Password"},
        {"identityDocument", "Identity Document"},
        {"itemReference", "Item Reference"},
        {"passport", "Passport"},
        {"personName", "Person Name"},
        {"sshKey", "SSH Key"},
        {"wifi", "WiFi"},
    };
    return kinds;
}

}  // namespace

std::string HZImportableItem::displayTitle() const {
    if (!title.empty()) {
        auto url = outside::URL::parse(title);
        if (url && url->scheme() == "https" && url->host()) {
            if (auto domain = siteOf(title)) return *domain;
        }
        return title;
    }
    std::optional<std::string> candidate;
    for (const auto& credential : credentials) {
        if (const auto* other = std::get_if<HZImportableCredential::Other>(&credential.value)) {
            if (auto named = namingKinds().find(other->kind); named != namingKinds().end()) return named->second;
            if (other->kind == "creditCard") candidate = "Credit Card";
        } else if (std::holds_alternative<HZImportableCredential::BasicAuthentication>(credential.value)) {
            if (!urls.empty()) {
                if (auto site = siteOf(urls.front())) return *site;
            }
        } else if (std::holds_alternative<HZImportableCredential::Note>(credential.value)) {
            candidate = "Note";
        } else if (const auto* passkey = std::get_if<HZImportableCredential::Passkey>(&credential.value)) {
            if (!candidate) candidate = passkey->relyingPartyIdentifier;
        } else if (const auto* code = std::get_if<HZImportableCredential::TOTP>(&credential.value)) {
            if (!candidate && code->userName) candidate = *code->userName;
        }
    }
    return candidate.value_or("Importable Item");
}
