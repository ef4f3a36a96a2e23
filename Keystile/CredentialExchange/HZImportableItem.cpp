/*
 * Works out the text under which an importable item is shown, and the list of its web addresses.
 * The title look-up without arguments forwards to the overload that takes a string table. That
 * overload lets a stored title decide alone, shortened when it is an https or android address.
 * Without one it walks the credentials in order, and only there are the address list, the naming
 * titles and the localized strings used. Nothing here changes the item.
 */
#include <type_traits>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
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

// The title of a kind that names the item outright, as the interface titles it.
std::optional<std::string> namingTitle(const HZImportableCredential& credential) {
    using C = HZImportableCredential;
    // A kind without a branch still compiles and gives nothing. It then gets a title only if
    // displayTitle() handles it in its own loop, as it does credit cards, logins, notes, passkeys
    // and verification codes.
    return std::visit(
        [](const auto& kind) -> std::optional<std::string> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, C::Address>) return "Address";
            else if constexpr (std::is_same_v<K, C::APIKey>) return "API Key";
            else if constexpr (std::is_same_v<K, C::CustomFields>) return "Custom Field";
            else if constexpr (std::is_same_v<K, C::DriversLicense>) return "Driver's license";
            else if constexpr (std::is_same_v<K, C::GeneratedPassword>) return "Generated Password";
            else if constexpr (std::is_same_v<K, C::IdentityDocument>) return "Identity Document";
            else if constexpr (std::is_same_v<K, C::ItemReference>) return "Item Reference";
            else if constexpr (std::is_same_v<K, C::Passport>) return "Passport";
            else if constexpr (std::is_same_v<K, C::PersonName>) return "Person Name";
            else if constexpr (std::is_same_v<K, C::SSHKey>) return "SSH Key";
            else if constexpr (std::is_same_v<K, C::WiFi>) return "WiFi";
            else return std::nullopt;
        },
        credential.value);
}

}  // namespace

std::vector<std::string> HZImportableItem::urls() const {
    std::vector<std::string> texts;
    // An item without a scope gives an empty list. The scope's order is kept, as displayTitle()
    // takes the first address.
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
        // A title without a colon, such as "My bank", is compared whole and so is not taken for an
        // address.
        if (url && scheme == "https" && url->host()) {
            if (auto domain = siteOf(title)) return *domain;
        }
        // An app's address names the first app of the scope.
        if (url && scheme == "android" && scope && !scope->androidApps.empty()) return scope->androidApps.front().bundleID;
        return title;
    }
    const std::vector<std::string> addresses = urls();
    // A provisional title: a later credential can replace it or end the search with a stronger
    // one. For a code with user name "ann", then a note, then a passkey, it goes from "ann" to the
    // note's title, which the passkey leaves alone.
    std::optional<std::string> candidate;
    for (const auto& credential : credentials) {
        if (auto named = namingTitle(credential)) return *named;
        if (std::holds_alternative<HZImportableCredential::CreditCard>(credential.value)) {
            candidate = KRTLookUpLocalizedString("Credit Card", std::nullopt, std::nullopt, strings);
        } else if (std::holds_alternative<HZImportableCredential::BasicAuthentication>(credential.value)) {
            // Only the first address is tried, then the first app. With neither, the loop goes on
            // and the candidate stays as it was.
            if (!addresses.empty()) {
                if (auto site = siteOf(addresses.front())) return *site;
            }
            if (scope && !scope->androidApps.empty()) return scope->androidApps.front().bundleID;
        } else if (std::holds_alternative<HZImportableCredential::Note>(credential.value)) {
            candidate = KRTLookUpLocalizedString("Note", std::nullopt, std::nullopt, strings);
        } else if (const auto* passkey = std::get_if<HZImportableCredential::Passkey>(&credential.value)) {
            // Passkeys and codes only fill an empty candidate, whereas cards and notes overwrite
            // it.
            if (!candidate) candidate = passkey->relyingPartyIdentifier;
        } else if (const auto* code = std::get_if<HZImportableCredential::TOTP>(&credential.value)) {
            if (!candidate && code->userName) candidate = *code->userName;
        }
    }
    // Also reached when the item has no credentials at all.
    return candidate ? *candidate : KRTLookUpLocalizedString("Importable Item", std::nullopt, std::nullopt, strings);
}
