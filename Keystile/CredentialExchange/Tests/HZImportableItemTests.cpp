/*
 * Checks the title displayed for an importable item, using a table of items and the text expected
 * for each. Small helpers build the items, and one loop compares them all. A title that is present
 * decides the name, with special handling for https and android addresses; otherwise the
 * credentials are walked in order, and a fixed text is used when none of them gives a name.
 */
#include <gtest/gtest.h>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

namespace {

using Credential = HZImportableCredential;

HZImportableEditableField text(std::string value) { return {std::nullopt, HZImportableEditableField::FieldType::string, std::move(value), std::nullopt}; }

HZImportableItem item(std::string title, std::vector<Credential> credentials, std::vector<std::string> urls = {}) {
    HZImportableItem made;
    made.title = std::move(title);
    made.credentials = std::move(credentials);
    // Without addresses the scope stays unset, which is not the same as a scope with an empty
    // list. Each address must parse, since the result is dereferenced.
    if (!urls.empty()) {
        made.scope.emplace();
        for (const auto& url : urls) made.scope->urls.push_back(*outside::URL::parse(url));
    }
    return made;
}

HZImportableItem withApps(HZImportableItem made, std::vector<std::string> bundleIDs) {
    // An item built with addresses already has a scope; it is kept, so the apps are added beside
    // the addresses.
    if (!made.scope) made.scope.emplace();
    for (auto& bundleID : bundleIDs) made.scope->androidApps.push_back({std::move(bundleID), std::nullopt, std::nullopt});
    return made;
}

TEST(ImportableItemTest, DisplayTitleNamesTheItemByTitleOrByWhatItHolds) {
    const Credential login{Credential::BasicAuthentication{text("ada"), text("pw")}};
    const Credential note{Credential::Note{text("text")}};
    const Credential card{Credential::CreditCard{}};
    const Credential wifi{Credential::WiFi{}};
    // Has no user name, so it offers nothing to name an item by.
    const Credential silent{Credential::TOTP{}};
    Credential::Passkey passkeyValue;
    passkeyValue.relyingPartyIdentifier = "rp.example";
    const Credential passkey{passkeyValue};
    Credential::TOTP codeValue;
    codeValue.userName = "code-user";
    const Credential code{codeValue};
    struct Case {
        const char* name;
        HZImportableItem item;
        std::string expected;
    };
    // Sites are cut to their registrable domain: login.shop.example.co.uk gives example.co.uk,
    // where keeping just two labels would give co.uk. In the walk, a passkey or a code only fills
    // an empty place, so code then passkey gives "code-user" and passkey then code gives
    // "rp.example". A card overwrites an earlier passkey, and WiFi replaces either and stops the
    // walk, so a note after it is not reached.
    const Case cases[] = {
        {"a plain title", item("Bank", {login}), "Bank"},
        {"an https title names its site", item("https://login.shop.example.co.uk/a", {login}), "example.co.uk"},
        {"an http title stays as written", item("http://shop.example.com", {login}), "http://shop.example.com"},
        {"untitled login names its first site", item("", {login}, {"https://www.example.com/x", "https://other.org"}), "example.com"},
        {"untitled login without a site goes on", item("", {login, note}), "Note"},
        {"a naming kind ends the walk", item("", {passkey, wifi, note}), "WiFi"},
        {"a card replaces an earlier candidate", item("", {passkey, card}), "Credit Card"},
        {"a passkey only when nothing came before", item("", {note, passkey}), "Note"},
        {"a code names its user", item("", {code, passkey}), "code-user"},
        {"a code without a user says nothing", item("", {silent}), "Importable Item"},
        {"nothing at all", item("", {}), "Importable Item"},
        {"an android title names the scope's first app", withApps(item("android://apk-key-hash@org.example.app", {login}), {"org.example.app", "org.example.other"}),
         "org.example.app"},
        {"an android title without apps stays as written", item("android://apk-key-hash@org.example.app", {login}),
         "android://apk-key-hash@org.example.app"},
        {"an HTTPS title in capitals stays as written", item("HTTPS://shop.example.com", {login}), "HTTPS://shop.example.com"},
        {"untitled login without a site names its first app", withApps(item("", {login}), {"org.example.app"}), "org.example.app"},
        {"a note after a passkey replaces it", item("", {passkey, note}), "Note"},
        {"a code after a passkey keeps the relying party", item("", {passkey, code}), "rp.example"},
        {"a code without a user leaves room for a passkey", item("", {silent, passkey}), "rp.example"},
        {"a card then a naming kind", item("", {card, wifi}), "WiFi"},
        {"a login whose only address has no host", item("", {login}, {"mailto:ada@example.com"}), "Importable Item"},
        {"words that are no address", item("My bank account", {login}), "My bank account"},
    };
    // The case name is printed on a mismatch, and the loop goes on, so one run reports every
    // failing row.
    for (const auto& c : cases) EXPECT_EQ(c.item.displayTitle(), c.expected) << c.name;
}

}  // namespace
