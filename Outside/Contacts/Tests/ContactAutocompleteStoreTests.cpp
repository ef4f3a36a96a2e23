/*
 * Drives the autocomplete store against a real contacts file in a temporary directory, and the
 * result window against a recording delegate. Each store test starts from the two contacts saved
 * in SetUp; some save a changed list or spoil the file first, then call fetch or suggestions
 * directly, or schedule a request. Scheduled requests make progress when the test scheduler is
 * advanced by the coalescing interval and then run until idle, so no test waits in real time.
 * Delegates turn their callbacks into strings, which lets one comparison check content, order and
 * number of calls.
 */
#include "Outside/Contacts/ContactAutocompleteStore.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Contacts/ContactAutocompleteWindow.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::contacts;
using namespace std::chrono_literals;

namespace {

// What a fetch told its delegate, in order: "results:" and the addresses (a group by its name),
// "finished" or "failed".
struct RecordingDelegate : ContactAutocompleteFetchDelegate {
    // The handle is recorded before the optional cancel, so a cancelled fetch still shows which
    // request delivered the batch. The line is built after the cancel from the results already
    // passed in.
    void didReceiveResults(const std::shared_ptr<ContactAutocompleteRequestHandle>& handle,
                           const std::vector<ContactAutocompleteResult>& results) override {
        answered.push_back(handle);
        if (cancelOnResults) handle->cancel();
        std::string line = "results:";
        // The colon at the end of the prefix marks the first entry, so two addresses a and b give
        // "results:a,b" with no leading comma.
        for (const auto& r : results) line += (line.back() == ':' ? "" : ",") + (r.isGroup() ? r.displayName : r.address);
        events.push_back(line);
    }
    void didFinishFetch(const std::shared_ptr<ContactAutocompleteRequestHandle>& handle) override {
        answered.push_back(handle);
        events.push_back("finished");
    }
    // Failures leave no handle in answered, so that vector lists the results and finish callbacks
    // alone.
    void didFailFetch(const outside::Error&) override { events.push_back("failed"); }
    std::vector<std::shared_ptr<ContactAutocompleteRequestHandle>> answered;
    std::vector<std::string> events;
    bool cancelOnResults = false;
};

class ContactAutocompleteStoreTest : public ::testing::Test {
protected:
    // Country code 44 lets "020 7946 0000" compare equal to the handle +442079460000 in the tests
    // below. Bo's address is stored in capitals so that comparisons which ignore case can be told
    // from the spelling shown.
    void SetUp() override {
        ContactList list;
        list.countryCode = "44";
        list.contacts = {{"a", "Ada", "Park", {"ada@example.com", "ada@work.example"}, {"020 7946 0000"}},
                         {"b", "Bo", "", {"BO@example.com"}, {}}};
        ASSERT_TRUE(contacts->save(list));
        store.fetchCoalescingInterval = 100ms;
    }

    outside::dispatch::TestScheduler scheduler;
    // Members are built in this order and destroyed in reverse: contacts takes its path from dir
    // and store takes contacts, so neither may move above what it uses.
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<ContactStore> contacts = std::make_shared<ContactStore>(dir / "contacts.json");
    ContactAutocompleteStore store{contacts};
};

}  // namespace

TEST_F(ContactAutocompleteStoreTest, Matching) {
    struct Case {
        const char* text;
        std::vector<std::string> chosen;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"", {}, {}},
        {"park", {}, {"ada@example.com", "ada@work.example", "020 7946 0000"}},
        {"ADA P", {}, {"ada@example.com", "ada@work.example", "020 7946 0000"}},
        {" ada@work.example  ", {}, {"ada@work.example"}},
        {"work", {}, {"ada@work.example"}},
        {"7946", {}, {"020 7946 0000"}},
        {"example", {"bo@example.com", "ada@work.example"}, {"ada@example.com"}},
        {"nobody", {}, {}},
    };
    for (const auto& c : cases) {
        auto results = store.fetch({c.text, c.chosen});
        ASSERT_TRUE(results) << c.text;
        std::vector<std::string> got;
        for (const auto& r : *results) got.push_back(r.address);
        EXPECT_EQ(got, c.addresses) << c.text;
    }
    auto ada = store.fetch({"7946", {}});
    EXPECT_EQ(ada->front().displayName, "Ada Park");
    EXPECT_EQ(ada->front().addressType, ContactAutocompleteResult::AddressType::phoneNumber);
    EXPECT_EQ(ada->front().countryCode, "44");
}

TEST_F(ContactAutocompleteStoreTest, ScheduledFetchAnswersAfterTheIntervalUnlessCancelledOrTheDelegateIsGone) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // Three requests wait at once on the same store. The later ones must not replace this one,
    // which is the one expected to answer.
    auto kept = store.scheduleFetchRequest({"ada", {}}, delegate);
    auto cancelled = store.scheduleFetchRequest({"bo", {}}, delegate);
    cancelled->cancel();
    auto gone = std::make_shared<RecordingDelegate>();
    store.scheduleFetchRequest({"ada", {}}, gone);
    // Drops the test's own reference while the request is still waiting, so the run below passes
    // through a request whose receiver has been let go.
    gone.reset();

    // 99 ms is one short of the interval, so nothing may have arrived; the next millisecond makes
    // it due, and running until idle drains the turns in which the answers are delivered.
    scheduler.advance(99ms);
    EXPECT_TRUE(delegate->answered.empty());
    scheduler.advance(1ms);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"results:ada@example.com,ada@work.example,020 7946 0000", "finished"}));
    // The same handle appears twice, once for the batch and once for the end; the cancelled
    // request's handle must not appear at all.
    EXPECT_EQ(delegate->answered, (std::vector<std::shared_ptr<ContactAutocompleteRequestHandle>>{kept, kept}));
}

