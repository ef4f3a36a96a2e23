/*
 * Checks that the constraint helpers pin one view to another edge by edge, and that a share
 * participant becomes a contact, either a stored one or one made from its own identity.
 * Constraints are compared as whole values in a fixed order. The contact tests share a fixture
 * that saves one contact, "c1", to the default store and collects log records, so a test can check
 * both the contact it gets and what was logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/FileSystem.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Contacts/KRTContactStoreManager.h"
#include "Panemoor/WebViewHelpers/Interface/LayoutConstraintPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/Interface/ShareParticipantPanemoorExtras.h"

namespace {

TEST(LayoutConstraintPanemoorExtras, FourEqualityConstraintsPerForm) {
    using outside::ui::LayoutAttribute;
    // Only the addresses matter: views are passed as untyped pointers, and two separate objects
    // give two distinct ones.
    const int viewStorage = 0, otherStorage = 0;
    const void* view = &viewStorage;
    const void* other = &otherStorage;
    const LayoutAttribute order[] = {LayoutAttribute::top, LayoutAttribute::bottom, LayoutAttribute::leading, LayoutAttribute::trailing};
    struct Case {
        const char* name;
        std::vector<outside::ui::LayoutConstraint> constraints;
        double constants[4];
    };
    // The constants follow the order of the constraints, not of the insets. Insets of top 1, left
    // 2, bottom 3, right 4 give 1, -3, 2, -4: bottom and trailing are negated because those edges
    // move inwards by going back.
    const Case cases[] = {
        {"no insets", lumora_constraintsMatchingFrameOfView(view, other), {0, 0, 0, 0}},
        {"edge insets (top, left, bottom, right)",
         lumora_constraintsMatchingFrameOfViewWithEdgeInsets(view, other, outside::ui::LayoutEdgeInsets{1, 2, 3, 4}),
         {1, -3, 2, -4}},
        {"directional insets (top, leading, bottom, trailing)",
         lumora_constraintsMatchingFrameOfViewWithDirectionalInsets(view, other, outside::ui::EdgeInsets{5, 6, 7, 8}),
         {5, -7, 6, -8}},
    };
    for (const auto& c : cases) {
        // Asserted, not expected, because the loop below indexes four elements.
        ASSERT_EQ(c.constraints.size(), 4u) << c.name;
        for (std::size_t i = 0; i < 4; ++i) {
            const outside::ui::LayoutConstraint expected{view, order[i], outside::ui::LayoutRelation::equal, other, order[i], 1, c.constants[i]};
            EXPECT_EQ(c.constraints[i], expected) << c.name << ", constraint " << i;
        }
    }
}

// The user's contacts live in the test program's private home; each test writes the file it
// needs and removes it.
class ShareParticipantContact : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this fixture, so it must not stay installed after the test ends.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { records_.push_back(r); });
        outside::contacts::ContactList list;
        list.contacts.push_back({"c1", "Ada", "Park", {"ada@example.com"}, {"020 7946 0000"}});
        ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(list));
    }
    void TearDown() override {
        // Taken out first, before the fixture that the lambda points to is destroyed.
        outside::log::setSinkForTesting(nullptr);
        // Removing a file that is already gone only returns false, so a test may delete it itself.
        std::filesystem::remove(contactsFile());
    }
    // Must name the file the default store reads, since one test overwrites it directly.
    static std::filesystem::path contactsFile() { return outside::xdg::dataHome() / "lumora" / "contacts" / "contacts.json"; }
    // The identity's name and address differ from those of "c1", so the result shows which source
    // was used: "Ada" from the store, "Grace" from the participant.
    static QSShareParticipant participant(std::optional<std::string> contactIdentifier) {
        QSShareParticipant p;
        p.participantID = "participant-7";
        p.userIdentity.givenName = "Grace";
        p.userIdentity.familyName = "Lin";
        p.userIdentity.lookupInfo.emailAddress = "grace@example.com";
        p.userIdentity.contactIdentifier = std::move(contactIdentifier);
        return p;
    }
    std::vector<outside::log::Record> records_;
};

TEST_F(ShareParticipantContact, FoundContactCarriesTheParticipant) {
    auto contact = lumora_contact(participant("c1"));
    EXPECT_EQ(contact.identifier, "c1");
    EXPECT_EQ(contact.givenName, "Ada");
    EXPECT_EQ(contact.emailAddresses, std::vector<std::string>{"ada@example.com"});
    // The participant's identifier travels with a stored contact too, whose own identifier remains
    // "c1".
    EXPECT_EQ(lumora_shareParticipantIdentifier(contact), "participant-7");
    EXPECT_TRUE(records_.empty());
    // A fetch fills only the keys asked for.
    auto namesOnly = KRTContactStoreManager::sharedContactStoreManager()->unifiedContactWithIdentifier("c1", {KRTContactGivenNameKey});
    // Both layers are tested before the double dereferences that follow.
    ASSERT_TRUE(namesOnly && *namesOnly);
    EXPECT_EQ((*namesOnly)->givenName, "Ada");
    EXPECT_TRUE((*namesOnly)->familyName.empty());
    EXPECT_TRUE((*namesOnly)->emailAddresses.empty());
}

TEST_F(ShareParticipantContact, TemporaryContactWhenTheIdentityNamesNoneOrAnUnknownOne) {
    for (const auto& identifier : {std::optional<std::string>(), std::optional<std::string>("c404")}) {
        auto contact = lumora_contact(participant(identifier));
        EXPECT_TRUE(contact.identifier.empty()) << "not a stored contact";
        EXPECT_EQ(contact.givenName, "Grace");
        EXPECT_EQ(contact.familyName, "Lin");
        EXPECT_EQ(contact.emailAddresses, std::vector<std::string>{"grace@example.com"});
        EXPECT_EQ(lumora_shareParticipantIdentifier(contact), "participant-7");
    }
    EXPECT_TRUE(records_.empty()) << "a missing contact is no error";
}

TEST_F(ShareParticipantContact, StoreErrorIsLoggedThenTemporaryContact) {
    // The temporary stream is closed at the end of this statement, so the broken text is on disk
    // before the lookup reads it.
    std::ofstream(contactsFile(), std::ofstream::trunc) << "{\"contacts\": [ not json";
    auto contact = lumora_contact(participant("c1"));
    EXPECT_TRUE(contact.identifier.empty());
    EXPECT_EQ(contact.givenName, "Grace");
    EXPECT_EQ(lumora_shareParticipantIdentifier(contact), "participant-7");
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].level, outside::log::Level::Error);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(records_[0].message.rfind("Failed to fetch contact: Error Domain=", 0), 0u) << records_[0].message;
    // The searched words come from the damaged file, so finding them would mean that contact data
    // had reached the log.
    EXPECT_EQ(records_[0].message.find("not json"), std::string::npos) << "no details of the error in the log";
}

}  // namespace
