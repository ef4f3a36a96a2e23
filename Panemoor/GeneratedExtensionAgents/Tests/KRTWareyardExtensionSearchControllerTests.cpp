// The store search over a recorded search-terms transcript and a store media service of the
// test's own, which answers catalog requests with canned responses and records them.
#include <gtest/gtest.h>

#include <deque>

#include "Outside/Base/Coding.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Log/Log.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"

namespace WareyardSearchTest {

using namespace outside::lm;
using outside::Result;
using Search = KRTWareyardExtensionSearchController;
using outside::desktop::StoreMediaBag;
using outside::desktop::StoreMediaResult;

// Dereferenced unchecked, so a typing error in a test's JSON is not reported as a failed
// expectation.
outside::Value json(std::string_view text) { return *outside::json::decode(text); }

// Answers at once from a map that a test can change between searches.
class TestBag : public StoreMediaBag {
public:
    // Holds results and not plain strings, so a test can make a key fail with an error of its
    // choice. These two values end up in the request address as host and country.
    std::map<std::string, Result<std::string>> values{{"apps-media-api-host", std::string("catalog.test")}, {"countryCode", std::string("gb")}};
    void stringForKey(std::string key, std::function<void(Result<std::string>)> completion) override {
        // A key that is not in the map fails, which would reveal a search that asks for more than
        // these two.
        auto found = values.find(key);
        completion(found != values.end() ? found->second : Result<std::string>(outside::Error("TestBag", 1)));
    }
};

// Plays queued answers in order and records each request, so a test can tell a cached result from
// one that was fetched.
class TestStore : public outside::desktop::StoreMediaService {
public:
    std::shared_ptr<TestBag> bag = std::make_shared<TestBag>();
    // Both fields can be empty, which stands for a service that reports neither a result nor an
    // error.
    struct Answer {
        std::optional<StoreMediaResult> result;
        std::optional<outside::Error> error;
    };
    std::deque<Answer> answers;
    std::vector<std::string> requests;
    std::vector<std::string> clients;

    // Gives null once a test has cleared `bag`.
    std::shared_ptr<StoreMediaBag> catalogBag() override { return bag; }
    void performCatalogRequest(const outside::URL& url, const std::string& clientIdentifier, const std::shared_ptr<StoreMediaBag>&,
                               std::function<void(std::optional<StoreMediaResult>, std::optional<outside::Error>)> finish) override {
        // Recorded before looking for an answer, so a request that nobody prepared for is counted
        // too.
        requests.push_back(url.absoluteString());
        clients.push_back(clientIdentifier);
        if (answers.empty()) return finish(std::nullopt, outside::Error("TestStore", 2));
        // Taken off the queue before `finish` runs, so a request made from inside the completion
        // gets the next answer.
        auto answer = std::move(answers.front());
        answers.pop_front();
        finish(std::move(answer.result), std::move(answer.error));
    }
    void answer(std::string_view response) { answers.push_back({StoreMediaResult{json(response)}, std::nullopt}); }
};

// Builds one catalog item. app("7", "com.example.ads") has the id "7", the name "App 7" and that
// bundle identifier under the platform "korvel".
std::string app(std::string_view id, std::string_view bundle, std::string_view platform = "korvel") {
    return R"({"id": ")" + std::string(id) + R"(", "attributes": {"name": "App )" + std::string(id) + R"(", "platformAttributes": {")" +
           std::string(platform) + R"(": {"bundleId": ")" + std::string(bundle) + R"("}}}})";
}

std::vector<std::string> ids(const Search::Apps& apps) {
    std::vector<std::string> out;
    // A missing id shows up as "?" in the comparison instead of shortening the list.
    for (const auto& a : apps) out.push_back(a->tolvanID().value_or("?"));
    return out;
}

