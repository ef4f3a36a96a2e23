#include <gtest/gtest.h>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

namespace {

using Credential = HZImportableCredential;

HZImportableItem item(std::string title, std::vector<Credential> credentials, std::vector<std::string> urls = {}) {
    HZImportableItem made;
    made.title = std::move(title);
    made.credentials = std::move(credentials);
    made.urls = std::move(urls);
    return made;
}

TEST(ImportableItemTest, DisplayTitleNamesTheItemByTitleOrByWhatItHolds) {
    const Credential login{Credential::BasicAuthentication{"ada", "pw"}};
    const Credential note{Credential::Note{"text"}};
    const Credential card{Credential::Other{"creditCard"}};
    const Credential wifi{Credential::Other{"wifi"}};
    const Credential unknown{Credential::Other{"somethingNew"}};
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
        {"an unknown kind says nothing", item("", {unknown}), "Importable Item"},
        {"nothing at all", item("", {}), "Importable Item"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.item.displayTitle(), c.expected) << c.name;
}

}  // namespace
