#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::contacts;

TEST(HandleNormalization, EmailAddresses) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Ada.Park@Example.COM", "ada.park@example.com"},
        {"  ada@example.com ", "ada@example.com"},
        {"ada@example", std::nullopt},
        {"@example.com", std::nullopt},
        {"ada@.com", std::nullopt},
        {"ada@example.com.", std::nullopt},
        {"a@b@example.com", std::nullopt},
        {"ada park@example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizedEmailHandle(in), out) << in;
}

TEST(HandleNormalization, PhoneNumbers) {
    struct Case {
        const char* number;
        const char* countryCode;
        std::optional<std::string> handle;
    };
    const Case cases[] = {
        {"+1 (415) 555-0100", "44", "+14155550100"},
        {"0044 20 7946 0000", "1", "+442079460000"},
        {"020 7946 0000", "44", "+442079460000"},
        {"415.555.0100", "1", "+14155550100"},
        {"415 555 0100", "", std::nullopt},
        {"415 555 0100", "1a", std::nullopt},
        {"call me", "1", std::nullopt},
        {"+", "1", std::nullopt},
        {"+1234567890123456", "1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizedPhoneHandle(c.number, c.countryCode), c.handle) << c.number;

    const Case formatted[] = {
        {"(415) 555-0100", "1", "+1 (415) 555-0100"},
        {"020 7946 0000", "44", "+44 20 7946 0000"},
        {" +33 1 23 45 67 89 ", "1", "+33 1 23 45 67 89"},
        {"0044 20 7946 0000", "1", "+44 20 7946 0000"},
        {"415 555 0100", "", std::nullopt},
        {"call me", "1", std::nullopt},
    };
    for (const auto& c : formatted)
        EXPECT_EQ(outside::contacts::formattedInternationalPhoneNumber(c.number, c.countryCode), c.handle) << c.number;
}

TEST(ContactStore, FindsContactsByHandleAndRefusesBrokenFiles) {
    outside::testing::TemporaryDirectory dir;
    ContactStore store(dir / "contacts" / "contacts.json");
    ASSERT_TRUE(store.contactList());
    EXPECT_TRUE(store.contactList()->contacts.empty()) << "no file: no contacts";

    ContactList list;
    list.countryCode = "44";
    list.contacts = {{"c1", "Ada", "Park", {"Ada@Example.com"}, {"020 7946 0000"}}, {"c2", "Bo", "", {}, {"+1 415 555 0100"}}};
    ASSERT_TRUE(store.save(list));
    auto again = store.contactList();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->contacts, list.contacts);
    EXPECT_FALSE(again->me()) << "no contact chosen as the user's own";

    const std::pair<const char*, std::optional<std::string>> mine[] = {{"c2", "c2"}, {"gone", std::nullopt}};
    for (const auto& [chosen, id] : mine) {
        list.meIdentifier = chosen;
        ASSERT_TRUE(store.save(list));
        auto read = store.contactList();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->meIdentifier, chosen);
        EXPECT_EQ(read->me() ? std::optional<std::string>(read->me()->identifier) : std::nullopt, id) << chosen;
    }

    const std::pair<const char*, std::optional<std::string>> lookups[] = {
        {"ada@example.com", "c1"}, {"+442079460000", "c1"}, {"+14155550100", "c2"}, {"bo@example.com", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [handle, id] : lookups) {
        auto found = store.firstContactMatchingHandle(handle);
        ASSERT_TRUE(found) << handle;
        EXPECT_EQ(*found ? std::optional<std::string>((*found)->identifier) : std::nullopt, id) << handle;
    }

    for (const char* broken : {"{", "[]", R"({"contacts": {}})", R"({"contacts": [{"emailAddresses": [1]}]})", R"({"groups": {}})",
                               R"({"groups": [{"identifier": "g", "members": [2]}]})"}) {
        std::ofstream(dir / "contacts" / "contacts.json", std::ofstream::trunc) << broken;
        EXPECT_FALSE(store.contactList()) << broken;
        EXPECT_FALSE(store.firstContactMatchingHandle("ada@example.com")) << broken;
    }
}

// Contact groups are kept beside the contacts; a file written before there were groups reads as
// before, with none, and a list without groups writes no "groups" at all.
TEST(ContactStore, KeepsContactGroupsAndReadsFilesWithoutThem) {
    outside::testing::TemporaryDirectory dir;
    ContactStore store(dir / "contacts.json");
    std::ofstream(dir / "contacts.json") << R"({"countryCode": "44", "contacts": [{"identifier": "c1", "givenName": "Ada"}], "me": "c1"})";
    auto old = store.contactList();
    ASSERT_TRUE(old) << old.error().debugDescription();
    EXPECT_EQ(old->contacts.size(), 1u);
    EXPECT_TRUE(old->groups.empty());
    EXPECT_EQ(old->toJSON().find("groups"), std::string::npos);

    auto list = *old;
    list.groups = {{"g1", "Family", {"c1", "gone"}}, {"g2", "Empty", {}}};
    ASSERT_TRUE(store.save(list));
    auto again = store.contactList();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->groups, list.groups);
    EXPECT_EQ(again->contacts, list.contacts);
    ASSERT_TRUE(again->contact("c1"));
    EXPECT_EQ(again->contact("c1")->givenName, "Ada");
    EXPECT_FALSE(again->contact("gone"));
}

