/*
 * Drives the add-members model through choosing, availability checks and validation, with contacts
 * and availability answers kept locally. Choosing a person or a group goes through insertResult,
 * which looks at the contacts and, for a group, also at the model's handleAvailability map.
 * checkAvailability fills that map through work that runs when the test scheduler is run, so tests
 * that need a given state write the map directly. validateSelection then turns the chosen list and
 * the map into a pass or one alert, made of a flag and a context.
 */
#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/GroupManagement/VXChirplineAvailabilityProvider.h"
#include "Lockwell/GroupSharing/VXNormalizedHandle.h"
#include "Lockwell/Tests/Support/ContactSuggestions.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

namespace {

using Suggestion = outside::contacts::ContactAutocompleteResult;
using Reason = VXAddGroupMembersViewModel::AlertContext::Reason;

Suggestion email(std::string name, std::string address) { return lockwell::testing::emailSuggestion(std::move(name), std::move(address)); }

// The members come through a reader that returns a Result, so reading a group can fail. The reader
// holds its own copy of the list and gives the same members on each call.
Suggestion group(std::string name, std::vector<Suggestion> members) {
    Suggestion s;
    s.resultType = Suggestion::Type::group;
    // The identifier has to be built before the next line moves the name away.
    s.identifier = "group:" + name;
    s.displayName = std::move(name);
    s.membersReader = [members] { return outside::Result<std::vector<Suggestion>>(members); };
    return s;
}

// Starts from an ordinary group and swaps its reader for one that returns an error, which is a
// different case from a group that reads as empty.
Suggestion unreadableGroup() {
    Suggestion s = group("Gone", {});
    s.membersReader = [] { return outside::Result<std::vector<Suggestion>>(outside::Error("test", 1)); };
    return s;
}

std::vector<std::string> addresses(const std::vector<Suggestion>& list) { return lockwell::testing::suggestionAddresses(list); }

// Ada and Bo are in the contacts and can join, Cy is in the contacts but cannot, and Dee has
// neither a contact nor an availability entry. The tests tell "not in contacts" from "unavailable"
// by these four, so changing one person's data shifts expectations in several tests.
class AddGroupMembersTest : public ::testing::Test, protected lockwell::testing::AddGroupMembersPeople {
protected:
    void SetUp() override {
        outside::contacts::ContactList list;
        list.countryCode = "1";
        list.contacts = {{"a", "Ada", "", {"ada@example.com"}, {}},
                         {"b", "Bo", "", {"bo@example.com"}, {}},
                         {"c", "Cy", "", {"cy@example.com"}, {"415 555 0100"}}};
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its contacts.
        ASSERT_TRUE(contacts->save(list));
        for (const auto& [handle, available] : std::vector<std::pair<std::string, bool>>{{"ada@example.com", true},
                                                                                          {"bo@example.com", true},
                                                                                          {"cy@example.com", false}}) {
            ASSERT_TRUE(sharing->setAvailability(handle, available));
        }
    }

    // Replaces the whole map without asking the sharing service. A handle left out becomes
    // unknown, which is not the same as false: an unknown handle can still be asked about.
    void known(std::vector<std::pair<std::string, bool>> entries) {
        std::map<VXUserHandle, bool> map;
        for (auto& [h, v] : entries) map[VXUserHandle{h}] = v;
        model->handleAvailability.set(std::move(map));
    }

    // Declared ahead of the model because members are built in this order: the scheduler is in
    // place before the model is made.
    outside::dispatch::TestScheduler scheduler;
    // Made in the constructor, before SetUp saves the contacts, so the expectations hold only if
    // the model looks contacts up when it is asked and not when it is built.
    std::shared_ptr<VXAddGroupMembersViewModel> model = makeModel();
    // Dee has an empty display name, so alerts about her have to fall back to the address.
    Suggestion ada = email("Ada", "ada@example.com"), bo = email("Bo", "bo@example.com"), cy = email("Cy", "cy@example.com"),
               dee = email("", "dee@example.com");
};

}  // namespace

