/*
 * Drives the token field for adding group members from typed text to chosen contacts, on a test
 * scheduler whose clock moves when a test advances it. Typed text reaches the coordinator, which
 * schedules a fetch; the answers come back through the scheduler and fill the result window, and a
 * chosen result goes into the model. The coordinator's subscriptions then carry the model's
 * selected results and handle availability back to the tokens and the result rows. A test
 * therefore has to let the interval pass, or deliver an answer and run the scheduler, before it
 * looks at results.
 */
#include "Lockwell/GroupSharing/VXAddGroupMembersField.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/Tests/Support/ContactSuggestions.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

namespace {

using Suggestion = outside::contacts::ContactAutocompleteResult;
using Field = VXAddGroupMembersField;
using namespace std::chrono_literals;

Suggestion email(std::string name, std::string address) { return lockwell::testing::emailSuggestion(std::move(name), std::move(address)); }

std::vector<std::string> addresses(const std::vector<Suggestion>& list) { return lockwell::testing::suggestionAddresses(list); }

// Lets an inspector build the field as a view around a coordinator made beforehand, so that the
// view and the fixture work on the same token field.
struct FieldView {
    Field field;
    std::shared_ptr<Field::Coordinator> coordinator;
    outside::ui::Element body(outside::ui::Context& cx) const { return field.body(cx, coordinator); }
};

// What a cell draws, in order.
struct RecordingPainter final : outside::ui::TokenPainter {
    struct Fill {
        outside::ui::ViewRect rect;
        outside::ui::Color color;
        double opacity;
    };
    struct Label {
        outside::ui::ViewRect rect;
        std::string text;
        outside::ui::Color color;
    };
    // The unnamed number is not recorded; the tests compare the rectangle, the colour and the
    // opacity.
    void fillRoundedRect(const outside::ui::ViewRect& rect, double, outside::ui::Color color, double opacity) override {
        fills.push_back({rect, color, opacity});
    }
    void drawText(const outside::ui::ViewRect& rect, const std::string& text, outside::ui::Color color) override {
        labels.push_back({rect, text, color});
    }
    std::vector<Fill> fills;
    std::vector<Label> labels;
};

// Holds one field, its coordinator and its token field in a host window, with three saved contacts
// to find. The contact store and the making of models come from the base class.
class AddGroupMembersFieldTest : public ::testing::Test, protected lockwell::testing::AddGroupMembersPeople {
protected:
    void SetUp() override {
        outside::contacts::ContactList list;
        list.contacts = {{"a", "Ada", "Park", {"ada@example.com"}, {}},
                         {"b", "Bo", "", {"bo@example.com"}, {}},
                         {"c", "Cy", "", {"cy@example.com"}, {}}};
        // All three addresses contain "example", so typing that word finds all three people, while
        // "ad" finds Ada alone. Several tests rest on this choice of addresses.
        ASSERT_TRUE(contacts->save(list));
        // Text as a renderer measures it: 7 points a character, 16 a line.
        outside::ui::setTokenTextMeasure([](const std::string& text) {
            // Counts characters, not bytes: the continuation bytes of UTF-8 have 10 as their top
            // two bits and are passed over. A letter stored in two bytes thus adds 1, and "Ada"
            // measures 3 × 7 = 21 points.
            double characters = 0;
            for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return outside::ui::LayoutSize{7 * characters, 16};
        });
        // The coordinator comes first because the token field is made for it. The field then needs
        // a window, since the result list is attached to that window as a child.
        coordinator = field.makeCoordinator(contacts);
        tokenField = field.makeTokenField(*coordinator);
        tokenField->window = host;
    }
    // The measure is set outside the fixture, so it is emptied here or it would stay in force for
    // the tests that follow.
    void TearDown() override { outside::ui::setTokenTextMeasure({}); }

    // Typing over the text after the contact tokens, as the user does in the field.
    void type(const std::string& text) {
        // A contact token takes one position in the editor, so the typed text starts at the number
        // of contacts. With Ada and then "cy" the length is 3 and the selected range is {1, 2}.
        // Selecting the old text makes the new text replace it: "a" followed by "ad" leaves "ad",
        // not "aad".
        const std::size_t contactCount = tokenAddresses().size();
        tokenField->setSelectedRange({contactCount, tokenField->editorLength() - contactCount});
        tokenField->insertText(text);
    }
    // An edit that leaves the field with `value`.
    void edit(std::vector<std::any> value) {
        // The value is put in first and the coordinator told afterwards, because it reads the
        // tokens from the field it is handed.
        tokenField->setObjectValue(value);
        coordinator->controlTextDidChange(*tokenField);
    }
    // Typed text stands in the same list as a string and is skipped by the cast, so the result has
    // the contacts alone, in the field's order.
    std::vector<std::string> tokenAddresses() const {
        std::vector<std::string> out;
        for (const auto& token : tokenField->objectValue())
            if (const auto* s = std::any_cast<Suggestion>(&token)) out.push_back(s->address);
        return out;
    }
    // The store's answers, as they arrive on the main queue.
    void receive(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle, const std::vector<Suggestion>& results) {
        // The delivery is merely queued by the coordinator; running the scheduler is what makes it
        // take effect before the caller's next check.
        coordinator->didReceiveResults(handle, results);
        scheduler.runUntilIdle();
    }
    void finish(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle) {
        coordinator->didFinishFetch(handle);
        scheduler.runUntilIdle();
    }
    // The cast to a reference throws if the cell is of another kind, so a test cannot go on to
    // read the wrong type.
    VXAddGroupMembersTokenAttachmentCell& cell(std::size_t index) const {
        return dynamic_cast<VXAddGroupMembersTokenAttachmentCell&>(*tokenField->cells().at(index));
    }

    // Stands before the other members so that it is made first and destroyed last, after the
    // coordinator and the fields that may still have work queued on it.
    outside::dispatch::TestScheduler scheduler;
    // Has to be declared before the field, whose initialiser takes this model; members are
    // initialised in the order of their declaration.
    std::shared_ptr<VXAddGroupMembersViewModel> model = makeModel();
    Field field{"To:", {}, model};
    std::shared_ptr<Field::Coordinator> coordinator;
    std::shared_ptr<VXTokenField> tokenField;
    std::shared_ptr<Field::Window> host = std::make_shared<Field::Window>();
};

}  // namespace

