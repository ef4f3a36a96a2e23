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

class AddGroupMembersFieldTest : public ::testing::Test {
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

    std::shared_ptr<VXAddGroupMembersViewModel> makeModel() {
        return VXAddGroupMembersViewModel::make(std::make_shared<_HZAccountSharingGroupMemberDataManager>(contacts),
                                                std::make_shared<VaultringSharingGroupManager>(dir / "availability.json"));
    }

    void type(std::string text) { coordinator->tokenFieldDidChange(tokenField->tokens, std::move(text)); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::contacts::ContactStore> contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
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
    model->handleAvailability.set({{VXUserHandle{"ada@example.com"}, true}});
    EXPECT_EQ(tokenField->tokenAvailability, (std::map<VXUserHandle, bool>{{VXUserHandle{"ada@example.com"}, true}}));
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com")});
    EXPECT_EQ(addresses(tokenField->tokens), std::vector<std::string>{"ada@example.com"});

    // The subscriptions stay with the first model when the update puts in another one.
    auto other = makeModel();
    field.model = other;
    field.updateTokenField(*tokenField, *coordinator);
    EXPECT_EQ(coordinator->model, other);
    other->selectedAutocompleteResults.set({email("Bo", "bo@example.com")});
    EXPECT_EQ(addresses(tokenField->tokens), std::vector<std::string>{"ada@example.com"});
    model->selectedAutocompleteResults.set({email("Cy", "cy@example.com")});
    EXPECT_EQ(addresses(tokenField->tokens), std::vector<std::string>{"cy@example.com"});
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
    EXPECT_TRUE(tokenField->tokens.empty());
    EXPECT_TRUE(host->childWindows().empty());
}

TEST_F(AddGroupMembersFieldTest, PickingASuggestionAddsItAndClearsTheText) {
    type("ad");
    scheduler.advance(100ms);
    ASSERT_TRUE(coordinator->didPick(coordinator->displayedCompletionResults->results.front()));
    EXPECT_EQ(coordinator->searchString, "");
    EXPECT_EQ(addresses(model->selectedAutocompleteResults.get()), std::vector<std::string>{"ada@example.com"});
    EXPECT_EQ(addresses(tokenField->tokens), std::vector<std::string>{"ada@example.com"});
    EXPECT_FALSE(coordinator->autocompleteWindow->isVisible());
}

TEST_F(AddGroupMembersFieldTest, ViewShowsTokensAndTypingReachesTheCoordinator) {
    model->selectedAutocompleteResults.set({email("Ada", "ada@example.com"), email("", "dee@example.com")});
    outside::ui::Inspector inspector(field.body(coordinator));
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