// The address type decides how the text is read. As a phone number, "(415) 555-0100" with country
// code 1 becomes "+14155550100"; the same text typed as other gives no handle. Email addresses are
// lowercased, and a malformed one gives no handle.
TEST(NormalizedHandle, ByAddressType) {
    Suggestion phone;
    phone.address = "(415) 555-0100";
    phone.addressType = Suggestion::AddressType::phoneNumber;
    phone.countryCode = "1";
    Suggestion other = phone;
    other.addressType = Suggestion::AddressType::other;
    EXPECT_EQ(normalizedHandle(phone), "+14155550100");
    EXPECT_EQ(normalizedHandle(email("", "Ada@Example.com")), "ada@example.com");
    EXPECT_EQ(normalizedHandle(other), std::nullopt);
    EXPECT_EQ(normalizedHandle(email("", "not an address")), std::nullopt);
}

TEST(AddGroupMembersModel, HoldsTheMainUserAvailabilityProvider) {
    outside::dispatch::TestScheduler scheduler;
    auto model = VXAddGroupMembersViewModel::make();
    EXPECT_TRUE(std::dynamic_pointer_cast<const VXGroupUserAvailabilityProviderMain>(model->availabilityProvider()));
}

TEST_F(AddGroupMembersTest, WhichSuggestionsAreOffered) {
    model->selectedAutocompleteResults.set({bo});
    const std::vector<VXUserHandle> members{{"ada@example.com"}};
    struct Case {
        const char* name;
        Suggestion suggestion;
        bool offered;
    };
    // With Ada a member and Bo chosen, Team still adds Cy, while Old adds nobody. Mixed is refused
    // as a whole because of Dee, although Cy alone would do. Being offered is not being accepted:
    // Dee is offered here, yet insertResult turns her down.
    const Case cases[] = {
        {"a single contact, even one not in the contacts", dee, true},
        {"a group that adds somebody, all in the contacts", group("Team", {ada, cy}), true},
        {"a group of members and chosen people only", group("Old", {ada, bo}), false},
        {"a group with one new member outside the contacts", group("Mixed", {cy, dee}), false},
        {"a group whose members have no handle", group("Nameless", {email("X", "not an address")}), false},
        {"a group whose members cannot be read", unreadableGroup(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(model->canAddGroupResult(c.suggestion, members), c.offered) << c.name;
}

TEST_F(AddGroupMembersTest, ChoosingSingleContacts) {
    EXPECT_TRUE(model->insertResult(cy, {}, 0, false)) << "in the contacts: added even though it cannot join";
    EXPECT_FALSE(model->unableToInviteSingleContactAlertPresented.get());

    EXPECT_FALSE(model->insertResult(dee, {}, 0, false));
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), (std::vector<std::string>{"cy@example.com"}));
    EXPECT_TRUE(model->unableToInviteSingleContactAlertPresented.get());
    EXPECT_EQ(model->unableToInviteSingleContactAlertContext.get(),
              (VXAddGroupMembersViewModel::AlertContext{"dee@example.com", Reason::notInContacts}))
        << "no display name: the address names the person";

    // Positions: inside the list, at its end, past its end, or appended whatever the index.
    EXPECT_TRUE(model->insertResult(ada, {}, 0, false));
    // The list is Ada, Cy at this point, so index 2 is its end. Index 99 is then treated as the
    // end too, and the last call appends despite index 0 because its final argument is true.
    EXPECT_TRUE(model->insertResult(bo, {}, 2, false));
    EXPECT_TRUE(model->insertResult(ada, {}, 99, false));
    EXPECT_TRUE(model->insertResult(bo, {}, 0, true));
    // Ada and Bo each appear twice: a single contact is not checked against those already chosen,
    // unlike the members of a group.
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()),
              (std::vector<std::string>{"ada@example.com", "cy@example.com", "bo@example.com", "ada@example.com", "bo@example.com"}));
}