// Joins a scripted model for the search terms with TestStore for the catalog.
class WareyardSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The caches belong to the class and not to one search object, so they are emptied before
        // and after each test.
        Search::clearCaches();
        // Debug lines come and go with the process's debug setting, which other tests turn on.
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.level != outside::log::Level::Debug) logged.push_back(record.message);
        });
    }
    void TearDown() override {
        outside::log::setSinkForTesting(nullptr);
        Search::clearCaches();
    }
    void start(std::string_view transcript) {
        auto script = Script::fromJSON(transcript);
        ASSERT_TRUE(script) << script.error().localizedDescription();
        backend = ScriptedBackend::make(std::move(*script));
        Search::Environment environment;
        environment.model = KRTAgentControllerModel::custom("scripted", LanguageModel::make(backend));
        // The search shares this store, so tests can go on queuing answers and changing the bag
        // after start().
        environment.storeMedia = store;
        search.emplace("com.zantic.MobileLumora.Extensions", "1", std::move(environment));
    }
    // Starts a search through `call` and runs the scheduler until it has completed. The completion
    // writes to a local by reference, hence the wait before returning.
    Result<Search::Apps> run(const std::function<void(Search::Completion)>& call) {
        std::optional<Result<Search::Apps>> result;
        call([&](Result<Search::Apps> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : Result<Search::Apps>(outside::Error("none", 0));
    }
    // Takes the full path: the model turns the request into terms, and the terms go to the
    // catalog.
    Result<Search::Apps> byPrompt(std::string prompt) {
        return run([&](Search::Completion c) { search->search(prompt, std::move(c)); });
    }
    // Goes straight to the catalog, so it works with a script that has no turns.
    Result<Search::Apps> byQuery(std::string query) {
        return run([&](Search::Completion c) { search->searchQuery(query, std::move(c)); });
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<TestStore> store = std::make_shared<TestStore>();
    std::shared_ptr<ScriptedBackend> backend;
    // Declared after the scheduler, store and backend, so it is destroyed before them.
    std::optional<Search> search;
    std::vector<std::string> logged;
};

// The same prompt twice: the second reply is needed only once the caches have been cleared.
constexpr std::string_view kTerms = R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"prompt": "Make every site dark at night", "tools": []}, "reply": {"text": "dark mode"}},
  {"expect": {"prompt": "Make every site dark at night"}, "reply": {"text": "dark mode"}}
]})";

TEST_F(WareyardSearchTest, TermsFromTheModelThenTheCatalogBothCached) {
    start(kTerms);
    // An empty request is answered without the model or the store; the answer is an empty list and
    // not an error.
    auto empty = byPrompt("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(search->searchTermsAgentMetrics()) << "no agent ran";
    EXPECT_EQ(backend->turnsPlayed(), 0u);

    store->answer(R"({"results": {"groups": [{"id": "g", "data": [)" + app("111", "com.example.dark") + "]}]}}");
    auto first = byPrompt("Make every site dark at night");
    ASSERT_TRUE(first) << first.error().localizedDescription();
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0]->tolvanID(), "111");
    EXPECT_EQ((*first)[0]->platformSpecificBundleID(), "com.example.dark");
    EXPECT_EQ((*first)[0]->name(), "App 111");
    ASSERT_EQ(store->requests.size(), 1u);
    // Host and country come from the bag. Brackets and the space are percent-encoded, so "dark
    // mode" becomes dark%20mode and not dark+mode.
    EXPECT_EQ(store->requests[0],
              "https://catalog.test/v1/catalog/gb/search/groups?filter%5BhasLumoraExtension%5D=true&term=dark%20mode&platform=halvo&with=" +
                  std::string(Search::kIncludeMobileAppsOnDesktopFlag));
    EXPECT_EQ(store->clients[0], "com.zantic.MobileLumora.Extensions");
    ASSERT_TRUE(search->searchTermsAgentMetrics());
    // A copy for comparing later: a search answered from the caches must leave the metrics as they
    // were.
    const auto metrics = *search->searchTermsAgentMetrics();

    logged.clear();
    auto again = byPrompt("Make every site dark at night");
    ASSERT_TRUE(again);
    // No answer is queued for this search, so an equal list can only come from the cache.
    EXPECT_EQ(ids(*again), ids(*first));
    EXPECT_EQ(backend->turnsPlayed(), 1u) << "the terms were cached";
    EXPECT_EQ(store->requests.size(), 1u) << "so were the results";
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(*search->searchTermsAgentMetrics(), metrics);

    // Drops terms and results together, which is why one more search costs both a model turn and a
    // request.
    Search::clearCaches();
    store->answer(R"({"results": {"groups": []}})");
    auto cleared = byPrompt("Make every site dark at night");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(backend->turnsPlayed(), 2u);
    EXPECT_EQ(store->requests.size(), 2u);
}