// A fetch delivers its contacts, its groups and its predictions as batches of their own, in
// turns of their own, then its end; an empty batch is not delivered, and a cancel after a
// batch stops the rest.
TEST_F(ContactAutocompleteStoreTest, AFetchDeliversEachSourceAsABatchThenItsEnd) {
    auto list = contacts->contactList();
    ASSERT_TRUE(list);
    // The group's member is Bo, so "ada" can find the group by its name but not through its
    // member.
    list->groups = {{"g-a", "Ada's friends", {"b"}}};
    ASSERT_TRUE(contacts->save(*list));
    auto request = [](std::string text) {
        ContactAutocompleteFetchRequest r{std::move(text), {}};
        r.includePredictions = true;
        r.includeGroups = true;
        return r;
    };
    struct Case {
        const char* text;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"ada", {"results:ada@example.com,ada@work.example,020 7946 0000", "results:Ada's friends", "finished"}},
        {"ada@example.org", {"results:ada@example.org", "finished"}},
        {"friends", {"results:Ada's friends", "finished"}},
        {"nobody", {"finished"}},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDelegate>();
        store.scheduleFetchRequest(request(c.text), delegate);
        scheduler.advance(100ms);
        scheduler.runUntilIdle();
        EXPECT_EQ(delegate->events, c.events) << c.text;
    }

    // A newer request made on receiving the first batch cancels this one.
    auto delegate = std::make_shared<RecordingDelegate>();
    // The delegate cancels from inside the first callback. "ada" would otherwise bring a group
    // batch and "finished" too, as the first case above shows.
    delegate->cancelOnResults = true;
    store.scheduleFetchRequest(request("ada"), delegate);
    scheduler.advance(100ms);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"results:ada@example.com,ada@work.example,020 7946 0000"});
}

TEST_F(ContactAutocompleteStoreTest, UnreadableContactsAreAnError) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // fetch. It replaces the good list from SetUp, which must not be served in its place.
    std::ofstream(dir / "contacts.json", std::ofstream::trunc) << "{not json";
    EXPECT_FALSE(store.fetch({"ada", {}}));
    auto delegate = std::make_shared<RecordingDelegate>();
    store.scheduleFetchRequest({"ada", {}}, delegate);
    scheduler.advance(100ms);
    scheduler.runUntilIdle();
    // A failure is the whole answer: no empty batch before it and no "finished" after it.
    EXPECT_EQ(delegate->events, std::vector<std::string>{"failed"});
}

// Before anything is typed every address is proposed, in the contacts' order, but the other
// recipients'; a request that leaves the contacts out is answered with nothing.
TEST_F(ContactAutocompleteStoreTest, SuggestionsAndRequestsWithoutContacts) {
    auto addressesOf = [](const std::vector<ContactAutocompleteResult>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) out.push_back(r.address);
        return out;
    };
    auto all = store.suggestions({});
    ASSERT_TRUE(all);
    EXPECT_EQ(addressesOf(*all), (std::vector<std::string>{"ada@example.com", "ada@work.example", "020 7946 0000", "BO@example.com"}));
    auto others = store.suggestions({"ada@work.example", "bo@example.com"});
    ASSERT_TRUE(others);
    EXPECT_EQ(addressesOf(*others), (std::vector<std::string>{"ada@example.com", "020 7946 0000"}));
    // Members are excluded by their handles, however the contacts write the same address.
    auto members = store.suggestions({"+442079460000", " Ada@Example.com"});
    ASSERT_TRUE(members);
    EXPECT_EQ(addressesOf(*members), (std::vector<std::string>{"ada@work.example", "BO@example.com"}));

    ContactAutocompleteFetchRequest request{"ada", {}};
    // Groups and predictions are off unless asked for, so no source remains. That is a successful
    // empty answer, not an error.
    request.includeContacts = false;
    auto none = store.fetch(request);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// What the recipient field asks for: contacts, their groups, and the typed address itself when it