// Each change of a published value is announced before it takes effect, the model still
// reading as it was; a write that changes nothing is not announced.
TEST_F(AddGroupMembersTest, EachChangeIsAnnouncedBeforeItTakesEffect) {
    std::vector<std::string> heard;
    auto announced = model->objectWillChange.subscribe([&] {
        heard.push_back(std::to_string(model->selectedAutocompleteResults.get().size()) + " chosen, alert " +
                        (model->unableToInviteSingleContactAlertPresented.get() ? "up" : "down"));
    });
    EXPECT_TRUE(model->insertResult(ada, {}, 0, false));
    EXPECT_FALSE(model->insertResult(dee, {}, 0, false));  // its context, then its flag
    model->hasUnknownTokens.set(false);
    // Ada's insertion is heard while the list still has 0 people. Dee's refusal is heard twice,
    // for the context and for the flag, and the second still reads "down" because the flag has not
    // changed yet. Setting hasUnknownTokens to the value it already had adds no fourth entry.
    EXPECT_EQ(heard, (std::vector<std::string>{"0 chosen, alert down", "1 chosen, alert down", "1 chosen, alert down"}));
}

TEST_F(AddGroupMembersTest, ChoosingAGroupAddsItsNewKnownAvailableMembers) {
    known({{"ada@example.com", true}, {"cy@example.com", false}});
    // Bo's answer has not arrived, Cy cannot join, Dee is not in the contacts, and the
    // existing member Ada is ignored: nobody is added, and only Dee is worth an alert.
    EXPECT_FALSE(model->insertResult(group("Family", {ada, bo, cy, dee}), {VXUserHandle{"ada@example.com"}}, 0, false));
    EXPECT_TRUE(model->selectedAutocompleteResults.get().empty());
    EXPECT_TRUE(model->unableToInviteGroupAlertPresented.get());
    EXPECT_EQ(model->unableToInviteGroupAlertContext.get(), (VXAddGroupMembersViewModel::AlertContext{"Family", Reason::notInContacts}));
    // Lowered by hand, since the checks further down would otherwise see the flag left by the
    // first group.
    model->unableToInviteGroupAlertPresented.set(false);

    known({{"ada@example.com", true}, {"bo@example.com", true}, {"cy@example.com", false}});
    // Cy is now chosen and no existing members are passed, so Ada counts as new this time. Ada and
    // Bo go in at index 0, ahead of Cy.
    model->selectedAutocompleteResults.set({cy});
    EXPECT_TRUE(model->insertResult(group("Friends", {ada, bo, cy}), {}, 0, false));
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()),
              (std::vector<std::string>{"ada@example.com", "bo@example.com", "cy@example.com"}))
        << "one run at the index; Cy was already chosen";
    EXPECT_FALSE(model->unableToInviteGroupAlertPresented.get());

    EXPECT_FALSE(model->insertResult(unreadableGroup(), {}, 0, false));
    EXPECT_FALSE(model->unableToInviteGroupAlertPresented.get()) << "members that cannot be read raise no alert";
}

