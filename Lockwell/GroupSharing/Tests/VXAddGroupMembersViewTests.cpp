// The add-members sheet as the user works it: suggestions, tokens, "Add" and its alerts.
#include "Lockwell/GroupSharing/VXAddGroupMembersView.h"

#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/Tests/Support/ContactSuggestions.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/TokenField.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

using namespace outside::ui;

namespace {

// Fixture for the sheet's tests: SetUp saves four contacts and says who can join, sheet() builds
// the view over model, and each hand-on by the sheet lands in chosen. The answers about who can
// join arrive through scheduler, so a test decides, by running it or not, whether Add is pressed
// before or after they are known.
class AddGroupMembersViewTest : public ::testing::Test, protected lockwell::testing::AddGroupMembersPeople {
protected:
    void SetUp() override {
        outside::contacts::ContactList list;
        list.contacts = {{"a", "Ada", "", {"ada@example.com"}, {}},
                         {"b", "Bo", "", {"bo@example.com"}, {}},
                         {"c", "Cy", "", {"cy@example.com"}, {}},
                         {"m", "Me", "", {"me@example.com"}, {}}};
        // model is a member and so already exists when the contacts are saved; the tests count on
        // it finding them after this point.
        ASSERT_TRUE(contacts->save(list));
        // Ada and Me can join and Cy cannot. Bo gets no answer here: he is already a member in
        // sheet(), and no test chooses him.
        ASSERT_TRUE(sharing->setAvailability("ada@example.com", true));
        ASSERT_TRUE(sharing->setAvailability("cy@example.com", false));
        ASSERT_TRUE(sharing->setAvailability("me@example.com", true));
    }

    VXGroupMember member(std::string name, std::string handle, bool isCurrentUser) {
        VXGroupMember m;
        m.displayName = std::move(name);
        m.handle = VXUserHandle{std::move(handle)};
        m.isCurrentUser = isCurrentUser;
        return m;
    }

    // Each call builds a new sheet over the current model and the same chosen, so two sheets in
    // one test share the selection and the list of hand-ons. The callback captures the fixture,
    // which must outlive the sheet.
    Element sheet() {
        return Element(VXAddGroupMembersView{{member("Me", "me@example.com", true), member("Bo", "bo@example.com", false)},
                                             [this](std::vector<VXUserHandle> handles) { chosen.push_back(std::move(handles)); }, model,
                                             contacts});
    }

    // at() throws when there was no such hand-on, so check the size of chosen first.
    std::vector<std::string> chosenAddresses(std::size_t i) const {
        std::vector<std::string> out;
        for (const auto& h : chosen.at(i)) out.push_back(h.rawValue);
        return out;
    }

    // The sheet's token field, which the user types into.
    static std::shared_ptr<TokenField> tokenField(Inspector& ui) {
        // The field travels as a hint in the element's style. Without the hint the result is null,
        // which callers must test before using the field.
        const auto* hint = ui.byId("AddGroupMembersTokenField").style("tokenField").get<TokenFieldHint>();
        return hint ? hint->field : nullptr;
    }
    static std::vector<std::string> tokenTitles(Inspector& ui) {
        std::vector<std::string> out;
        // A missing field gives the same empty list as a field without tokens; assert tokenField()
        // first where the difference matters.
        if (auto field = tokenField(ui))
            for (const auto& cell : field->cells()) out.push_back(cell->title);
        return out;
    }
    // The text typed in the field that is no contact.
    static std::string typedText(Inspector& ui) {
        // The field's value mixes contact tokens with plain strings. The pointer form of any_cast
        // gives null for a token instead of throwing, so tokens are skipped: a token for Ada
        // followed by "zz" gives "zz".
        std::string out;
        if (auto field = tokenField(ui))
            for (const auto& token : field->objectValue())
                if (const auto* text = std::any_cast<std::string>(&token)) out += *text;
        return out;
    }