// is a whole address no contact offers.
TEST_F(ContactAutocompleteStoreTest, GroupsAndPredictedAddresses) {
    auto list = contacts->contactList();
    ASSERT_TRUE(list);
    // A contact without any address, used below as a group member that cannot be reached. "gone"
    // in the next line names no contact at all.
    list->contacts.push_back({"n", "Nobody", "", {}, {}});
    list->groups = {{"g-fam", "Family", {"a", "b", "n", "gone"}}, {"g-club", "Book club", {"b"}}};
    ASSERT_TRUE(contacts->save(*list));
    auto request = [](std::string text, std::vector<std::string> chosen = {}) {
        ContactAutocompleteFetchRequest r{std::move(text), std::move(chosen)};
        r.includePredictions = true;
        r.includeGroups = true;
        return r;
    };
    struct Case {
        std::string text;
        std::vector<std::string> chosen;
        std::vector<std::string> shown;  // display name and address of each result
    };
    // Contacts come before groups, and a group has an empty address, hence "Family|". A prediction
    // keeps the typed spelling without its outer spaces and serves as its own display name. It is
    // left out when a contact offers the address or it is already chosen: "+44 20 7946 0002"
    // equals the chosen +442079460002. "carl@" and "123" are too incomplete to predict.
    const Case cases[] = {
        {"fam", {}, {"Family|"}},
        {"b", {}, {"Bo|BO@example.com", "Book club|"}},
        {"carl@example.org", {}, {"carl@example.org|carl@example.org"}},
        {"  Carl@Example.org ", {}, {"Carl@Example.org|Carl@Example.org"}},
        {"carl@example.org", {"carl@example.org"}, {}},
        {"bo@example.com", {}, {"Bo|BO@example.com"}},
        {"020 7946 0001", {}, {"020 7946 0001|020 7946 0001"}},
        {"020 7946 0000", {}, {"Ada Park|020 7946 0000"}},
        {"+44 20 7946 0002", {"+442079460002"}, {}},
        {"7946", {}, {"Ada Park|020 7946 0000"}},
        {"carl@", {}, {}},
        {"123", {}, {}},
    };
    for (const auto& c : cases) {
        auto results = store.fetch(request(c.text, c.chosen));
        ASSERT_TRUE(results) << c.text;
        std::vector<std::string> got;
        for (const auto& r : *results) got.push_back(r.displayName + "|" + r.address);
        EXPECT_EQ(got, c.shown) << c.text;
    }

    auto family = store.fetch(request("family"));
    ASSERT_TRUE(family);
    ASSERT_EQ(family->size(), 1u);
    // Refers into family, which therefore has to stay alive until the last use of group at the end
    // of the test.
    const auto& group = family->front();
    EXPECT_TRUE(group.isGroup());
    auto members = group.members();
    ASSERT_TRUE(members);
    std::vector<std::string> memberAddresses;
    for (const auto& m : *members) memberAddresses.push_back(m.displayName + "|" + m.address);
    EXPECT_EQ(memberAddresses, (std::vector<std::string>{"Ada Park|ada@example.com", "Bo|BO@example.com"}))
        << "each reachable member once, by its first address";
    auto predicted = store.fetch(request("020 7946 0001"));
    ASSERT_TRUE(predicted && predicted->size() == 1u);
    EXPECT_EQ(predicted->front().addressType, ContactAutocompleteResult::AddressType::phoneNumber);
    EXPECT_EQ(predicted->front().countryCode, "44");
    EXPECT_TRUE(predicted->front().identifier.empty()) << "no contact";

    // A group removed since it was offered: its members can no longer be read.
    list->groups.clear();
    // The group result was fetched before this save, so its members must be looked up when asked
    // for, not remembered from the fetch.
    ASSERT_TRUE(contacts->save(*list));
    EXPECT_FALSE(group.members());
    // Without the groups and predictions asked for, only contacts answer.
    EXPECT_TRUE(store.fetch({"carl@example.org", {}})->empty());
}

// The window tells its delegate the rows shown and the result chosen, by a click or by Return
// on the selected row; nothing for a row it does not list.
TEST(ContactAutocompleteWindow, TellsItsDelegateTheRowsShownAndTheResultChosen) {
    struct Delegate final : ContactAutocompleteWindowDelegate {
        void willDisplayResult(ContactAutocompleteWindow&, std::size_t row) override { events.push_back("shown " + std::to_string(row)); }
        void didChooseResult(ContactAutocompleteWindow&, const ContactAutocompleteResult& result) override {
            events.push_back("chosen " + result.address);
        }
        std::vector<std::string> events;
    };
    // The test holds its own reference for the whole run, so the recorded events can be read at
    // the end.
    auto delegate = std::make_shared<Delegate>();
    ContactAutocompleteWindow window;
    window.delegate = delegate;
    ContactAutocompleteResult ada, bo;
    ada.address = "ada@example.com";
    bo.address = "bo@example.com";
    EXPECT_FALSE(window.chooseSelectedResult()) << "nothing listed, nothing selected";
    // Two results make rows 0 and 1 valid. Row 2 is the first one out of range: displaying it
    // records nothing, and choosing it returns false.
    window.setResults({ada, bo});
    window.displayRow(0);
    window.displayRow(1);
    window.displayRow(2);
    EXPECT_TRUE(window.chooseRow(1));
    EXPECT_FALSE(window.chooseRow(2));
    // Leaves row 1 selected, so choosing the selection reports bo a second time, after the direct
    // choice of row 1.
    window.moveSelection(1);
    EXPECT_TRUE(window.chooseSelectedResult());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"shown 0", "shown 1", "chosen bo@example.com", "chosen bo@example.com"}));
}
