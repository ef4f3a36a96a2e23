#include "Lockwell/GroupSharing/VXAddGroupMembersField.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/Tests/Support/ContactSuggestions.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

namespace {

using Suggestion = outside::contacts::ContactAutocompleteResult;
using Field = VXAddGroupMembersField;
using namespace std::chrono_literals;

Suggestion email(std::string name, std::string address) { return lockwell::testing::emailSuggestion(std::move(name), std::move(address)); }

std::vector<std::string> addresses(const std::vector<Suggestion>& list) { return lockwell::testing::suggestionAddresses(list); }

struct FieldView {
    Field field;
    std::shared_ptr<Field::Coordinator> coordinator;
    outside::ui::Element body(outside::ui::Context& cx) const { return field.body(cx, coordinator); }
};

class AddGroupMembersFieldTest : public ::testing::Test, protected lockwell::testing::AddGroupMembersPeople {
protected:
    void SetUp() override {
        outside::contacts::ContactList list;
        list.contacts = {{"a", "Ada", "Park", {"ada@example.com"}, {}},
                         {"b", "Bo", "", {"bo@example.com"}, {}},
                         {"c", "Cy", "", {"cy@example.com"}, {}}};
        ASSERT_TRUE(contacts->save(list));
        coordinator = field.makeCoordinator(contacts);
        tokenField = field.makeTokenField(*coordinator);
        tokenField->window = host;
    }

    // Typing replaces the text after the contact tokens.
    void type(std::string text) {
        std::vector<Field::Token> value;
        for (const auto& token : tokenField->value)
            if (std::holds_alternative<Suggestion>(token)) value.push_back(token);
        if (!text.empty()) value.emplace_back(std::move(text));
        coordinator->tokenFieldDidChange(std::move(value));
    }
    std::vector<std::string> tokenAddresses() const {
        std::vector<std::string> out;
        for (const auto& token : tokenField->value)
            if (const auto* s = std::get_if<Suggestion>(&token)) out.push_back(s->address);
        return out;
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<VXAddGroupMembersViewModel> model = makeModel();
    Field field{"To:", {}, model};
    std::shared_ptr<Field::Coordinator> coordinator;
    std::shared_ptr<Field::TokenField> tokenField;
    std::shared_ptr<outside::contacts::ChildWindowHost> host = std::make_shared<outside::contacts::ChildWindowHost>();
};

}  // namespace

TEST_F(AddGroupMembersFieldTest, MadeWithTheAutocompletionSetUp) {
    EXPECT_EQ(coordinator->autocompleteStore->fetchCoalescingInterval, std::chrono::nanoseconds(100ms));
    EXPECT_EQ(coordinator->autocompleteWindow->store, coordinator->autocompleteStore);
    EXPECT_EQ(coordinator->autocompleteWindow->maximumDisplayedRows, 5);
    EXPECT_EQ(coordinator->autocompleteWindow->autocompleteDelegate.lock().get(), coordinator.get());
    EXPECT_EQ(tokenField->placeholderString, "To:");
    EXPECT_EQ(coordinator->tokenField, tokenField);
    EXPECT_EQ(coordinator->scheduledRequest, nullptr);
}

TEST_F(AddGroupMembersFieldTest, TypingSchedulesOneFetchAndNewerTextCancelsTheOlder) {
    type("a");
    auto first = coordinator->scheduledRequest;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->request().searchString, "a");
    EXPECT_FALSE(first->isCancelled());

    type("ad");
    auto second = coordinator->scheduledRequest;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    EXPECT_EQ(second->request().searchString, "ad");

    // Nothing is fetched before the coalescing interval, then only the newer request answers.
    scheduler.advance(99ms);
    EXPECT_FALSE(coordinator->displayedCompletionResults);
    scheduler.advance(1ms);
    ASSERT_TRUE(coordinator->displayedCompletionResults);
    EXPECT_EQ(coordinator->displayedCompletionResults->requestHandle, second);
    EXPECT_EQ(addresses(coordinator->displayedCompletionResults->results), std::vector<std::string>{"ada@example.com"});
    EXPECT_EQ(coordinator->autocompleteWindow->parentWindow(), host);
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible());
}

