/*
 * Checks that a source's type compares and hashes by the case it holds plus the text inside it,
 * and that a whole source also compares by its UUID. The first test walks a table of pairs. The
 * second builds sources with shared and separate ids and puts them in a hash set, whose counts
 * hold only if equality and std::hash agree.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Lockwell/AddAccount/VXEditableCredentialAutoFillSource.h"

namespace {

using EditedSource = VXEditableCredentialAutoFillSource;
using EditedType = EditedSource::SourceType;

EditedType savedWebsiteType(std::string site) { return EditedType{EditedType::SavedAccountWebsite{std::move(site)}}; }
EditedType appType(std::string name) { return EditedType{EditedType::App{std::move(name)}}; }

}  // namespace

TEST(EditableCredentialAutoFillSource, TypesAreEqualByCaseAndText) {
    struct Case {
        const char* name;
        EditedType a, b;
        bool equal;
    };
    const Case cases[] = {
        {"saved website and app with the same text", savedWebsiteType("a"), appType("a"), false},
        {"two passkey relying parties", EditedType{EditedType::PasskeyRelyingParty{}}, EditedType{EditedType::PasskeyRelyingParty{}}, true},
        {"two additional websites", EditedType{EditedType::AdditionalWebsite{}}, EditedType{EditedType::AdditionalWebsite{}}, true},
        {"relying party and additional website", EditedType{EditedType::PasskeyRelyingParty{}}, EditedType{EditedType::AdditionalWebsite{}}, false},
        {"saved websites of other sites", savedWebsiteType("a.example"), savedWebsiteType("b.example"), false},
        {"the same app", appType("Mail"), appType("Mail"), true},
    };
    const std::hash<EditedType> hash;
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        if (c.equal) {
            EXPECT_EQ(hash(c.a), hash(c.b)) << c.name;
        } else {
            // Unequal pairs must hash apart too, which is more than std::hash promises. A website
            // "a" and an app "a" carry the same text, so the case itself has to enter the hash.
            EXPECT_NE(hash(c.a), hash(c.b)) << c.name;
        }
    }
    // Pins the numbering, so a renumbering fails here even when equality still works.
    EXPECT_EQ(savedWebsiteType("a").caseNumber(), 0);
    EXPECT_EQ(EditedType{EditedType::PasskeyRelyingParty{}}.caseNumber(), 1);
    EXPECT_EQ(EditedType{EditedType::AdditionalWebsite{}}.caseNumber(), 2);
    EXPECT_EQ(appType("a").caseNumber(), 3);
}

TEST(EditableCredentialAutoFillSource, SourcesAreIdentifiedByTheirIDToo) {
    const EditedSource existing{outside::UUID::random(), "shop.example", savedWebsiteType("shop.example")};
    EditedSource copy = existing;
    const EditedSource sameContents{outside::UUID::random(), "shop.example", savedWebsiteType("shop.example")};
    const EditedSource added{outside::UUID::random(), "", EditedType{EditedType::AdditionalWebsite{}}};  // as the editor adds one
    const EditedSource alsoAdded{outside::UUID::random(), "", EditedType{EditedType::AdditionalWebsite{}}};
    EXPECT_EQ(copy, existing);
    EXPECT_NE(sameContents, existing);
    EXPECT_NE(added, alsoAdded);
    // Five go in and four stay: copy equals existing and is dropped, while the two blank
    // additional websites stay apart by their ids alone.
    std::unordered_set<EditedSource> set{existing, copy, sameContents, added, alsoAdded};
    EXPECT_EQ(set.size(), 4u);
    // The id is unchanged, so the mismatch below shows that the website text counts in equality
    // alongside the id.
    copy.website = "other.example";  // edited in place
    EXPECT_NE(copy, existing);
    EXPECT_EQ(set.count(copy), 0u);
}