// The first and third turns have the same prompt, once failing and once answered, to show that a
// failure is not remembered.
constexpr std::string_view kFailingThenEmpty = R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"prompt": "Hide ads"}, "reply": {"error": {"code": "authorizationFailed"}}},
  {"expect": {"prompt": "Count words"}, "reply": {"text": ""}},
  {"expect": {"prompt": "Hide ads"}, "reply": {"text": "ad blocker"}}
]})";

TEST_F(WareyardSearchTest, AFailedModelSearchesTheRequestItselfAndEmptyTermsFindNothing) {
    start(kFailingThenEmpty);
    store->answer(R"({"results": {"groups": [{"data": [)" + app("7", "com.example.ads") + "]}]}}");
    // With no terms from the model, the request's own words are the search term: term=Hide%20ads.
    auto fallback = byPrompt("Hide ads");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(ids(*fallback), (std::vector<std::string>{"7"}));
    ASSERT_EQ(store->requests.size(), 1u);
    EXPECT_NE(store->requests[0].find("term=Hide%20ads"), std::string::npos);
    EXPECT_TRUE(search->searchTermsAgentMetrics()) << "the failed run's metrics are kept";
    // This one line is the whole log above Debug level.
    EXPECT_EQ(logged, (std::vector<std::string>{"On-device model failed, falling back to raw prompt search: The model service refused the credentials."}));

    auto empty = byPrompt("Count words");
    ASSERT_TRUE(empty);
    // Empty terms from a working model are an answer, not a failure, so the raw request is not
    // searched for.
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(store->requests.size(), 1u) << "empty terms send nothing";

    // Nothing was cached for the failed request: the model is asked again.
    store->answer(R"({"results": {"groups": []}})");
    ASSERT_TRUE(byPrompt("Hide ads"));
    EXPECT_EQ(backend->turnsPlayed(), 3u);
    ASSERT_EQ(store->requests.size(), 2u);
    // Now the model's terms are used, not the fallback from the first search.
    EXPECT_NE(store->requests[1].find("term=ad%20blocker"), std::string::npos);
}

TEST(WareyardSearchResponse, GroupsInTheStoresOrderAndItemsThatCount) {
    // The group named by autoSelectedGroupId moves to the front and the others keep their order:
    // two (2, 2b), one (1), three (3, 1).
    const std::string groups = R"({"results": {"autoSelectedGroupId": "two", "groups": [
        {"id": "one", "data": [)" + app("1", "b1") + R"(]},
        {"id": "two", "data": [)" + app("2", "b2") + "," + app("2b", "b2b") + R"(]},
        {"id": "three", "data": [)" + app("3", "b3") + "," + app("1", "b1") + R"(]}]}})";
    auto selected = Search::appsFromResponse(json(groups));
    ASSERT_TRUE(selected);
    EXPECT_EQ(ids(*selected), (std::vector<std::string>{"2", "2b", "1", "3", "1"})) << "no de-duplication across groups";

    // Without a selected group the given order stays, a group needs no id, and two items with the
    // same bundle identifier are both kept.
    auto unselected = Search::appsFromResponse(json(R"({"results": {"groups": [{"id": "a", "data": [)" + app("1", "b") + R"(]},
        {"data": [)" + app("2", "b") + R"(]}]}})"));
    EXPECT_EQ(ids(*unselected), (std::vector<std::string>{"1", "2"}));

    // An item counts when it has a string id and a bundle identifier under "korvel" or "ilvar". Of
    // the eight here only "mobile" and "nameless" do. The groups [1, 2] and "none" add nothing,
    // but do not spoil the rest of the response.
    const std::string items = R"({"results": {"groups": [{"data": [)" + app("mobile", "m", "ilvar") + "," + app("other", "o", "tv") +
                              R"(, {"id": "noAttributes"}, {"id": "noPlatforms", "attributes": {}},
        {"id": "noBundle", "attributes": {"platformAttributes": {"korvel": {}}}},
        {"attributes": {"platformAttributes": {"korvel": {"bundleId": "noId"}}}},
        {"id": 5, "attributes": {"platformAttributes": {"korvel": {"bundleId": "numericId"}}}},
        {"id": "nameless", "attributes": {"platformAttributes": {"korvel": {"bundleId": "n"}, "ilvar": {"bundleId": "m"}}}}]},
        {"data": [1, 2]}, {"data": "none"}]}})";
    auto read = Search::appsFromResponse(json(items));
    ASSERT_TRUE(read);
    ASSERT_EQ(ids(*read), (std::vector<std::string>{"mobile", "nameless"}));
    EXPECT_EQ((*read)[0]->platformSpecificBundleID(), "m");
    EXPECT_EQ((*read)[1]->platformSpecificBundleID(), "n") << "the desktop entry comes first";
    // A name is optional: the item is kept without one.
    EXPECT_FALSE((*read)[1]->name());

    // Without an array of groups the whole response is unusable. That differs from an array with
    // no usable item, which gives an empty list.
    for (const char* malformed : {R"([1])", R"({})", R"({"results": {}})", R"({"results": {"autoSelectedGroupId": "x"}})",
                                  R"({"results": {"groups": "x"}})"})
        EXPECT_FALSE(Search::appsFromResponse(json(malformed))) << malformed;
    EXPECT_FALSE(Search::appsFromResponse(std::nullopt));
}