    // Declared before model, so it is in place when makeModel() runs and is destroyed after the
    // model.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<VXAddGroupMembersViewModel> model = makeModel();
    // One entry for each hand-on, holding all the handles of that one press; empty means that
    // nobody was handed on.
    std::vector<std::vector<VXUserHandle>> chosen;
};

TEST_F(AddGroupMembersViewTest, ASuggestedContactBecomesATokenAndIsAddedOnceItCanJoin) {
    Inspector ui(sheet());
    EXPECT_TRUE(ui.byText("Add People"));
    EXPECT_TRUE(ui.byText("To:"));
    EXPECT_TRUE(ui.byText("Suggested"));
    ASSERT_TRUE(tokenField(ui));
    EXPECT_EQ(tokenField(ui)->placeholderString, "Enter a name, email, or phone number");
    EXPECT_FALSE(ui.byId("AddMembersButton").isEnabled()) << "nobody chosen";
    // Other members are not suggested; the user's own membership is no reason to hide one.
    auto suggestions = ui.byId("AddGroupMembersSuggestions");
    EXPECT_TRUE(suggestions.byText("Ada"));
    EXPECT_TRUE(suggestions.byText("Me"));
    EXPECT_FALSE(suggestions.byText("Bo"));

    // Pressed before the answer about Ada arrived: the check fails and tells why.
    ASSERT_TRUE(suggestions.byText("Ada").press());
    EXPECT_EQ(tokenTitles(ui), std::vector<std::string>{"Ada"});
    // A chosen token is enough to enable Add. That the answer is still missing shows only when the
    // button is pressed.
    ASSERT_TRUE(ui.byId("AddMembersButton").isEnabled());
    ASSERT_TRUE(ui.byId("AddMembersButton").press());
    EXPECT_EQ(ui.alertTitle(), "Unable to invite Ada");
    EXPECT_TRUE(ui.byText("Ada does not have a device that can join the group. Shared Vorerodid require release 1 of the desktop, "
                                  "phone or tablet system, or later."));
    // Going back to edit closes the alert but keeps Ada's token: the Return below adds her without
    // a new choice.
    ASSERT_TRUE(ui.byId("EditParticipantsButton").press());
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(ui.dismissRequests(), 0);

    scheduler.runUntilIdle();  // the answers asked for when the suggestions showed
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction())) << "Return presses Add";
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosenAddresses(0), std::vector<std::string>{"ada@example.com"});
    // The count was 0 after the failed try, so this one dismissal belongs to the successful add.
    EXPECT_EQ(ui.dismissRequests(), 1);
}

TEST_F(AddGroupMembersViewTest, TypedTextThatIsNoContactKeepsAddDisabledUntilItGoes) {
    Inspector ui(sheet());
    // With Ada chosen Add would be enabled, so it is the text typed next that turns it off.
    ASSERT_TRUE(ui.byId("AddGroupMembersSuggestions").byText("Ada").press());
    auto field = tokenField(ui);
    ASSERT_TRUE(field);
    field->insertText("zz");
    EXPECT_FALSE(ui.byId("AddMembersButton").isEnabled());
    EXPECT_FALSE(ui.shortcut(KeyboardShortcut::defaultAction()));
    // One delete for each typed character: two remove "zz", and the third, below, reaches Ada's
    // token.
    field->doCommand("deleteBackward:");
    field->doCommand("deleteBackward:");
    EXPECT_TRUE(ui.byId("AddMembersButton").isEnabled());
    // A token goes when it is deleted.
    field->doCommand("deleteBackward:");
    EXPECT_TRUE(tokenTitles(ui).empty());
    EXPECT_FALSE(ui.byId("AddMembersButton").isEnabled());
}