TEST_F(AddGroupMembersFieldTest, DeletingTheLastCharacterCancelsAndHidesTheResults) {
    type("b");
    scheduler.advance(100ms);
    ASSERT_TRUE(coordinator->autocompleteWindow->isVisible());
    type("bo");
    auto inFlight = coordinator->scheduledRequest;

    type("");
    EXPECT_TRUE(inFlight->isCancelled());
    // The cancelled handle stays; nothing new is scheduled.
    EXPECT_EQ(coordinator->scheduledRequest, inFlight);
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_EQ(coordinator->autocompleteWindow->parentWindow(), nullptr);
    EXPECT_TRUE(host->childWindows().empty());
    scheduler.advance(1s);
    EXPECT_EQ(coordinator->displayedCompletionResults->results.front().address, "bo@example.com");
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

TEST_F(AddGroupMembersFieldTest, EmptyTextWhileResultsAreHiddenChangesNothing) {
    type("");
    EXPECT_EQ(coordinator->scheduledRequest, nullptr);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_TRUE(host->childWindows().empty());
}

TEST_F(AddGroupMembersFieldTest, IgnoredHandlesAndTokensReachTheRequest) {
    field.handlesToIgnore = {VXUserHandle{"bo@example.com"}};
    field.updateTokenField(*tokenField, *coordinator);
    model->selectedAutocompleteResults.set({email("Cy", "cy@example.com")});
    type("example");
    auto request = coordinator->scheduledRequest;
    EXPECT_EQ(request->request().alreadyChosenAddresses, (std::vector<std::string>{"bo@example.com", "cy@example.com"}));
    scheduler.advance(100ms);
    EXPECT_EQ(addresses(coordinator->displayedCompletionResults->results), std::vector<std::string>{"ada@example.com"});

    // A new list of handles and a new placeholder take effect at the update, not on a fetch
    // already scheduled.
    type("exam");
    auto scheduled = coordinator->scheduledRequest;
    field.placeholder = "Add people";
    field.handlesToIgnore = {VXUserHandle{"ada@example.com"}};
    field.updateTokenField(*tokenField, *coordinator);
    EXPECT_EQ(tokenField->placeholderString, "Add people");
    EXPECT_EQ(coordinator->scheduledRequest, scheduled);
    EXPECT_FALSE(scheduled->isCancelled());
    EXPECT_EQ(scheduled->request().alreadyChosenAddresses, (std::vector<std::string>{"bo@example.com", "cy@example.com"}));
    type("examp");
    EXPECT_EQ(coordinator->scheduledRequest->request().alreadyChosenAddresses,
              (std::vector<std::string>{"ada@example.com", "cy@example.com"}));
}

TEST_F(AddGroupMembersFieldTest, ModelChangesReachTheCoordinatorThroughTheSubscriptions) {
    EXPECT_EQ(coordinator->subscriptions.size(), 2u);
    // Each change is handled as the model announces it, with the incoming value, while the
    // model still holds the one before.
    std::vector<std::map<VXUserHandle, bool>> heldWhileHandled;
    std::vector<std::size_t> resultsHeldWhileHandled;
    auto handled = coordinator->revision.observeChanges([&] {
        heldWhileHandled.push_back(model->handleAvailability.get());
        resultsHeldWhileHandled.push_back(model->selectedAutocompleteResults.get().size());
    });
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}});
    EXPECT_EQ(tokenField->tokenAvailability, (std::map<VXUserHandle, bool>{{VXUserHandle{"ada@example.com"}, true}}));
    ASSERT_EQ(heldWhileHandled.size(), 1u);
    EXPECT_TRUE(heldWhileHandled.front().empty());
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com")});
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"ada@example.com"});
    ASSERT_FALSE(resultsHeldWhileHandled.empty());
    EXPECT_EQ(resultsHeldWhileHandled.back(), 0u);
    handled.cancel();

    // The subscriptions stay with the first model when the update puts in another one.
    auto other = makeModel();
    field.model = other;
    field.updateTokenField(*tokenField, *coordinator);
    EXPECT_EQ(coordinator->model, other);
    other->selectedAutocompleteResults.set({email("Bo", "bo@example.com")});
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"ada@example.com"});
    model->selectedAutocompleteResults.set({email("Cy", "cy@example.com")});
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"cy@example.com"});
}