TEST_F(AddGroupMembersFieldTest, MadeWithTheAutocompletionSetUp) {
    // The other tests count on this figure: at 99 ms a fetch has not answered yet, at 100 ms it
    // has.
    EXPECT_EQ(coordinator->autocompleteStore->fetchCoalescingInterval, std::chrono::nanoseconds(100ms));
    EXPECT_EQ(coordinator->autocompleteWindow->store, coordinator->autocompleteStore);
    EXPECT_EQ(coordinator->autocompleteWindow->maximumDisplayedRows, 5);
    // The window points back at the coordinator weakly. The coordinator owns the window, so a
    // strong pointer here would keep both alive for good.
    EXPECT_EQ(coordinator->autocompleteWindow->delegate.lock().get(), coordinator.get());
    EXPECT_EQ(tokenField->placeholderString, "To:");
    EXPECT_EQ(coordinator->tokenField, tokenField);
    EXPECT_EQ(coordinator->scheduledRequest, nullptr);
    // A multi-line field without decoration that wraps its tokens.
    EXPECT_EQ(tokenField->delegate.lock(), coordinator);
    EXPECT_EQ(tokenField->alignment, outside::ui::TextAlignment::natural);
    EXPECT_FALSE(tokenField->usesSingleLineMode);
    EXPECT_FALSE(tokenField->isBezeled);
    EXPECT_FALSE(tokenField->drawsBackground);
    EXPECT_EQ(tokenField->focusRingType, outside::ui::FocusRingType::none);
    EXPECT_EQ(tokenField->lineBreakMode, outside::ui::LineBreakMode::byWordWrapping);
    // Zero sets no limit on the lines: eight tokens in a field 200 points wide get three of them.
    EXPECT_EQ(tokenField->maximumNumberOfLines, 0);
}

TEST_F(AddGroupMembersFieldTest, TypingSchedulesOneFetchAndNewerTextCancelsTheOlder) {
    type("a");
    // Holding the handle here keeps it readable after the coordinator has moved on to another one,
    // so its cancellation can be checked.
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
    // Both texts were typed without the clock moving in between, so 99 + 1 ms brings the newer
    // request to exactly its interval of 100 ms.
    scheduler.advance(1ms);
    ASSERT_TRUE(coordinator->displayedCompletionResults);
    EXPECT_EQ(coordinator->displayedCompletionResults->requestHandle, second);
    // The older request for "a" would have matched all three addresses; a single result shows that
    // the answer belongs to "ad".
    EXPECT_EQ(addresses(coordinator->displayedCompletionResults->results), std::vector<std::string>{"ada@example.com"});
    EXPECT_EQ(coordinator->autocompleteWindow->parentWindow(), host);
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible());
}

TEST_F(AddGroupMembersFieldTest, DeletingTheLastCharacterCancelsAndHidesTheResults) {
    type("b");
    scheduler.advance(100ms);
    // The list has to be showing at this point, since the test is about empty text taking a
    // visible list away.
    ASSERT_TRUE(coordinator->autocompleteWindow->isVisible());
    type("bo");
    auto inFlight = coordinator->scheduledRequest;

    type("");
    EXPECT_TRUE(inFlight->isCancelled()) << "deleting the text cancels the fetch of the letter";
    // The cancelled handle stays; nothing new is scheduled.
    EXPECT_EQ(coordinator->scheduledRequest, inFlight);
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_EQ(coordinator->autocompleteWindow->parentWindow(), nullptr);
    EXPECT_TRUE(host->childWindows().empty());
    // A second is ten times the coalescing interval, so a fetch that had been put off and not
    // cancelled would have shown its results by now.
    scheduler.advance(1s);
    // Hiding the window leaves the last results in place: those of "b" can still be read although
    // nothing is shown.
    EXPECT_EQ(coordinator->displayedCompletionResults->results.front().address, "bo@example.com");
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

TEST_F(AddGroupMembersFieldTest, EmptyTextWhileResultsAreHiddenChangesNothing) {
    type("");
    EXPECT_EQ(coordinator->scheduledRequest, nullptr);
    // Nothing waits on the scheduler either, so no fetch could turn up later.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_TRUE(host->childWindows().empty());
}

TEST_F(AddGroupMembersFieldTest, IgnoredHandlesAndTokensReachTheRequest) {
    field.handlesToIgnore = {VXUserHandle{"bo@example.com"}};
    // The fixture's field is a plain value; a change to it reaches the coordinator through this
    // update.
    field.updateTokenField(*tokenField, *coordinator);
    model->selectedAutocompleteResults.set({email("Cy", "cy@example.com")});
    type("example");
    auto request = coordinator->scheduledRequest;
    // The ignored handles come first and the chosen tokens after them. Neither kind should be
    // offered again.
    EXPECT_EQ(request->request().alreadyChosenAddresses, (std::vector<std::string>{"bo@example.com", "cy@example.com"}));
    scheduler.advance(100ms);
    // "example" matches all three people; with Bo ignored and Cy already a token, Ada remains.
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
    // The request took its list when it was scheduled, so it still names Bo and not Ada.
    EXPECT_EQ(scheduled->request().alreadyChosenAddresses, (std::vector<std::string>{"bo@example.com", "cy@example.com"}));
    // The next change of the text makes a new request, which takes the updated list: Ada in place
    // of Bo, and Cy still there as a token.
    type("examp");
    EXPECT_EQ(coordinator->scheduledRequest->request().alreadyChosenAddresses,
              (std::vector<std::string>{"ada@example.com", "cy@example.com"}));
}

TEST_F(AddGroupMembersFieldTest, ModelChangesReachTheCoordinatorThroughTheSubscriptions) {
    // One for the handles' availability and one for the selected results.
    EXPECT_EQ(coordinator->subscriptions.size(), 2u);
    // Each change is handled as the model announces it, with the incoming value, while the
    // model still holds the one before.
    std::vector<std::map<VXUserHandle, bool>> heldWhileHandled;
    std::vector<std::size_t> resultsHeldWhileHandled;
    // The observer runs while the coordinator is handling a change and reads the model directly.
    // What it records is therefore the value the model holds at that moment, not the one being
    // announced.
    auto handled = coordinator->revision().observeChanges([&] {
        heldWhileHandled.push_back(model->handleAvailability.get());
        resultsHeldWhileHandled.push_back(model->selectedAutocompleteResults.get().size());
    });
    edit({email("Ada", "ada@example.com")});
    // The edit changes the model too and leaves records of its own; they are dropped so that the
    // count below belongs to the availability alone.
    heldWhileHandled.clear();
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}});
    EXPECT_EQ(cell(0).isAvailable, true) << "the token was drawn anew with the announced map";
    ASSERT_EQ(heldWhileHandled.size(), 1u);
    // The token above was already drawn with the new answer while the model's own map was still
    // the empty one. Code that handles a change must use the value it is given, as reading the
    // model would yield the old one.
    EXPECT_TRUE(heldWhileHandled.front().empty());
    edit({});
    resultsHeldWhileHandled.clear();
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com")});
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"ada@example.com"});
    // Handling the new selection may touch the revision more than once, so the number of records
    // is left open and the last one is checked.
    ASSERT_FALSE(resultsHeldWhileHandled.empty());
    EXPECT_EQ(resultsHeldWhileHandled.back(), 0u);
    handled.cancel();

    // The subscriptions stay with the first model when the update puts in another one.
    auto other = makeModel();
    field.model = other;
    field.updateTokenField(*tokenField, *coordinator);
    EXPECT_EQ(coordinator->model, other);
    other->selectedAutocompleteResults.set({email("Bo", "bo@example.com")});
    // The other model's change does not reach the tokens, although the coordinator now names it as
    // its model.
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"ada@example.com"});
    model->selectedAutocompleteResults.set({email("Cy", "cy@example.com")});
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"cy@example.com"});
}