TEST_F(AddGroupMembersTest, AvailabilityIsAskedOnceForUnknownHandles) {
    // The service would answer true for Bo, so the false still expected below shows that he was
    // not asked again.
    known({{"bo@example.com", false}});  // known already (an earlier answer): not asked again
    model->checkAvailability(group("Team", {ada, bo, cy, email("X", "not an address")}));
    model->checkAvailability(dee);
    model->checkAvailability(unreadableGroup());
    scheduler.runUntilIdle();
    // The person without a handle gets no entry. Dee, with no stored availability, gets false:
    // that is an answer, not a failure.
    std::map<VXUserHandle, bool> expected{
        {{"ada@example.com"}, true}, {{"bo@example.com"}, false}, {{"cy@example.com"}, false}, {{"dee@example.com"}, false}};
    EXPECT_EQ(model->handleAvailability.get(), expected);

    // A failing check is logged and leaves the handle unknown; the loop still goes on to the end.
    std::ofstream(dir / "availability.json", std::ofstream::trunc) << "[]";
    // Emptied so that both handles are unknown again; known ones would be skipped and the failing
    // check never reached.
    model->handleAvailability.set({});
    bool done = false;
    model->checkAvailability({VXUserHandle{"ada@example.com"}, VXUserHandle{"bo@example.com"}}, [&] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(model->handleAvailability.get().empty());
}

// What "Add" finds: each case is the chosen people and what is known of them, and the alert it
// raises (none when the selection passes).
TEST_F(AddGroupMembersTest, ValidatingTheSelectionRaisesTheAlertThatFits) {
    using Context = VXAddGroupMembersViewModel::AlertContext;
    enum class Alert { none, single, some, group };
    struct Case {
        const char* name;
        std::vector<Suggestion> chosen;
        std::vector<std::pair<std::string, bool>> availability;
        Alert alert;
        // No context means no alert is expected, while a Context holding nullopt means an alert
        // that names nobody.
        std::optional<Context> context;
        std::vector<std::string> eligible;
    };
    Suggestion noHandle = email("X", "not an address");
    Suggestion team = group("Team", {ada, bo});
    // The alert follows from how many of the chosen cannot join, an unanswered handle counting as
    // one who cannot. One problem gives the single alert, or the group alert if it is a group,
    // with its name. Two of two gives the group alert without a name, and two of three the alert
    // for several contacts. A person without a handle counts as a problem as well.
    const Case cases[] = {
        {"nobody chosen", {}, {}, Alert::none, std::nullopt, {}},
        {"everybody can join", {ada, bo}, {{"ada@example.com", true}, {"bo@example.com", true}}, Alert::none, std::nullopt,
         {"ada@example.com", "bo@example.com"}},
        {"one person not yet answered", {ada}, {}, Alert::single, Context{"Ada", Reason::unavailable}, {}},
        {"one of two cannot join", {ada, cy}, {{"ada@example.com", true}, {"cy@example.com", false}}, Alert::single,
         Context{"Cy", Reason::unavailable}, {"ada@example.com"}},
        {"a nameless person is named by the address", {dee}, {{"dee@example.com", false}}, Alert::single,
         Context{"dee@example.com", Reason::unavailable}, {}},
        {"a group as the only problem", {ada, team}, {{"ada@example.com", true}}, Alert::group, Context{"Team", Reason::unavailable},
         {"ada@example.com"}},
        {"both of two cannot join", {cy, dee}, {{"cy@example.com", false}}, Alert::group, Context{std::nullopt, Reason::unavailable}, {}},
        {"two of three cannot join, one has no handle", {ada, cy, noHandle}, {{"ada@example.com", true}, {"cy@example.com", false}},
         Alert::some, Context{std::nullopt, Reason::unavailable}, {"ada@example.com"}},
    };
    for (const auto& c : cases) {
        // A fresh model keeps flags and contexts of one case out of the next. It must come before
        // known, which writes to whatever model the fixture holds.
        model = makeModel();
        model->selectedAutocompleteResults.set(c.chosen);
        known(c.availability);
        // The context is written before the flag, so whoever sees the flag reads the context.
        std::vector<std::optional<Context>> seenWithFlag;
        // Records the context at the moment a flag goes up. All three flags are watched before
        // validation, so a second alert would show as an extra entry.
        auto watch = [&](auto& flag, auto& context) {
            return flag.observe([&](bool, bool shown) {
                if (shown) seenWithFlag.push_back(context.get());
            });
        };
        auto s1 = watch(model->unableToInviteSingleContactAlertPresented, model->unableToInviteSingleContactAlertContext);
        auto s2 = watch(model->unableToInviteMultipleContactsAlertPresented, model->unableToInviteMultipleContactsAlertContext);
        auto s3 = watch(model->unableToInviteGroupAlertPresented, model->unableToInviteGroupAlertContext);

        EXPECT_EQ(model->validateSelection(), c.alert == Alert::none) << c.name;
        EXPECT_EQ(model->unableToInviteSingleContactAlertPresented.get(), c.alert == Alert::single) << c.name;
        EXPECT_EQ(model->unableToInviteMultipleContactsAlertPresented.get(), c.alert == Alert::some) << c.name;
        EXPECT_EQ(model->unableToInviteGroupAlertPresented.get(), c.alert == Alert::group) << c.name;
        if (c.context) {
            // Fatal, because front on an empty vector is undefined.
            ASSERT_EQ(seenWithFlag.size(), 1u) << c.name;
            EXPECT_EQ(seenWithFlag.front(), c.context) << c.name;
        } else {
            EXPECT_TRUE(seenWithFlag.empty()) << c.name;
        }
        std::vector<std::string> eligible;
        // Eligible handles keep the order of choosing and leave out the unanswered, the
        // unavailable and those without a handle, even when validation fails.
        for (const auto& h : model->eligibleSelectedHandles()) eligible.push_back(h.rawValue);
        EXPECT_EQ(eligible, c.eligible) << c.name;
    }
}