TEST_F(AddGroupMembersFieldTest, ASubscriberStartsFromTheCurrentValues) {
    model->handleAvailability.set({{VXUserHandle{"bo@example.com"}, false}});
    auto second = field.makeCoordinator(contacts);
    auto secondField = std::make_shared<Field::TokenField>();
    second->tokenField = secondField;
    second->subscriptions.clear();
    second->subscribeToModel();
    EXPECT_EQ(secondField->tokenAvailability, (std::map<VXUserHandle, bool>{{VXUserHandle{"bo@example.com"}, false}}));
}

TEST_F(AddGroupMembersFieldTest, AReleasedCoordinatorIsNotKeptAliveAndIgnoresTheModel) {
    type("a");
    std::weak_ptr<Field::Coordinator> weak = coordinator;
    coordinator.reset();
    EXPECT_TRUE(weak.expired());
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, false}});
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com")});
    scheduler.advance(1s);
    EXPECT_TRUE(tokenField->tokenAvailability.empty());
    EXPECT_TRUE(tokenAddresses().empty());
    EXPECT_TRUE(host->childWindows().empty());
}

TEST_F(AddGroupMembersFieldTest, PickingASuggestionAddsItAndClearsTheText) {
    type("ad");
    scheduler.advance(100ms);
    ASSERT_TRUE(coordinator->didChooseResult(coordinator->displayedCompletionResults->results.front()));
    EXPECT_EQ(coordinator->searchString, "");
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), std::vector<std::string>{"ada@example.com"});
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"ada@example.com"});
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

TEST_F(AddGroupMembersFieldTest, ViewShowsTokensAndTypingReachesTheCoordinator) {
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com"), email("", "dee@example.com")});
    outside::ui::Inspector inspector{FieldView{field, coordinator}};
    EXPECT_TRUE(inspector.byText("Ada"));
    EXPECT_TRUE(inspector.byText("dee@example.com"));
    auto textField = inspector.byKind(outside::ui::Kind::textField);
    ASSERT_TRUE(textField);
    ASSERT_TRUE(textField.type("bo"));
    EXPECT_EQ(coordinator->searchString, "bo");
    ASSERT_NE(coordinator->scheduledRequest, nullptr);
    EXPECT_EQ(coordinator->scheduledRequest->request().searchString, "bo");
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), (std::vector<std::string>{"ada@example.com", "dee@example.com"}));
}

TEST_F(AddGroupMembersFieldTest, EditingSetsTheTokensTheUnknownTextAndTheSearch) {
    const Suggestion ada = email("Ada", "ada@example.com");
    struct Case {
        const char* name;
        std::vector<Field::Token> value;
        bool unknown;
        std::string search;
        std::size_t contacts;
    };
    const Case cases[] = {
        {"contacts only", {ada}, false, "", 1},
        {"a contact and typed text", {ada, std::string("bo")}, true, "bo", 1},
        {"two texts: the first is searched", {std::string("cy"), ada, std::string("bo")}, true, "cy", 1},
        {"empty", {}, false, "", 0},
    };
    for (const auto& c : cases) {
        coordinator->tokenFieldDidChange(c.value);
        EXPECT_EQ(model->hasUnknownTokens.get(), c.unknown) << c.name;
        EXPECT_EQ(coordinator->searchString, c.search) << c.name;
        EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), std::vector<std::string>(c.contacts, "ada@example.com")) << c.name;
        EXPECT_EQ(coordinator->scheduledRequest && !coordinator->scheduledRequest->isCancelled(), !c.search.empty()) << c.name;
    }
}