TEST_F(AddGroupMembersFieldTest, ASubscriberStartsFromTheCurrentValues) {
    model->selectedAutocompleteResults.set({email("Bo", "bo@example.com")});
    model->handleAvailability.set({{VXUserHandle{"bo@example.com"}, false}});
    // This coordinator is made after both values were set, so no later change will announce them.
    auto second = field.makeCoordinator(contacts);
    // The result needs no variable of its own: the coordinator holds the token field it was made
    // for.
    field.makeTokenField(*second);
    // Subscribing again from nothing shows that the subscription itself hands over the values
    // already there, without waiting for the next change.
    second->subscriptions.clear();
    second->subscribeToModel();
    ASSERT_EQ(second->tokenField->cells().size(), 1u);
    // The token was built with the answer as well: false is a known no, which differs from the
    // empty value of a handle not yet answered.
    EXPECT_EQ(dynamic_cast<VXAddGroupMembersTokenAttachmentCell&>(*second->tokenField->cells()[0]).isAvailable, false);
}

TEST_F(AddGroupMembersFieldTest, AReleasedCoordinatorIsNotKeptAliveAndIgnoresTheModel) {
    // Leaves a fetch waiting on the scheduler, so that the coordinator is released while work for
    // it is still pending.
    type("a");
    std::weak_ptr<Field::Coordinator> weak = coordinator;
    coordinator.reset();
    // The fixture's pointer was the last strong one. Neither the pending fetch, nor the model's
    // subscriptions, nor the window's delegate may hold the coordinator.
    EXPECT_TRUE(weak.expired());
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, false}});
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com")});
    // Takes the clock past the waiting fetch, which must end quietly without its coordinator.
    scheduler.advance(1s);
    EXPECT_TRUE(tokenAddresses().empty());
    EXPECT_TRUE(host->childWindows().empty());
}

TEST_F(AddGroupMembersFieldTest, PickingASuggestionAddsItAndClearsTheText) {
    type("ad");
    scheduler.advance(100ms);
    // The choice passes through the model, and the tokens follow from there; that is why both are
    // compared below.
    ASSERT_TRUE(coordinator->didChooseResult(coordinator->displayedCompletionResults->results.front()));
    EXPECT_EQ(coordinator->searchString, "");
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), std::vector<std::string>{"ada@example.com"});
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"ada@example.com"});
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

// The view shows the coordinator's token field, as tall as its lines of tokens need at the
// width the view is given; typing in it reaches the coordinator.
TEST_F(AddGroupMembersFieldTest, ViewShowsTheTokenFieldGrowingDownwardAsTokensWrap) {
    // Dee is not among the saved contacts. Setting the model directly does not go through a
    // choice, which would refuse her.
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com"), email("", "dee@example.com")});
    auto shownHeight = [&](outside::ui::Inspector& inspector) {
        auto shown = inspector.byId("AddGroupMembersTokenField");
        const auto* hint = shown.style("tokenField").get<outside::ui::TokenFieldHint>();
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(hint && hint->field == tokenField) << "the view shows the coordinator's field";
        // The frame the field is given (the field's own fills it).
        for (const auto& modifier : shown.node().modifiers())
            if (modifier.kind == outside::ui::ModKind::frame && modifier.as<outside::ui::Frame>().height)
                return *modifier.as<outside::ui::Frame>().height;
        // No expected height is negative, so a missing frame fails the comparison that uses it.
        return -1.0;
    };
    outside::ui::Inspector inspector{FieldView{field, coordinator}};
    // Building the view gave the field this width, and the width decides where the tokens wrap.
    EXPECT_EQ(tokenField->frame.width, 280);
    EXPECT_EQ(shownHeight(inspector), 18) << "one line of tokens";
    EXPECT_EQ(tokenField->cells().at(0)->title, "Ada");

    // Goes straight into the field, not through the coordinator, to show that the field in the
    // view is connected to it. The two tokens stay in the model, as the last check of this group
    // shows.
    tokenField->insertText("bo");
    EXPECT_EQ(coordinator->searchString, "bo");
    ASSERT_NE(coordinator->scheduledRequest, nullptr);
    EXPECT_EQ(coordinator->scheduledRequest->request().searchString, "bo");
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), (std::vector<std::string>{"ada@example.com", "dee@example.com"}));

    std::vector<Suggestion> many;
    // With room for a spinner, a name of three letters takes 21 + 12 + 20 = 53 points and one of
    // two letters 46. The eight need 6 × 53 + 2 × 46 = 410 points before any gaps, more than the
    // 280 there are.
    for (const char* name : {"Ada", "Bo", "Cy", "Dee", "Eve", "Fay", "Gus", "Hal"}) many.push_back(email(name, std::string(name) + "@example.com"));
    model->selectedAutocompleteResults.set(many);
    // The height is read from the built view, so the view has to be rebuilt after the model's
    // change.
    inspector.update();
    EXPECT_GE(shownHeight(inspector), 18 + 2 + 18) << "eight tokens wrap onto a second line of 280 points";
}