// The rest of a name is kept only for a contact that has it.
TEST(ContactStore, KeepsMiddleNamesNicknamesAndPreviousFamilyNames) {
    outside::testing::TemporaryDirectory dir;
    ContactStore store(dir / "contacts.json");
    ContactList list;
    Contact ada{"c1", "Ada", "Park", {}, {}};
    ada.middleName = "Lin";
    ada.nickname = "Addie";
    ada.previousFamilyName = "Moss";
    list.contacts = {ada, Contact{"c2", "Bo", "", {}, {}}};
    ASSERT_TRUE(store.save(list));
    auto read = store.contactList();
    ASSERT_TRUE(read) << read.error().debugDescription();
    EXPECT_EQ(read->contacts, list.contacts);
    EXPECT_EQ(read->contact("c1")->fullName(), "Ada Lin Park");
    EXPECT_EQ(read->contact("c2")->fullName(), "Bo");
    const auto text = list.toJSON();
    EXPECT_EQ(text.find("middleName"), text.rfind("middleName")) << "written for the contact that has one only";
    std::ofstream(dir / "contacts.json", std::ofstream::trunc) << R"({"contacts": [{"identifier": "c1", "nickname": 3}]})";
    EXPECT_FALSE(store.contactList());
}

TEST(HandleNormalizationTest, ThePhoneNumberUtilityReadsTheCountryFromTheNumberThenFromTheRegion) {
    using outside::contacts::isoCountryCodeForPhoneNumber;
    struct Case {
        const char* number;
        const char* region;
        std::optional<std::string> country;
    };
    const Case cases[] = {
        {"+44 20 7946 0000", "1", "gb"},   // its own calling code wins over the region
        {"0033 1 23 45 67 89", "", "fr"},  // "00" writes the calling code too
        {"+1 555 010 1234", "", "us"},     // a shared code: its main country
        {"+358 40 123 4567", "44", "fi"},  // a three-digit code
        {"020 7946 0000", "44", "gb"},     // a national number: the region's country
        {"020 7946 0000", "", std::nullopt},
        {"020 7946 0000", "999", std::nullopt},
        {"+999 123", "44", std::nullopt},  // a calling code this system does not know
        {"call me", "44", "gb"},
    };
    for (const auto& c : cases) EXPECT_EQ(isoCountryCodeForPhoneNumber(c.number, c.region), c.country) << c.number << " in " << c.region;
}

TEST(HandleNormalizationTest, TheTelephonyServiceNormalisesForAnISOCountry) {
    using outside::contacts::normalizedPhoneHandleForCountry;
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", "gb"), "+442079460000");
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", "GB"), "+442079460000");
    EXPECT_EQ(normalizedPhoneHandleForCountry("(555) 010-1234", "us"), "+15550101234");
    EXPECT_EQ(normalizedPhoneHandleForCountry("+44 20 7946 0000", "us"), "+442079460000");
    // Without a (known) country, only a number with its own calling code normalises.
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", std::nullopt), std::nullopt);
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", "zz"), std::nullopt);
    EXPECT_EQ(normalizedPhoneHandleForCountry("+999 123", std::nullopt), "+999123");
}