TEST_F(AddGroupMembersFieldTest, TheRequestNamesTheSourcesAndTheTokensHandles) {
    Suggestion phone;
    phone.identifier = "p";
    phone.address = "(415) 555-0100";
    phone.addressType = Suggestion::AddressType::phoneNumber;
    phone.countryCode = "1";
    field.handlesToIgnore = {VXUserHandle{"bo@example.com"}};
    field.updateTokenField(*tokenField, *coordinator);
    coordinator->tokenFieldDidChange({email("Ada", "Ada@Example.com"), phone, email("X", "not an address"), std::string("c")});
    const auto request = coordinator->scheduledRequest->request();
    EXPECT_EQ(request.alreadyChosenAddresses, (std::vector<std::string>{"bo@example.com", "ada@example.com", "+14155550100"}));
    EXPECT_EQ(request.searchType, 1);
    EXPECT_TRUE(request.includeContacts && request.includePredictions && request.includeGroups);
    EXPECT_FALSE(request.includeRecents || request.includeSuggestions || request.includeLocalExtensions || request.includeDirectoryServers ||
                 request.includeCalendarServers);
}

TEST_F(AddGroupMembersFieldTest, DeliveriesOfOneRequestAddUpAndANewerOneReplacesThem) {
    type("a");
    auto first = coordinator->scheduledRequest;
    coordinator->didReceiveResults(first, {email("Ada", "ada@example.com")});
    coordinator->didReceiveResults(first, {email("Bo", "bo@example.com")});
    EXPECT_EQ(addresses(coordinator->autocompleteWindow->results()), (std::vector<std::string>{"ada@example.com", "bo@example.com"}));
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible());
    coordinator->didFinishFetch(first);
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible()) << "the shown results came from it";

    type("c");
    auto second = coordinator->scheduledRequest;
    coordinator->didReceiveResults(second, {email("Cy", "cy@example.com")});
    EXPECT_EQ(addresses(coordinator->displayedCompletionResults->results), std::vector<std::string>{"cy@example.com"});
    // The end of a fetch whose results are not the shown ones clears and hides them.
    coordinator->didFinishFetch(first);
    EXPECT_FALSE(coordinator->displayedCompletionResults);
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_TRUE(host->childWindows().empty());

    // An empty answer and a failure hide a shown list too.
    for (const bool fails : {false, true}) {
        type("d");
        auto shown = coordinator->scheduledRequest;
        coordinator->didReceiveResults(shown, {email("Ada", "ada@example.com")});
        ASSERT_TRUE(coordinator->autocompleteWindow->isVisible());
        type("da");
        if (fails) coordinator->autocompleteFetchDidFinish(coordinator->scheduledRequest, outside::Error("test", 1));
        else coordinator->didReceiveResults(coordinator->scheduledRequest, {});
        EXPECT_FALSE(coordinator->autocompleteWindow->isVisible()) << fails;
        EXPECT_EQ(bool(coordinator->displayedCompletionResults), !fails) << fails;
    }
}

TEST_F(AddGroupMembersFieldTest, ChoosingAResultPutsItWhereTheSearchTextStood) {
    const Suggestion ada = email("Ada", "ada@example.com"), cy = email("Cy", "cy@example.com");
    coordinator->tokenFieldDidChange({std::string("c"), ada});
    coordinator->didReceiveResults(coordinator->scheduledRequest, {cy});
    ASSERT_TRUE(coordinator->didChooseResult(cy));
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), (std::vector<std::string>{"cy@example.com", "ada@example.com"}));
    EXPECT_EQ(tokenAddresses(), (std::vector<std::string>{"cy@example.com", "ada@example.com"})) << "the text token is gone";
    EXPECT_EQ(tokenField->value.size(), 2u);
    EXPECT_FALSE(model->hasUnknownTokens.get());
    EXPECT_EQ(coordinator->searchString, "");
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());

    // A person outside the contacts is refused: the text stays and still counts as unknown.
    coordinator->tokenFieldDidChange({cy, ada, std::string("dee")});
    EXPECT_FALSE(coordinator->didChooseResult(email("", "dee@example.com")));
    EXPECT_TRUE(model->hasUnknownTokens.get());
    EXPECT_EQ(coordinator->searchString, "dee");
    EXPECT_TRUE(model->unableToInviteSingleContactAlertPresented.get());
}