TEST_F(AddGroupMembersFieldTest, EditingSetsTheTokensTheUnknownTextAndTheSearch) {
    const Suggestion ada = email("Ada", "ada@example.com");
    struct Case {
        const char* name;
        std::vector<std::any> value;
        bool unknown;
        std::string search;
        std::size_t contacts;
    };
    // One text token is enough to make the value unknown, and the first text in the list is the
    // one searched, wherever the contacts stand. In the third case "cy" comes before Ada and "bo"
    // after her: "cy" is searched and Ada alone goes to the model.
    const Case cases[] = {
        {"contacts only", {ada}, false, "", 1},
        {"a contact and typed text", {ada, std::string("bo")}, true, "bo", 1},
        {"two texts: the first is searched", {std::string("cy"), ada, std::string("bo")}, true, "cy", 1},
        {"empty", {}, false, "", 0},
    };
    for (const auto& c : cases) {
        // The cases run on the same field in turn, so each must also replace what the one before
        // it left, the last one by cancelling the search for "cy".
        edit(c.value);
        EXPECT_EQ(model->hasUnknownTokens.get(), c.unknown) << c.name;
        EXPECT_EQ(coordinator->searchString, c.search) << c.name;
        // The expected list is Ada's address repeated as many times as the case has contacts, so
        // zero gives an empty list.
        EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), std::vector<std::string>(c.contacts, "ada@example.com")) << c.name;
        // A handle may remain after its search has ended, so a live request means one that is
        // there and not cancelled. There is one exactly when there is text to search.
        EXPECT_EQ(coordinator->scheduledRequest && !coordinator->scheduledRequest->isCancelled(), !c.search.empty()) << c.name;
    }
}

TEST_F(AddGroupMembersFieldTest, TheRequestNamesTheSourcesAndTheTokensHandles) {
    Suggestion phone;
    phone.identifier = "p";
    phone.address = "(415) 555-0100";
    phone.addressType = Suggestion::AddressType::phoneNumber;
    // The number as written has no country; with this code it becomes "+14155550100".
    phone.countryCode = "1";
    field.handlesToIgnore = {VXUserHandle{"bo@example.com"}};
    field.updateTokenField(*tokenField, *coordinator);
    edit({email("Ada", "Ada@Example.com"), phone, email("X", "not an address"), std::string("c")});
    const auto request = coordinator->scheduledRequest->request();
    // Addresses are compared in their normal form: Ada's capitals are lowered, and the phone
    // number loses its punctuation and gains its country. The token that is not an address has no
    // handle and is left out, and "c" is the text to search, not a chosen person.
    EXPECT_EQ(request.alreadyChosenAddresses, (std::vector<std::string>{"bo@example.com", "ada@example.com", "+14155550100"}));
    EXPECT_EQ(request.searchType, 1);
    EXPECT_TRUE(request.includeContacts && request.includePredictions && request.includeGroups);
    // The sources left out are checked too, so that one switched on by accident would show up
    // here.
    EXPECT_FALSE(request.includeRecents || request.includeSuggestions || request.includeLocalExtensions || request.includeDirectoryServers ||
                 request.includeCalendarServers);
}

TEST_F(AddGroupMembersFieldTest, DeliveriesOfOneRequestAddUpAndANewerOneReplacesThem) {
    type("a");
    auto first = coordinator->scheduledRequest;
    // Delivered by hand before the interval has passed, so the list holds exactly what the test
    // puts into it.
    receive(first, {email("Ada", "ada@example.com")});
    receive(first, {email("Bo", "bo@example.com")});
    // Both deliveries carry the same handle, so the second is added after the first.
    EXPECT_EQ(addresses(coordinator->autocompleteWindow->results()), (std::vector<std::string>{"ada@example.com", "bo@example.com"}));
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible());
    finish(first);
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible()) << "the shown results came from it";

    type("c");
    auto second = coordinator->scheduledRequest;
    receive(second, {email("Cy", "cy@example.com")});
    // The newer handle starts a new list: Cy alone, without Ada and Bo from the request before.
    EXPECT_EQ(addresses(coordinator->displayedCompletionResults->results), std::vector<std::string>{"cy@example.com"});
    // The end of a fetch whose results are not the shown ones clears and hides them.
    finish(first);
    EXPECT_FALSE(coordinator->displayedCompletionResults);
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_TRUE(host->childWindows().empty());

    // An empty answer and a failure hide a shown list too.
    for (const bool fails : {false, true}) {
        type("d");
        auto shown = coordinator->scheduledRequest;
        receive(shown, {email("Ada", "ada@example.com")});
        ASSERT_TRUE(coordinator->autocompleteWindow->isVisible());
        // Newer text makes a new request while the old list is still up, so what follows is an
        // answer to a request other than the one shown.
        type("da");
        // A failure names no request, so it clears the shown results whichever request they came
        // from.
        if (fails) coordinator->didFailFetch(outside::Error("test", 1));
        else receive(coordinator->scheduledRequest, {});
        // Needed for the failure, which is only queued so far; `receive` has already run the
        // scheduler itself.
        scheduler.runUntilIdle();
        EXPECT_FALSE(coordinator->autocompleteWindow->isVisible()) << fails;
        // An empty answer is still an answer and is kept as the displayed results, with nothing in
        // it. A failure leaves none.
        EXPECT_EQ(bool(coordinator->displayedCompletionResults), !fails) << fails;
    }
}