// Choosing a suggestion while text is typed: the text goes with the model's new list, and so do
// the unknown-text mark and the results that text found (they cannot add Ada a second time).
TEST_F(AddGroupMembersViewTest, ChoosingASuggestionWhileTextIsTypedClearsTheTextAndItsResults) {
    // "zz" matches no contact and opens no list; "ad" matches Ada and does.
    for (const char* typed : {"zz", "ad"}) {
        SCOPED_TRACE(typed);
        // A fresh model for each text, or Ada would still be selected from the round before. It
        // must be set before sheet(), which reads it.
        model = makeModel();
        Inspector ui(sheet());
        ASSERT_TRUE(tokenField(ui));
        tokenField(ui)->insertText(typed);
        // The search waits on the scheduler after typing; without this step the results window
        // would not be there to check.
        scheduler.advance(std::chrono::milliseconds(100));
        ui.update();
        EXPECT_EQ(ui.childWindow().identifier() == "AutocompleteWindow", std::string(typed) == "ad");
        // Even "ad", which finds Ada, counts as unknown text until a result is chosen.
        EXPECT_FALSE(ui.byId("AddMembersButton").isEnabled());
        ASSERT_TRUE(ui.byId("AddGroupMembersSuggestions").byText("Ada").press());
        // Runs whatever is still queued, so that a search left over from the typed text would show
        // its window here.
        scheduler.runUntilIdle();
        ui.update();
        EXPECT_EQ(typedText(ui), "");
        EXPECT_FALSE(model->hasUnknownTokens.get());
        EXPECT_TRUE(ui.byId("AddMembersButton").isEnabled()) << "no text is left that is not a contact";
        EXPECT_FALSE(ui.childWindow().exists()) << "the typed text's results went with it";
        (void)ui.shortcut(KeyboardShortcut::defaultAction());
        // Return must not take Ada from the old results again, so the selection keeps one entry
        // for both texts.
        EXPECT_EQ(model->selectedAutocompleteResults.get().size(), 1u) << "Ada once";
    }
}

TEST_F(AddGroupMembersViewTest, TypingFindsAContactAndTheListChoosesIt) {
    Inspector ui(sheet());
    auto field = tokenField(ui);
    ASSERT_TRUE(field);
    field->insertText("cy");
    scheduler.advance(std::chrono::milliseconds(100));
    ui.update();
    ASSERT_EQ(ui.childWindow().identifier(), "AutocompleteWindow");
    EXPECT_TRUE(field->doCommand("insertNewline:")) << "Return chooses the selected row";
    ui.update();
    // Cy becomes a token although Cy cannot join: choosing does not depend on the answer, which
    // matters only at Add.
    EXPECT_EQ(tokenTitles(ui), std::vector<std::string>{"Cy"});
    EXPECT_EQ(typedText(ui), "");
    EXPECT_FALSE(ui.childWindow().exists());
    EXPECT_TRUE(chosen.empty()) << "Return went to the list, not to Add";
}

// When only some can join, "Add Eligible Participants" hands on those who can; "Cancel" hands
// on nobody.
TEST_F(AddGroupMembersViewTest, AddEligibleParticipantsHandsOnThoseWhoCanJoin) {
    Inspector ui(sheet());
    ASSERT_TRUE(ui.byId("AddGroupMembersSuggestions").byText("Ada").press());
    ASSERT_TRUE(ui.byId("AddGroupMembersSuggestions").byText("Cy").press());
    // Both answers must be in before Add. Without them Ada would fail as well, as in the first
    // test, and the alert would not be about Cy alone.
    scheduler.runUntilIdle();
    ASSERT_TRUE(ui.byId("AddMembersButton").press());
    EXPECT_EQ(ui.alertTitle(), "Unable to invite Cy");
    ASSERT_TRUE(ui.byId("AddEligibleParticipantsButton").press());
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosenAddresses(0), std::vector<std::string>{"ada@example.com"});
    EXPECT_EQ(ui.dismissRequests(), 1);

    // This second sheet shares chosen with the first, so a size still at 1 means Cancel handed on
    // nobody. Dismissals are counted by each Inspector for itself.
    Inspector other(sheet());
    ASSERT_TRUE(other.byId("CancelAddMembersButton").press());
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(other.dismissRequests(), 1);
}

}  // namespace