TEST_F(AddGroupMembersFieldTest, KeysWorkTheResultListOnlyWhileItShows) {
    using Command = Field::Command;
    for (const auto command : {Command::moveUp, Command::moveDown, Command::cancelOperation, Command::insertNewline})
        EXPECT_FALSE(coordinator->doCommand(command)) << "hidden: the field handles it";
    type("example");
    scheduler.advance(100ms);
    ASSERT_EQ(coordinator->autocompleteWindow->results().size(), 3u);
    EXPECT_TRUE(coordinator->doCommand(Command::moveDown));
    EXPECT_TRUE(coordinator->doCommand(Command::moveDown));
    EXPECT_TRUE(coordinator->doCommand(Command::moveDown));
    EXPECT_TRUE(coordinator->doCommand(Command::moveUp));
    EXPECT_FALSE(coordinator->doCommand(Command::other));
    EXPECT_TRUE(coordinator->doCommand(Command::insertNewline));
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), std::vector<std::string>{"bo@example.com"});
    type("a");
    scheduler.advance(100ms);
    ASSERT_TRUE(coordinator->autocompleteWindow->isVisible());
    EXPECT_TRUE(coordinator->doCommand(Command::cancelOperation));
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

TEST_F(AddGroupMembersFieldTest, AvailabilityOfAResultAndOfAGroup) {
    auto groupOf = [](std::vector<Suggestion> members) {
        Suggestion g;
        g.resultType = Suggestion::Type::group;
        g.membersReader = [members] { return outside::Result<std::vector<Suggestion>>(members); };
        return g;
    };
    Suggestion unreadable = groupOf({});
    unreadable.membersReader = [] { return outside::Result<std::vector<Suggestion>>(outside::Error("test", 1)); };
    const Suggestion yes = email("", "yes@example.com"), no = email("", "no@example.com"), unknown = email("", "new@example.com");
    const std::map<VXUserHandle, bool> map{{{"yes@example.com"}, true}, {{"no@example.com"}, false}};
    struct Case {
        const char* name;
        Suggestion result;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"known yes", yes, true},
        {"known no", no, false},
        {"not asked yet", unknown, std::nullopt},
        {"no handle", email("", "not an address"), std::nullopt},
        {"a group with one available member", groupOf({no, unknown, yes}), true},
        {"a group all unavailable", groupOf({no, no}), false},
        {"a group with an unknown member and none available", groupOf({no, unknown}), std::nullopt},
        {"a group without members", groupOf({}), false},
        {"a group that cannot be read", unreadable, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(coordinator->availability(c.result, &map), c.expected) << c.name;
}

TEST_F(AddGroupMembersFieldTest, TokensAndRowsAreDrawnWithTheirAvailabilityAndRedrawnWhenItArrives) {
    const Suggestion ada = email("Ada", "ada@example.com");
    coordinator->tokenFieldDidChange({ada, std::string("b")});
    auto cell = coordinator->tokenCell(ada);
    EXPECT_FALSE(cell.isAvailable);
    EXPECT_TRUE(cell.showsSpinner());
    EXPECT_EQ(cell.extraWidth(), 20);
    EXPECT_EQ(cell.textColor(), outside::ui::Color{outside::ui::Color::Kind::gray});
    EXPECT_FALSE(coordinator->tokenCell(std::string("b")).isAvailable);

    coordinator->didReceiveResults(coordinator->scheduledRequest, {email("Bo", "bo@example.com")});
    EXPECT_EQ(coordinator->willDisplayResult(email("Bo", "bo@example.com")), Field::unknownRow);
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}, {VXUserHandle{"bo@example.com"}, false}});
    EXPECT_EQ(coordinator->autocompleteWindow->presentationType(0), Field::unavailableRow);
    cell = coordinator->tokenCell(ada);
    EXPECT_EQ(cell.isAvailable, true);
    EXPECT_FALSE(cell.showsSpinner());
    EXPECT_EQ(cell.extraWidth(), 0);
    EXPECT_EQ(cell.textColor(), outside::ui::Color::accent());
    EXPECT_EQ(coordinator->tokenCell(email("Bo", "bo@example.com")).textColor(), outside::ui::Color::red());
}