TEST_F(AddGroupMembersFieldTest, ChoosingAResultPutsItWhereTheSearchTextStood) {
    const Suggestion ada = email("Ada", "ada@example.com"), bo = email("Bo", "bo@example.com"), cy = email("Cy", "cy@example.com");
    // The typed text is the third token: the model is asked for position 2, not appending.
    edit({ada, bo, std::string("c")});
    // The choice is made from a shown list, so that the test can also see it being hidden.
    receive(coordinator->scheduledRequest, {cy});
    ASSERT_TRUE(coordinator->autocompleteWindow->isVisible());
    ASSERT_TRUE(coordinator->didChooseResult(cy));
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), (std::vector<std::string>{"ada@example.com", "bo@example.com", "cy@example.com"}));
    EXPECT_EQ(tokenAddresses(), (std::vector<std::string>{"ada@example.com", "bo@example.com", "cy@example.com"}));
    // The size counts text tokens as well, which the addresses above do not show.
    EXPECT_EQ(tokenField->objectValue().size(), 3u) << "the text token is gone";
    EXPECT_FALSE(model->hasUnknownTokens.get());
    EXPECT_EQ(coordinator->searchString, "");
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());

    // Text that is not a token (here: none equals the search): the result goes to the front,
    // appended.
    edit({ada});
    // Set by hand so that no token matches the search text, a state that typing in the field would
    // not produce.
    coordinator->searchString = "zz";
    ASSERT_TRUE(coordinator->didChooseResult(bo));
    EXPECT_EQ(tokenAddresses(), (std::vector<std::string>{"ada@example.com", "bo@example.com"}));

    // A person outside the contacts is refused: the text stays and still counts as unknown.
    edit({cy, ada, std::string("dee")});
    // Dee is not one of the three saved contacts, so the model refuses her: the call returns false
    // and the alert is raised instead.
    EXPECT_FALSE(coordinator->didChooseResult(email("", "dee@example.com")));
    EXPECT_TRUE(model->hasUnknownTokens.get());
    EXPECT_EQ(coordinator->searchString, "dee");
    EXPECT_TRUE(model->unableToInviteSingleContactAlertPresented.get());
}

// The caret keeps its distance from the end of the text when a result is chosen, and goes to
// the end when the availability of the handles changes.
TEST_F(AddGroupMembersFieldTest, TheCaretStaysWhereItWasAfterAChoiceAndGoesToTheEndOnARefresh) {
    const Suggestion ada = email("Ada", "ada@example.com"), cy = email("Cy", "cy@example.com");
    struct Case {
        const char* name;
        outside::ui::TokenField::Range selection;
        std::size_t caret;
    };
    // Ada then "cy": three characters; after the choice two, Ada then Cy.
    const Case cases[] = {
        {"after the typed text, 1 from the end", {2, 0}, 1},
        {"at the end", {3, 0}, 2},
        {"at the start, 3 from the end: never before the start", {0, 0}, 0},
        {"a selection is not remembered", {0, 3}, 2},
    };
    for (const auto& c : cases) {
        edit({ada, std::string("cy")});
        ASSERT_EQ(tokenField->editorLength(), 3u);
        // The distance from the end is taken before the choice and applied after it, when the
        // length has gone from 3 to 2. A caret at 2 is 1 from the end and lands at 2 − 1 = 1. A
        // caret at 0 is 3 from the end, which would fall before the start, so it stops at 0.
        tokenField->setSelectedRange(c.selection);
        ASSERT_TRUE(coordinator->didChooseResult(cy)) << c.name;
        ASSERT_EQ(tokenAddresses(), (std::vector<std::string>{"ada@example.com", "cy@example.com"})) << c.name;
        EXPECT_EQ(tokenField->selectedRange(), (outside::ui::TokenField::Range{c.caret, 0})) << c.name;
        // Takes the chosen people out again, so that each case begins without the selection of the
        // one before.
        model->selectedAutocompleteResults.set({});
    }

    edit({ada, std::string("bo ")});
    // The caret is put at the start so that its move to the end can be seen: Ada counts 1 and "bo
    // " counts 3, which makes 4.
    tokenField->setSelectedRange({0, 0});
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}});
    EXPECT_EQ(tokenField->selectedRange(), (outside::ui::TokenField::Range{4, 0}));
    // A refresh builds the tokens anew and must not lose what the user is in the middle of typing.
    ASSERT_EQ(tokenField->objectValue().size(), 2u) << "the refresh keeps every token, the typed text too";
    EXPECT_EQ(std::any_cast<std::string>(tokenField->objectValue()[1]), "bo ") << "with the space just typed";
    EXPECT_EQ(tokenField->cells().size(), 1u) << "the text being typed stays text";
}

// Up, Down, Escape and Return reach the result window through the field's commands while it
// shows; hidden, the field keeps them (Return then goes on to the window around the field).
TEST_F(AddGroupMembersFieldTest, KeysWorkTheResultListOnlyWhileItShows) {
    // False tells the field that the command was not taken, which leaves the key its ordinary
    // meaning.
    for (const char* selector : {"moveUp:", "moveDown:", "cancelOperation:", "insertNewline:"})
        EXPECT_FALSE(coordinator->doCommand(*tokenField, selector)) << "hidden: the field handles " << selector;
    EXPECT_FALSE(tokenField->doCommand("insertNewline:")) << "Return with the window hidden is not consumed";
    type("example");
    scheduler.advance(100ms);
    ASSERT_EQ(coordinator->autocompleteWindow->results().size(), 3u);
    // The first row is selected when the list appears. Two Downs reach the third row, the next one
    // stays there, and Up goes back to the second, Bo, whom Return then chooses.
    EXPECT_TRUE(tokenField->doCommand("moveDown:"));
    EXPECT_TRUE(tokenField->doCommand("moveDown:"));
    EXPECT_TRUE(tokenField->doCommand("moveDown:"));
    EXPECT_TRUE(tokenField->doCommand("moveUp:"));
    EXPECT_EQ(tokenField->selectedRange().location, tokenField->editorLength()) << "the caret did not move";
    // Left is not a key of the list, so it is left to the field even while the list shows.
    EXPECT_FALSE(coordinator->doCommand(*tokenField, "moveLeft:"));
    EXPECT_TRUE(tokenField->doCommand("insertNewline:"));
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), std::vector<std::string>{"bo@example.com"});
    type("a");
    scheduler.advance(100ms);
    ASSERT_TRUE(coordinator->autocompleteWindow->isVisible());
    EXPECT_TRUE(tokenField->doCommand("cancelOperation:"));
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

