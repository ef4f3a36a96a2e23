/*
 * Checks the contacts library from the bottom up: turning addresses and numbers into comparable
 * handles, saving and reading the contacts file, joining names, and drawing avatars. Most tests
 * are tables that pair an input with its expected answer, where nullopt means the input must be
 * refused. The store tests work on files in a temporary directory and either read back what they
 * saved or write JSON by hand to control its exact shape.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Contacts/AvatarRenderer.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Contacts/PersonNameFormatter.h"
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
    // A number's own calling code, written with + or 00, wins over the country code passed in.
    // Otherwise that code is put in front and a leading trunk zero dropped: 020 7946 0000 with 44
    // becomes +44 and 2079460000. An empty or non-numeric country code cannot complete a national
    // number. The last row has 16 digits, one more than the 15 that E.164 allows.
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

    // Reuses Case with the formatted text in the handle field. Unlike the handles above, the
    // writer's own spacing and brackets are kept; the prefix is what changes, so "0044 20" becomes
    // "+44 20" and "020" becomes "+44 20".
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
    // The "contacts" subdirectory does not exist yet, so the first read must cope without it and
    // the first save has to create it.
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

    // An identifier that names no contact is still kept as written in meIdentifier; me() then
    // finds nobody.
    const std::pair<const char*, std::optional<std::string>> mine[] = {{"c2", "c2"}, {"gone", std::nullopt}};
    for (const auto& [chosen, id] : mine) {
        list.meIdentifier = chosen;
        ASSERT_TRUE(store.save(list));
        auto read = store.contactList();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->meIdentifier, chosen);
        // Both sides become optional strings, so "no such contact" compares as nullopt without a
        // null pointer being followed.
        EXPECT_EQ(read->me() ? std::optional<std::string>(read->me()->identifier) : std::nullopt, id) << chosen;
    }

    // Lookups take normalised handles while the file keeps the user's spelling: +442079460000
    // finds c1, stored as "020 7946 0000", by way of the list's country code 44.
    const std::pair<const char*, std::optional<std::string>> lookups[] = {
        {"ada@example.com", "c1"}, {"+442079460000", "c1"}, {"+14155550100", "c2"}, {"bo@example.com", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [handle, id] : lookups) {
        // Two levels of answer: the outer result says whether the file could be read, the inner
        // value whether a contact matched. No match is a success holding nothing.
        auto found = store.firstContactMatchingHandle(handle);
        ASSERT_TRUE(found) << handle;
        EXPECT_EQ(*found ? std::optional<std::string>((*found)->identifier) : std::nullopt, id) << handle;
    }

    // Beyond the first, these are valid JSON of the wrong shape. One wrong element, such as a
    // number among the email addresses, makes the whole file unreadable, and a lookup reports that
    // as an error and not as "not found".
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
    // Written by hand because a save could not show that older input is accepted. The contact also
    // lacks a family name and addresses, so those fields must be optional.
    std::ofstream(dir / "contacts.json") << R"({"countryCode": "44", "contacts": [{"identifier": "c1", "givenName": "Ada"}], "me": "c1"})";
    auto old = store.contactList();
    ASSERT_TRUE(old) << old.error().debugDescription();
    EXPECT_EQ(old->contacts.size(), 1u);
    EXPECT_TRUE(old->groups.empty());
    EXPECT_EQ(old->toJSON().find("groups"), std::string::npos);

    auto list = *old;
    // "gone" names no contact and the second group has no members. Both must survive the round
    // trip, since saving does not tidy up groups.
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
    // The braces cover the identifier, the two names, the emails and the phone numbers; the rarer
    // parts are set by name below.
    Contact ada{"c1", "Ada", "Park", {}, {}};
    ada.middleName = "Lin";
    ada.nickname = "Addie";
    ada.previousFamilyName = "Moss";
    list.contacts = {ada, Contact{"c2", "Bo", "", {}, {}}};
    ASSERT_TRUE(store.save(list));
    auto read = store.contactList();
    ASSERT_TRUE(read) << read.error().debugDescription();
    EXPECT_EQ(read->contacts, list.contacts);
    // The nickname and the previous family name are stored but take no part in the full name.
    EXPECT_EQ(read->contact("c1")->fullName(), "Ada Lin Park");
    EXPECT_EQ(read->contact("c2")->fullName(), "Bo");
    const auto text = list.toJSON();
    // The first and last positions agree when the key occurs once. The comparison after the read
    // has already shown that the middle name was written.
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
    // The region is a fallback for numbers that carry no calling code, even for text without
    // digits: "call me" in 44 gives gb. A number with an unknown code of its own does not fall
    // back, so "+999 123" in 44 gives nothing.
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

// Here the country is an ISO code in either case, not a calling code: "gb" turns 020 7946 0000
// into +442079460000 by dropping the zero and adding 44.
TEST(HandleNormalizationTest, TheTelephonyServiceNormalisesForAnISOCountry) {
    using outside::contacts::normalizedPhoneHandleForCountry;
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", "gb"), "+442079460000");
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", "GB"), "+442079460000");
    EXPECT_EQ(normalizedPhoneHandleForCountry("(555) 010-1234", "us"), "+15550101234");
    EXPECT_EQ(normalizedPhoneHandleForCountry("+44 20 7946 0000", "us"), "+442079460000");
    // Without a (known) country, only a number with its own calling code normalises.
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", std::nullopt), std::nullopt);
    EXPECT_EQ(normalizedPhoneHandleForCountry("020 7946 0000", "zz"), std::nullopt);
    // Normalising does not ask whether the calling code is known, whereas the country lookup
    // tested above answers nothing for this same number.
    EXPECT_EQ(normalizedPhoneHandleForCountry("+999 123", std::nullopt), "+999123");
}

TEST(HandleNormalizationTest, ThePhoneNumberFormatterGroupsTheNationalNumberAfterTheCallingCode) {
    struct Case {
        const char* number;
        std::optional<std::string> country;
        std::optional<std::string> formatted;
    };
    // The original spacing is discarded and the national digits are grouped in threes from the
    // left, with a single leftover digit joining the last group: 2079460000 gives 207 946 0000,
    // and 30123 gives 301 23. With an unknown calling code there is no telling where the national
    // number starts, so +999123 stays ungrouped.
    for (const auto& c : {Case{"+15550101234", std::nullopt, "+1 555 010 1234"}, Case{"+442079460000", "us", "+44 207 946 0000"},
                          Case{"020 7946 0000", "gb", "+44 207 946 0000"}, Case{"+33612345678", std::nullopt, "+33 612 345 678"},
                          Case{"+4930123", std::nullopt, "+49 301 23"}, Case{"+999123", std::nullopt, "+999123"},
                          Case{"020 7946 0000", std::nullopt, std::nullopt}, Case{"ann@example.com", "us", std::nullopt}}) {
        EXPECT_EQ(internationallyFormattedPhoneNumber(c.number, c.country), c.formatted) << c.number;
    }
}

TEST(PersonNameFormatterTest, TheDefaultStyleJoinsTheNamesAndTheShortStylePrefersTheNickname) {
    struct Case {
        PersonNameComponents components;
        const char* full;
        const char* shortName;
    };
    // The components are given, middle, family and nickname. The short style takes the nickname,
    // then the given name, then the family name, whichever is filled first. Empty parts must leave
    // no stray spaces, and no parts at all give an empty string.
    for (const auto& c : {Case{{"Ann", "Maria", "Lee", ""}, "Ann Maria Lee", "Ann"}, Case{{"Ann", "", "Lee", "Annie"}, "Ann Lee", "Annie"},
                          Case{{"", "", "Lee", ""}, "Lee", "Lee"}, Case{{}, "", ""}}) {
        EXPECT_EQ(formattedPersonName(c.components), c.full);
        EXPECT_EQ(formattedPersonName(c.components, PersonNameStyle::Short), c.shortName);
    }
}

TEST(ContactStore, ASaveHereIsAnnouncedOnTheNotificationCentre) {
    outside::testing::TemporaryDirectory dir;
    ContactStore store(dir / "contacts.json");
    std::vector<std::string> files;
    // The observer has to be in place before the save. It writes to files by reference, so files
    // is declared first and outlives the registration kept in observing.
    auto observing = outside::NotificationCenter::defaultCenter().addObserver(ContactStore::kDidChangeNotification, nullptr, nullptr,
                                                                              [&](const outside::Notification& n) {
                                                                                  const auto* file = n.details.at("file").asString();
                                                                                  files.push_back(file ? *file : "");
                                                                              });
    ASSERT_TRUE(store.save(ContactList{}));
    // Comparing the whole vector also proves that one save posts one notification, naming the full
    // path of the store's file.
    EXPECT_EQ(files, std::vector<std::string>{(dir / "contacts.json").string()});
}

TEST(AvatarRendererTest, AContactsInitialsOrAPersonAtTheScopesSizeScaleAndDirection) {
    AvatarImageRenderer renderer;
    const auto scope = AvatarRenderingScope::scopeWithPointSize({37, 37}, 2, true, 0);
    // Two contacts are passed, but the initials expected below are those of the first, Ada Park.
    const auto ada = renderer.avatarImageForContacts({Contact{"c1", "Ada", "Park", {}, {}}, Contact{"c2", "Bo", "Ek", {}, {}}}, *scope);
    ASSERT_EQ(ada->representations().size(), 1u);
    // Refers into the image held by ada. The check for exactly one representation comes first
    // because front() on an empty vector is undefined.
    const auto& drawn = ada->representations().front();
    EXPECT_EQ(ada->size(), (outside::imaging::Size{37, 37}));
    // Pixels are points times scale: 37 points at scale 2 give 74.
    EXPECT_EQ(drawn.pixelWidth, 74);
    EXPECT_NE(drawn.svgSource.find(">AP</text>"), std::string::npos);
    EXPECT_NE(drawn.svgSource.find("direction=\"rtl\""), std::string::npos);
    // No name, or nobody: the outline of a person, as the placeholder draws it.
    const auto unnamed = renderer.avatarImageForContacts({Contact{"c3", "", "", {"x@example.com"}, {}}}, *scope);
    const auto placeholder = renderer.placeholderImageProvider().imageForSize({37, 37}, 2);
    EXPECT_EQ(unnamed->representations().front().svgSource.find("<text"), std::string::npos);
    EXPECT_EQ(unnamed->representations().front().svgSource, placeholder->representations().front().svgSource);
    EXPECT_EQ(placeholder->representations().front().pixelHeight, 74);
}