TEST(AddGroupMembersFieldLayout, TokensWrapOntoFurtherLinesWhenTheLineIsFull) {
    using Lines = std::vector<std::vector<std::size_t>>;
    struct Case {
        const char* name;
        std::vector<double> widths;
        Lines lines;
    };
    const Case cases[] = {
        {"all fit", {50, 50, 80}, {{0, 1, 2}}},
        {"exactly full", {98, 98, 80}, {{0, 1, 2}}},
        {"one point over", {98, 99, 80}, {{0, 1}, {2}}},
        {"wider than a line", {50, 400, 50}, {{0}, {1}, {2}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Field::wrappedLines(c.widths, 284, 4), c.lines) << c.name;
    VXAddGroupMembersTokenAttachmentCell unknown, known;
    known.isAvailable = true;
    EXPECT_EQ(Field::estimatedChipWidth("Ada", unknown) - Field::estimatedChipWidth("Ada", known), 20) << "room for the spinner";
    EXPECT_LT(Field::estimatedChipWidth("Ada", known), Field::estimatedChipWidth("Adalbert", known));
    EXPECT_EQ(Field::estimatedChipWidth("Zoë", known), Field::estimatedChipWidth("Zoe", known)) << "characters, not bytes";
}

// A token is drawn on the faint fill; while its answer is unknown its text moves 8 points left
// and its spinner sits at its right end, 20 points of room added; once known, neither.
TEST_F(AddGroupMembersFieldTest, ATokenIsDrawnOnItsFillWithTheSpinnerAtItsRightEndAndManyWrap) {
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com")});
    {
        outside::ui::Inspector inspector{FieldView{field, coordinator}};
        auto token = inspector.byId("MemberToken");
        ASSERT_TRUE(token);
        EXPECT_TRUE(token.byId("TokenSpinner"));
        const auto* shift = token.byText("Ada").style("offset").get<outside::ui::ViewOffset>();
        ASSERT_NE(shift, nullptr);
        EXPECT_EQ(shift->x, -8);
        EXPECT_EQ(inspector.byId("TokenLines").children().size(), 1u) << "one token and the text fit one line";
    }
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}});
    std::vector<Suggestion> many;
    for (const char* name : {"Ada", "Bo", "Cy", "Dee", "Eve", "Fay", "Gus", "Hal"}) many.push_back(email(name, std::string(name) + "@example.com"));
    model->selectedAutocompleteResults.set(many);
    outside::ui::Inspector inspector{FieldView{field, coordinator}};
    auto ada = inspector.byId("MemberToken");
    ASSERT_TRUE(ada);
    EXPECT_FALSE(ada.byId("TokenSpinner")) << "known: no spinner";
    const auto* shift = ada.byText("Ada").style("offset").get<outside::ui::ViewOffset>();
    EXPECT_TRUE(!shift || shift->x == 0);
    EXPECT_GE(inspector.byId("TokenLines").children().size(), 2u)
        << "eight tokens do not fit one line of " << tokenField->frameInWindow.width << " points";
    EXPECT_TRUE(inspector.byKind(outside::ui::Kind::textField));
}

// The list hangs under the field, from its leading edge: the left one, or the right one in a
// right-to-left layout.
TEST_F(AddGroupMembersFieldTest, TheResultWindowHangsUnderTheFieldFromItsLeadingEdge) {
    host->originX = 100;
    host->originY = 500;
    tokenField->frameInWindow = {20, 300, 280, 22};
    coordinator->autocompleteWindow->frame.width = 200;
    coordinator->autocompleteWindow->frame.height = 120;
    for (const bool rtl : {false, true}) {
        tokenField->rightToLeft = rtl;
        coordinator->positionAutocompleteWindow();
        EXPECT_EQ(coordinator->autocompleteWindow->frame.x, rtl ? 100 + 20 + 280 - 200 : 120) << rtl;
        EXPECT_EQ(coordinator->autocompleteWindow->frame.y, 500 + 300 - 120) << rtl;
    }
}