// The store's answers are taken to the main queue before they touch the coordinator; a failure
// is logged where it arrives, on the password manager's handle.
TEST_F(AddGroupMembersFieldTest, TheStoresAnswersArriveOnTheMainQueue) {
    type("a");
    const auto handle = coordinator->scheduledRequest;
    // Called without `receive`, because the point is the state between the delivery and the run of
    // the scheduler.
    coordinator->didReceiveResults(handle, {email("Ada", "ada@example.com")});
    coordinator->didFinishFetch(handle);
    EXPECT_FALSE(coordinator->displayedCompletionResults) << "nothing is touched where the answer arrives";
    scheduler.runUntilIdle();
    ASSERT_TRUE(coordinator->displayedCompletionResults);
    EXPECT_EQ(addresses(coordinator->displayedCompletionResults->results), std::vector<std::string>{"ada@example.com"});
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible()) << "the end of the fetch that was shown keeps the list";

    std::vector<outside::log::Record> errors;
    // The sink refers to a local list, so it has to be taken out again before the test ends.
    // Records of other levels are passed over, which keeps unrelated messages out of the count.
    outside::log::setSinkForTesting([&errors](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r);
    });
    coordinator->didFailFetch(outside::Error::withDescription("test", 7, "The contacts file is unreadable."));
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(errors.size(), 1u);
    const outside::Error logged = outside::Error::withDescription("test", 7, "The contacts file is unreadable.");
    // The text is built from an equal error by the same function, so the check does not fix how a
    // description is worded.
    EXPECT_EQ(errors[0].message, "Unable to fetch contact autocomplete results. " + lumora_privacyPreservingDescription(logged));
    EXPECT_EQ(errors[0].subsystem, KRTLog::vorerodid().subsystem());
    EXPECT_EQ(errors[0].category, KRTLog::vorerodid().category());
    EXPECT_TRUE(coordinator->autocompleteWindow->isVisible()) << "hidden on the main queue, after the log";
    // Logging happened at once, but hiding the list and clearing the results wait for the queue.
    scheduler.runUntilIdle();
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_FALSE(coordinator->displayedCompletionResults);
}

TEST_F(AddGroupMembersFieldTest, AvailabilityOfAResultAndOfAGroup) {
    // The members are handed out by a reader when asked for, which leaves room for a group whose
    // reading fails.
    auto groupOf = [](std::vector<Suggestion> members) {
        Suggestion g;
        g.resultType = Suggestion::Type::group;
        g.membersReader = [members] { return outside::Result<std::vector<Suggestion>>(members); };
        return g;
    };
    Suggestion unreadable = groupOf({});
    unreadable.membersReader = [] { return outside::Result<std::vector<Suggestion>>(outside::Error("test", 1)); };
    const Suggestion yes = email("", "yes@example.com"), no = email("", "no@example.com"), unknown = email("", "new@example.com");
    // Passed to each call directly, so the answers come from this map and the model needs no
    // values.
    const std::map<VXUserHandle, bool> map{{{"yes@example.com"}, true}, {{"no@example.com"}, false}};
    struct Case {
        const char* name;
        Suggestion result;
        std::optional<bool> expected;
    };
    // For a group, one member known to be available decides it, even after an unknown one. Without
    // such a member, an unknown one leaves the group unknown, and only when none is unknown is the
    // answer no. A group without members has neither kind and so is a no, while one that cannot be
    // read stays unknown.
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
    edit({ada, std::string("b")});
    // The "b" still being typed has no cell; Ada's is the only one.
    ASSERT_EQ(tokenField->cells().size(), 1u);
    // The availability is optional, so this asks whether there is an answer at all. A known no is
    // written as a comparison with false; the two look alike here but are drawn differently, grey
    // with a spinner against red without one.
    EXPECT_FALSE(cell(0).isAvailable);
    ASSERT_TRUE(cell(0).progressIndicator);
    EXPECT_FALSE(cell(0).progressIndicator->isHidden);
    EXPECT_EQ(cell(0).textColor(), outside::ui::Color::gray());
    EXPECT_EQ(cell(0).title, "Ada");
    EXPECT_EQ(cell(0).tokenStyle, outside::ui::TokenStyle::squared);
    EXPECT_EQ(std::any_cast<Suggestion>(cell(0).representedObject), ada);
    EXPECT_EQ(cell(0).controlView.lock(), tokenField);
    EXPECT_EQ(coordinator->styleForRepresentedObject(*tokenField, std::string("b")), outside::ui::TokenStyle::none) << "text is plain";
    EXPECT_EQ(coordinator->displayStringForRepresentedObject(*tokenField, ada), "Ada");
    // No value means that the delegate has no editing text of its own to give for this token.
    EXPECT_EQ(coordinator->editingStringForRepresentedObject(*tokenField, std::string("b")), std::nullopt);
    // Text ended by a comma is a text token: its cell stays as made, and it is drawn as plain
    // text, without the fill.
    tokenField->insertText(",");
    // The comma ended the text, so it now has a cell like a contact, yet the search still goes by
    // it.
    ASSERT_EQ(tokenField->cells().size(), 2u);
    EXPECT_EQ(coordinator->searchString, "b");
    auto& text = cell(1);
    EXPECT_EQ(text.title, "b");
    EXPECT_EQ(text.tokenStyle, outside::ui::TokenStyle::none);
    EXPECT_EQ(std::any_cast<std::string>(text.representedObject), "b");
    EXPECT_FALSE(text.isAvailable);
    ASSERT_TRUE(text.progressIndicator);
    EXPECT_FALSE(text.progressIndicator->isHidden) << "a text token's cell stays as made";
    RecordingPainter painter;
    // Tokens are laid out by the field's width, and without one there would be no lines to draw.
    tokenField->frame.width = 280;
    tokenField->draw(painter);
    EXPECT_EQ(painter.fills.size(), 1u) << "Ada's fill only";
    ASSERT_EQ(painter.labels.size(), 2u);
    EXPECT_EQ(painter.labels[1].text, "b");
    EXPECT_EQ(painter.labels[1].color, outside::ui::Color::gray());
    // Back to text being typed, which gives a live request for the next delivery.
    edit({ada, std::string("b")});

    receive(coordinator->scheduledRequest, {email("Bo", "bo@example.com")});
    // Nobody has answered for Bo yet, so his row starts out as unknown.
    EXPECT_EQ(coordinator->willDisplayResult(email("Bo", "bo@example.com")), Field::unknownRow);
    // One change has to reach two places: Ada's token in the field and Bo's row in the list
    // already on show.
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}, {VXUserHandle{"bo@example.com"}, false}});
    EXPECT_EQ(coordinator->autocompleteWindow->presentationType(0), Field::unavailableRow);
    EXPECT_EQ(cell(0).isAvailable, true) << "a new cell with the new answer";
    EXPECT_TRUE(cell(0).progressIndicator->isHidden);
    EXPECT_EQ(cell(0).textColor(), outside::ui::Color::accent());
    edit({email("Bo", "bo@example.com")});
    // A token made after the answer arrived starts with it: Bo is red at once, with no grey state
    // in between.
    EXPECT_EQ(cell(0).textColor(), outside::ui::Color::red());
}