TEST_F(WareyardSearchTest, WhatIsCachedAndWhatFails) {
    start(R"({"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": []})");
    // A response without groups is not cached: the same query goes to the store again.
    store->answer(R"({"results": {"autoSelectedGroupId": "x"}})");
    store->answer(R"({"results": {"groups": [{"data": [{"id": "unusable"}]}]}})");
    // The first answer has no groups, so nothing is cached and the second call asks again. That
    // one has groups but no usable item, and its empty list is cached. The third call sends
    // nothing, which makes 2 requests.
    EXPECT_TRUE(byQuery("reader")->empty());
    EXPECT_TRUE(byQuery("reader")->empty());
    EXPECT_TRUE(byQuery("reader")->empty()) << "an empty list from groups is cached";
    EXPECT_EQ(store->requests.size(), 2u);

    // Gives -1 for a success, so a search that should have failed shows up as a wrong code.
    auto code = [](const Result<Search::Apps>& r) { return r ? -1 : r.error().code; };
    // Neither result nor error still has to end in an error, here Unknown.
    store->answers.push_back({std::nullopt, std::nullopt});
    EXPECT_EQ(code(byQuery("neither")), std::int64_t(outside::URLSessionErrorCode::Unknown));
    store->answers.push_back({std::nullopt, outside::Error("Network", 42)});
    // The store's own error arrives unchanged.
    EXPECT_EQ(code(byQuery("offline")), 42);
    store->bag->values.insert_or_assign("countryCode", Result<std::string>(outside::Error("Bag", 9)));
    EXPECT_EQ(code(byQuery("no country")), 9);
    // A country with slashes would change the path of the address, so it is turned down before a
    // request is made.
    store->bag->values.insert_or_assign("countryCode", Result<std::string>(std::string("gb/../x")));
    EXPECT_EQ(code(byQuery("odd country")), std::int64_t(outside::URLSessionErrorCode::BadURL));
    // Restored so that in the next step only the host is wrong.
    store->bag->values.insert_or_assign("countryCode", Result<std::string>(std::string("gb")));
    store->bag->values.insert_or_assign("apps-media-api-host", Result<std::string>(std::string("bad host")));
    EXPECT_EQ(code(byQuery("odd host")), std::int64_t(outside::URLSessionErrorCode::BadURL));
    store->bag = nullptr;
    EXPECT_EQ(code(byQuery("no bag")), std::int64_t(outside::URLSessionErrorCode::Unknown));
    // Two requests for "reader", one for "neither" and one for "offline"; the searches that failed
    // over the bag sent none.
    EXPECT_EQ(store->requests.size(), 4u);
    // An empty query is answered before the bag is needed: it succeeds although there is none by
    // now.
    EXPECT_TRUE(byQuery("")->empty());
}

}  // namespace WareyardSearchTest
