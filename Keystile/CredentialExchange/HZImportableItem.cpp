#include <map>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Keystile/CredentialExchange/_HZImportableCredentialTag.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"

namespace {

// The look-ups read this library's own string table.
constexpr KRTLibraryHandle keystileStrings{"Keystile"};

// The registrable domain of an address's host as the password manager shows it; the host
// itself where it has none (an IP address, a bare suffix).
std::optional<std::string> siteOf(const std::string& address) {
    auto url = outside::URL::parse(address);
    if (!url || !url->percentEncodedHost()) return std::nullopt;
    return lumora_highLevelDomainForPasswordManager(*url->percentEncodedHost()).value_or(*url->percentEncodedHost());
}

// Kinds that name the item outright, as the interface titles them, by their tags.
const std::map<std::string, std::string, std::less<>>& namingKinds() {
    static const std::map<std::string, std::string, std::less<>> kinds{
        {"address", "Address"},
        {"api-key", "API Key"},
        {"custom-fields", "Custom Field"},
        {"drivers-license", "Driver's license"},
        {"generated-password", "Generated Password"},
        {"identity-document", "Identity Document"},
        {"item-reference", "Item Reference"},
        {"passport", "Passport"},
        {"person-name", "Person Name"},
        {"ssh-key", "SSH Key"},
        {"wifi", "WiFi"},
    };
    return kinds;
}

}  // namespace

std::vector<std::string> HZImportableItem::urls() const {
    std::vector<std::string> texts;
    if (scope) {
        for (const auto& url : scope->urls) texts.push_back(url.absoluteString());
    }
    return texts;
}

std::string HZImportableItem::displayTitle() const { return displayTitle(keystileStrings); }

std::string HZImportableItem::displayTitle(const KRTLibraryHandle& strings) const {
    if (!title.empty()) {
        auto url = outside::URL::parse(title);
        // The scheme as the title writes it: "HTTPS://…" is not taken for a site.
        const std::string_view scheme = std::string_view(title).substr(0, title.find(':'));
        if (url && scheme == "https" && url->host()) {
            if (auto domain = siteOf(title)) return *domain;
        }
        // An app's address names the first app of the scope.
        if (url && scheme == "android" && scope && !scope->androidApps.empty()) return scope->androidApps.front().bundleID;
        return title;
    }
    const std::vector<std::string> addresses = urls();
    std::optional<std::string> candidate;
    for (const auto& credential : credentials) {
        if (auto named = namingKinds().find(_hz_credentialTypeTag(credential)); named != namingKinds().end()) return named->second;
        if (std::holds_alternative<HZImportableCredential::CreditCard>(credential.value)) {
            candidate = KRTLookUpLocalizedString("Credit Card", std::nullopt, std::nullopt, strings);
        } else if (std::holds_alternative<HZImportableCredential::BasicAuthentication>(credential.value)) {
            if (!addresses.empty()) {
                if (auto site = siteOf(addresses.front())) return *site;
            }
            if (scope && !scope->androidApps.empty()) return scope->androidApps.front().bundleID;
        } else if (std::holds_alternative<HZImportableCredential::Note>(credential.value)) {
            candidate = KRTLookUpLocalizedString("Note", std::nullopt, std::nullopt, strings);
        } else if (const auto* passkey = std::get_if<HZImportableCredential::Passkey>(&credential.value)) {
            if (!candidate) candidate = passkey->relyingPartyIdentifier;
        } else if (const auto* code = std::get_if<HZImportableCredential::TOTP>(&credential.value)) {
            if (!candidate && code->userName) candidate = *code->userName;
        }
    }
    return candidate ? *candidate : KRTLookUpLocalizedString("Importable Item", std::nullopt, std::nullopt, strings);
}