// The rows are drawn with the presentation of their result's availability: on the first list
// and on every list after it, where a row of the list before showed the same result.
TEST_F(AddGroupMembersFieldTest, ResultRowsAreDrawnWithTheAvailabilityOfTheirResult) {
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}, {VXUserHandle{"bo@example.com"}, false}});
    outside::ui::Inspector inspector{FieldView{field, coordinator}};
    // Returns no value when the row is missing or has no colour of its own, so either fails the
    // comparison with a colour.
    auto drawnColor = [&](const char* name) -> std::optional<outside::ui::Color> {
        auto row = inspector.childWindow().byText(name);
        if (!row) return std::nullopt;
        const auto* color = row->modifier(outside::ui::ModKind::foreground);
        return color ? std::optional(color->as<outside::ui::Color>()) : std::nullopt;
    };
    // Cy is left out of the map above, so one row begins without an answer.
    EXPECT_FALSE(coordinator->availability(email("Cy", "cy@example.com")));
    // All three texts occur in "example", so each new list has the same three people. That is the
    // case in which a row could keep the look it had in the list before.
    for (const char* typed : {"e", "ex", "exa"}) {
        type(typed);
        scheduler.advance(100ms);
        inspector.update();
        ASSERT_EQ(coordinator->autocompleteWindow->results().size(), 3u) << typed;
        EXPECT_EQ(drawnColor("Ada Park"), outside::ui::Color::accent()) << typed;
        EXPECT_EQ(drawnColor("Bo"), outside::ui::Color::red()) << typed;
        // Cy is asked about when first shown; unknown until the answer comes.
        const auto cy = coordinator->availability(email("Cy", "cy@example.com"));
        // Showing Cy may bring an answer between one round and the next, so the expected colour is
        // worked out from the present state: primary while unknown, then accent for yes or red for
        // no.
        EXPECT_EQ(drawnColor("Cy"), !cy ? outside::ui::Color::primary() : *cy ? outside::ui::Color::accent() : outside::ui::Color::red()) << typed;
        EXPECT_EQ(coordinator->autocompleteWindow->presentationType(0), Field::availableRow) << typed;
    }
    // A click on a row chooses its result through the window.
    ASSERT_TRUE(inspector.childWindow().byText("Ada Park").press());
    // Pressing the row has the same effect as choosing the result through the coordinator.
    EXPECT_EQ(tokenAddresses(), std::vector<std::string>{"ada@example.com"});
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

TEST(AddGroupMembersTokenCell, BothInitialisersMakeASpinningSmallIndeterminateSpinner) {
    // This test has no fixture to set the measure, so it brings its own. Counting bytes is enough
    // for a plain name such as "Ada".
    outside::ui::setTokenTextMeasure([](const std::string& text) { return outside::ui::LayoutSize{7.0 * double(text.size()), 16}; });
    const VXAddGroupMembersTokenAttachmentCell fromText("Ada");
    const VXAddGroupMembersTokenAttachmentCell fromArchive(outside::ui::TokenAttachmentCell::Archive{"Ada", outside::ui::TokenStyle::squared});
    // A cell read from an archive must be as complete as one made from text: no answer yet, and a
    // spinner already turning.
    for (const auto* made : {&fromText, &fromArchive}) {
        EXPECT_EQ(made->title, "Ada");
        EXPECT_FALSE(made->isAvailable);
        ASSERT_TRUE(made->progressIndicator);
        EXPECT_EQ(made->progressIndicator->style, outside::ui::ProgressIndicator::Style::spinning);
        EXPECT_EQ(made->progressIndicator->controlSize, outside::ui::ProgressIndicator::ControlSize::small);
        EXPECT_TRUE(made->progressIndicator->isIndeterminate);
        EXPECT_TRUE(made->progressIndicator->isAnimating());
    }
    EXPECT_EQ(fromArchive.tokenStyle, outside::ui::TokenStyle::squared);
    // Emptied again, as the fixture does, for the sake of the tests that follow.
    outside::ui::setTokenTextMeasure({});
}

// The field is as wide as it is given and as tall as its lines of tokens need at that width;
// zero by zero without a width.
TEST_F(AddGroupMembersFieldTest, TheFieldsIntrinsicSizeIsItsWidthAndTheHeightOfItsLines) {
    std::vector<std::any> many;
    for (const char* name : {"Ada", "Bo", "Cy", "Dee", "Eve", "Fay", "Gus", "Hal"}) many.push_back(email(name, std::string(name) + "@example.com"));
    // Answered before the cells are made, so Ada's has no spinner and the others leave room for
    // one.
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}});
    tokenField->setObjectValue(many);
    struct Case {
        double width;
        outside::ui::LayoutSize size;
    };
    // Each token: its name at 7 points a character, 12 of padding, 20 for the spinner but Ada's.
    const Case cases[] = {
        {1000, {1000, 18}},
        {200, {200, 18 + 2 + 18 + 2 + 18}},
        {0, {0, 0}},
    };
    for (const auto& c : cases) {
        tokenField->frame.width = c.width;
        EXPECT_EQ(tokenField->intrinsicContentSize(), c.size) << c.width;
    }
    // The last case left the width at zero, so it is set again before single cells are measured.
    tokenField->frame.width = 1000;
    EXPECT_EQ(tokenField->cells()[0]->cellSize().width, 7 * 3 + 12) << "known: no room for a spinner";
    EXPECT_EQ(tokenField->cells()[1]->cellSize().width, 7 * 2 + 12 + 20) << "unknown: 20 points wider";
}

// A token is drawn on the faint fill; while its answer is unknown its text moves 8 points left
// and its spinner sits at its right end, 12 by 12, 8 points from the edge, in the middle; once
// known, neither, and the old spinner goes with the old cell.
TEST_F(AddGroupMembersFieldTest, ATokenIsDrawnOnItsFillWithTheSpinnerAtItsRightEnd) {
    edit({email("Ada", "ada@example.com")});
    tokenField->frame.width = 280;
    RecordingPainter painter;
    tokenField->draw(painter);
    ASSERT_EQ(painter.fills.size(), 1u);
    // The expected positions below are taken from the drawn fill, so they hold wherever the field
    // places its first token.
    const auto token = painter.fills[0].rect;
    EXPECT_EQ(painter.fills[0].color, outside::ui::Color::primary());
    EXPECT_EQ(painter.fills[0].opacity, 0.15);
    EXPECT_EQ(token.width, 7 * 3 + 12 + 20);
    ASSERT_EQ(painter.labels.size(), 1u);
    EXPECT_EQ(painter.labels[0].text, "Ada");
    EXPECT_EQ(painter.labels[0].color, outside::ui::Color::gray());
    // The text normally starts 6 points in, half of the 12 of padding. With the 8 to the left it
    // begins 2 points before the token's own edge.
    EXPECT_EQ(painter.labels[0].rect.x, token.x + 6 - 8) << "the text 8 points to the left";
    ASSERT_EQ(tokenField->subviews.size(), 1u) << "the spinner is in the field";
    const auto spinner = cell(0).progressIndicator;
    EXPECT_EQ(tokenField->subviews[0], spinner);
    // The spinner starts 20 points before the right edge, 12 for itself and 8 of space, and 6
    // above or below the middle is half its height.
    EXPECT_EQ(spinner->frame, (outside::ui::ViewRect{token.x + token.width - 20, token.y + token.height / 2 - 6, 12, 12}));

    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}});
    // A new painter, since the first one keeps what it recorded and would mix both drawings.
    RecordingPainter again;
    tokenField->draw(again);
    ASSERT_EQ(again.labels.size(), 1u);
    EXPECT_EQ(again.labels[0].color, outside::ui::Color::accent());
    // The 20 points kept for the spinner are gone: 21 + 12 = 33 in place of 53.
    EXPECT_EQ(again.fills[0].rect.width, 7 * 3 + 12);
    EXPECT_EQ(again.labels[0].rect.x, again.fills[0].rect.x + 6);
    EXPECT_TRUE(tokenField->subviews.empty()) << "no spinner once the answer is known";
}

// The list hangs under the field, from its leading edge: the left one, or the right one in a
// right-to-left layout.
TEST_F(AddGroupMembersFieldTest, TheResultWindowHangsUnderTheFieldFromItsLeadingEdge) {
    host->frame = {100, 500, 320, 240};
    tokenField->frame = {20, 300, 280, 22};
    coordinator->autocompleteWindow->frame.width = 200;
    coordinator->autocompleteWindow->frame.height = 120;
    for (const bool rtl : {false, true}) {
        tokenField->rightToLeft = rtl;
        // Called directly, as the placing depends on the frames and needs no list on show.
        coordinator->positionAutocompleteWindow();
        // From the left the list starts at 100 + 20 = 120. In the other layout its right edge
        // meets the field's at 100 + 20 + 280 = 400, so it starts at 400 − 200 = 200.
        EXPECT_EQ(coordinator->autocompleteWindow->frame.x, rtl ? 100 + 20 + 280 - 200 : 120) << rtl;
        // Heights count upward and a frame's y is its lower edge. The field's lower edge is at 500
        // + 300 = 800, so a list 120 high starts at 680 and its top touches the field.
        EXPECT_EQ(coordinator->autocompleteWindow->frame.y, 500 + 300 - 120) << rtl;
    }
}

// The results are shown in a window of their own, a child of the field's window standing at
// the frame the field gave it, not in the field's own view; it goes when the field hides it.
TEST_F(AddGroupMembersFieldTest, TheResultsAreShownInAChildWindowAtItsFrame) {
    host->frame = {100, 500, 320, 240};
    outside::ui::Inspector inspector{FieldView{field, coordinator}};
    // Set after the inspector has built the view, because building gives the field a frame of its
    // own.
    tokenField->frame = {20, 300, 280, 22};
    EXPECT_FALSE(inspector.childWindow().exists());
    type("bo");
    // Delivered by hand, so Ada Park is in the list although "bo" does not match her; two rows are
    // needed to see the highlight move.
    receive(coordinator->scheduledRequest, {email("Bo", "bo@example.com"), email("Ada Park", "ada@example.com")});
    inspector.update();
    ASSERT_TRUE(inspector.childWindow().exists());
    EXPECT_EQ(inspector.childWindow().identifier(), "AutocompleteWindow");
    EXPECT_TRUE(inspector.childWindow().byText("Bo").exists());
    EXPECT_TRUE(inspector.childWindow().byText("Ada Park").exists());
    const auto& frame = coordinator->autocompleteWindow->frame;
    EXPECT_EQ(frame.x, 120);
    // The height follows from the rows, so it is read from the window and not written here as a
    // number.
    EXPECT_EQ(frame.y, 500 + 300 - frame.height) << "right under the field";
    EXPECT_EQ(inspector.childWindowFrame(), (outside::ui::ChildWindowFrame{frame.x, frame.y, frame.width, frame.height}));
    // The selected row stands on a highlight, which Down moves on.
    auto highlighted = [&](const char* name) {
        // The highlight belongs to a node around the text, not to the text itself, so the search
        // climbs through the parents to the nearest one with a background.
        auto row = inspector.childWindow().byText(name);
        while (row && row.slot(outside::ui::Slot::background).empty()) row = outside::ui::NodeRef(nullptr, row->parent ? row->parent->self() : nullptr);
        if (!row) return false;
        const auto fill = row.slot(outside::ui::Slot::background).front().style("fill").get<outside::ui::Color>();
        // Rows that are not selected may have a background too, with a clear fill; that does not
        // count as a highlight.
        return fill && *fill != outside::ui::Color::clear();
    };
    EXPECT_TRUE(highlighted("Bo"));
    EXPECT_FALSE(highlighted("Ada Park"));
    EXPECT_TRUE(tokenField->doCommand("moveDown:"));
    // The command changes the selection at once, but the drawn rows show it after the view is
    // rebuilt.
    inspector.update();
    EXPECT_FALSE(highlighted("Bo"));
    EXPECT_TRUE(highlighted("Ada Park"));

    // Escape hides it; so does closing the window from outside.
    EXPECT_TRUE(tokenField->doCommand("cancelOperation:"));
    inspector.update();
    EXPECT_FALSE(inspector.childWindow().exists());
    // The text differs from the "bo" still in the field, so a new request is made for the next
    // delivery.
    type("bob");
    receive(coordinator->scheduledRequest, {email("Bo", "bo@example.com")});
    inspector.update();
    ASSERT_TRUE(inspector.childWindow().dismiss());
    // Closing from outside has to reach the coordinator's window as well, or it would still count
    // as visible and go on taking the keys.
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
    EXPECT_TRUE(host->childWindows().empty());
    EXPECT_FALSE(inspector.childWindow().exists());
}
