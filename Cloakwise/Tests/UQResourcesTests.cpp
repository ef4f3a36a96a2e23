#include <gtest/gtest.h>


#include <array>
#include <functional>
#include <map>

#include "Cloakwise/Client.h"
#include "Cloakwise/LinkTrackingRemoval.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/Tests/ListServiceStandIn.h"
#include "Cloakwise/UQResources.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Backend::RemoteList;
using Cloakwise::MessageError;
using outside::Value;
using outside::contentrules::ContentRuleListStore;

class UQResourcesTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    cloakwise_test::ListServiceStandIn service;
    std::shared_ptr<UQResources> resources = UQResources::make();

    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        service.install();
    }
    void TearDown() override {
        scheduler.runUntilIdle();
        resources->_resetStateForTesting();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    void putList(RemoteList list, const std::string& rules, std::uint8_t stateByte = 1) {
        service.putList(list, rules, stateByte);
    }

    // What a completion handed over. The called flag tells a completion that never ran from one
    // that ran with no list and no error.
    struct Prepared {
        UQResources::ContentRuleListPtr list;
        bool compiled = false;
        std::optional<outside::Error> error;
        bool called = false;
    };
    // Runs the scheduler itself, so the result is ready on return. The completion shares ownership
    // of it and can still write to it if it is called later.
    std::shared_ptr<Prepared> prepareResourceMonitorRules(const std::shared_ptr<ContentRuleListStore>& store) {
        auto p = std::make_shared<Prepared>();
        resources->prepareResourceMonitorRulesForStore(store, [p](auto list, bool compiled, auto error) {
            *p = Prepared{std::move(list), compiled, std::move(error), true};
        });
        scheduler.runUntilIdle();
        return p;
    }

    template <typename T>
    struct Outcome {
        std::optional<T> result;
        std::optional<outside::Error> error;
        bool called = false;
    };
    template <typename T>
    UQResources::Completion<T> capture(std::shared_ptr<Outcome<T>> outcome) {
        // Overwrites all fields, so one outcome can serve several requests in turn and then shows
        // the last one.
        return [outcome](std::optional<T> r, std::optional<outside::Error> e) {
            outcome->called = true;
            outcome->result = std::move(r);
            outcome->error = std::move(e);
        };
    }
};

TEST_F(UQResourcesTest, RequestsConvertOrReportTheRightError) {
    UQResourceRequestOptions afterUpdates;
    afterUpdates.setAfterUpdates(true);
    struct Case {
        const char* name;
        std::optional<std::string> rules;  // nothing: the service holds no list
        MessageError update;
        // Null stands for a request without options. The other rows point at the local above,
        // which outlives the loop.
        const UQResourceRequestOptions* options;
        std::int64_t code;  // 0: a result
        std::string failureReason;
    } cases[] = {
        {"converts", "a.example;A;1;1", MessageError::None, nullptr, 0, ""},
        {"no list, no fetch error", std::nullopt, MessageError::None, nullptr, 1001, ""},
        {"update failed", "a.example;A;1;1", MessageError::UpdateFailed, &afterUpdates, 3, "UpdateFailed"},
        {"download failed but the stored list converts", "a.example;A;1;1", MessageError::DownloadFailed, &afterUpdates, 0, ""},
        {"download failed and nothing stored", std::nullopt, MessageError::DownloadFailed, &afterUpdates, 1001, ""},
        {"no options: no update asked", "a.example;A;1;1", MessageError::UpdateFailed, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a row that has no rules would find the list put there by an earlier row.
        service.clearLists();
        if (c.rules) putList(RemoteList::TRACKING_DOMAINS, *c.rules);
        service.setUpdateError(c.update);
        auto outcome = std::make_shared<Outcome<std::vector<UQTrackingDomain>>>();
        // A failed update ends the request with code 3 although a list is there, while a failed
        // download falls back on the stored list and gives 1001 only if there is none. With no
        // options the update error is never met, so the last row succeeds with UpdateFailed set.
        resources->requestTrackerDomainNamesData(c.options, capture(outcome));
        scheduler.runUntilIdle();
        // Checked first, because a completion that never ran would leave result and error both
        // empty.
        ASSERT_TRUE(outcome->called);
        if (c.code == 0) {
            ASSERT_TRUE(outcome->result);
            EXPECT_EQ(outcome->result->size(), 1u);
            EXPECT_FALSE(outcome->error);
            continue;
        }
        EXPECT_FALSE(outcome->result);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain, "CloakwiseErrorDomain");
        EXPECT_EQ(outcome->error->code, c.code);
        if (!c.failureReason.empty()) {
            EXPECT_EQ(outcome->error->failureReason(), c.failureReason);
        }
    }
    EXPECT_EQ(UQResources::messageErrorValue(9, true).failureReason(), "Invalid");
}

TEST_F(UQResourcesTest, QueryParameterRequestsFillTheLinkFilteringCache) {
    // Empty while no table is cached, which differs from a cached table with no entries. The size
    // is taken inside the callback, where the table is at hand.
    auto cachedSize = [&] {
        std::optional<std::size_t> size;
        resources->_doWithCachedLinkFilteringData([&](const auto& map) {
            if (map) size = map->size();
        });
        return size;
    };
    auto unconditional = std::make_shared<Outcome<std::vector<std::string>>>();
    resources->requestTrackerQueryParameters(nullptr, capture(unconditional));
    scheduler.runUntilIdle();
    ASSERT_TRUE(unconditional->result);  // a missing list gives an empty list, not an error
    EXPECT_TRUE(unconditional->result->empty());
    EXPECT_FALSE(unconditional->error);
    // The empty list given for a missing one does not reach the cache: there is no table, not a
    // table of size 0.
    EXPECT_FALSE(cachedSize());

    putList(RemoteList::QUERY_PARAM, "fbclid\nmc_eid example.com\nutm_x  /path");
    resources->requestTrackerQueryParameters(nullptr, capture(unconditional));
    scheduler.runUntilIdle();
    ASSERT_TRUE(unconditional->result);
    // One entry for each rule, whether it is a bare name, has a domain or has just a path.
    EXPECT_EQ(cachedSize(), 3u);

    putList(RemoteList::ALLOWED_QUERY_PARAM, "keep");
    auto allowed = std::make_shared<Outcome<UQLinkFilteringData>>();
    resources->requestAllowedLinkFilteringData(nullptr, capture(allowed));
    scheduler.runUntilIdle();
    ASSERT_TRUE(allowed->result);
    EXPECT_EQ(cachedSize(), 3u);  // the allowed list never touches the cache

    // No rule text leaves a bare header, which this request reports as not found; the one for
    // plain query parameters turned a missing list into an empty result.
    putList(RemoteList::QUERY_PARAM, "");
    auto failed = std::make_shared<Outcome<UQLinkFilteringData>>();
    resources->requestLinkFilteringData(nullptr, capture(failed));
    scheduler.runUntilIdle();
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->code, 1001);
    EXPECT_EQ(cachedSize(), 3u);  // a failed conversion leaves it

    resources->_resetStateForTesting();
    service.install();
    putList(RemoteList::QUERY_PARAM, "gclid");
    // Has to come before the wait: the reply needs the scheduler, which does not run until later,
    // so the wait ends with nothing.
    UQResources::_makeIPCTimeoutInstantForTesting();
    resources->_waitForCachedLinkFilteringData();  // the wait is instant: nothing yet
    EXPECT_FALSE(cachedSize());
    scheduler.runUntilIdle();  // the late reply is cached by the client
    // The second wait finds the client's copy of the late reply and fills the table from it, with
    // the single rule gclid.
    resources->_waitForCachedLinkFilteringData();
    EXPECT_EQ(cachedSize(), 1u);
}

TEST_F(UQResourcesTest, RuleListsCompileOnceAndAreReusedWhileTheListIsUnchanged) {
    auto store = ContentRuleListStore::make(home / "rules");
    putList(RemoteList::RESOURCE_MONITOR_URLS, "{\"trigger\":{\"url-filter\":\"tracker\\\\.example\"},\"action\":{\"type\":\"block\"}}");
    auto prepare = [&] { return prepareResourceMonitorRules(store); };
    auto first = prepare();
    ASSERT_TRUE(first->called);
    ASSERT_TRUE(first->list) << (first->error ? first->error->debugDescription() : "");
    EXPECT_TRUE(first->compiled);
    EXPECT_TRUE(first->list->blocks("https://tracker.example/x.js"));
    EXPECT_FALSE(first->list->blocks("https://news.example/"));
    // The list still has the same state, so the same object comes back and the store compiles
    // nothing.
    auto second = prepare();
    EXPECT_FALSE(second->compiled);
    EXPECT_EQ(second->list, first->list);
    EXPECT_EQ(store->compilationCount(), 1u);

    // A new list state compiles again; rules that do not compile fall back to the last list.
    putList(RemoteList::RESOURCE_MONITOR_URLS, "{\"trigger\":{\"url-filter\":\"(\"},\"action\":{\"type\":\"block\"}}", 2);
    // State byte 2 marks the list as changed, and the lone "(" is no valid pattern. The caller
    // gets the earlier list with no error, and compiled is false.
    auto broken = prepare();
    EXPECT_EQ(broken->list, first->list);
    EXPECT_FALSE(broken->compiled);
    EXPECT_FALSE(broken->error);
    // The failed attempt counts too: one good compilation and one broken one.
    EXPECT_EQ(store->compilationCount(), 2u);

    // The state text of a new compilation is stored after the host has been given the list.
    putList(RemoteList::RESOURCE_MONITOR_URLS, "{\"trigger\":{\"url-filter\":\"ads\\\\.example\"},\"action\":{\"type\":\"block\"}}", 3);
    const std::string stateKey = "com.zantic.Cloakwise.ResourceMonitorURLsVersion";
    auto defaults = outside::Defaults::standard();
    ASSERT_TRUE(defaults);
    // Removes the text stored by the compilations above, so a value seen in the completion could
    // only come from this one.
    defaults->removeObject(stateKey);
    auto fresh = ContentRuleListStore::make();
    // The outer optional tells whether the completion ran, the inner one what the defaults held at
    // that moment.
    std::optional<std::optional<std::string>> storedWhenGiven;
    resources->prepareResourceMonitorRulesForStore(fresh, [&](auto list, bool compiled, auto) {
        EXPECT_TRUE(list && compiled);
        storedWhenGiven = defaults->stringForKey(stateKey);
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(storedWhenGiven);
    // Nothing was stored yet when the list was handed over; once the scheduler is idle the text is
    // there.
    EXPECT_FALSE(*storedWhenGiven);
    EXPECT_TRUE(defaults->stringForKey(stateKey));
    EXPECT_EQ(fresh->compilationCount(), 1u);
}

TEST_F(UQResourcesTest, RuleListsWhoseListCopyIsGoneBeforeTheLookUpEnds) {
    constexpr RemoteList list = RemoteList::RESOURCE_MONITOR_URLS;
    const std::string stateKey = "com.zantic.Cloakwise.ResourceMonitorURLsVersion";
    // The text expected in the defaults for a list put with this state byte: the 14 state bytes of
    // the header, all equal, as Base64.
    auto stateText = [](std::uint8_t byte) {
        std::array<std::uint8_t, 14> state;
        state.fill(byte);
        return Platform::dataToBase64String(Platform::ByteView(state.data(), state.size()));
    };
    // The client forgets its copy of the list (its state is reset) after it answered and before
    // the store has looked up the last compilation: a task that looks at every turn drops the
    // copy as soon as the answer put it there, and the look-up was queued after that task.
    auto forgetTheCopyOnceHeld = [&] {
        resources->_resetStateForTesting();  // no copy of an earlier answer
        service.install();
        auto queue = outside::dispatch::Queue::makeSerial("test.forget");
        // The function queues itself again, so it is held through a shared pointer and sees itself
        // through a weak one; a strong one inside it would be a cycle that is never freed.
        auto look = std::make_shared<std::function<void(int)>>();
        *look = [this, queue, weakLook = std::weak_ptr(look)](int turnsLeft) {
            auto again = weakLook.lock();
            // The limit on turns lets the scheduler become idle even if no copy ever arrives.
            if (!again || turnsLeft == 0) return;
            // Nothing held yet: look again on the next turn. The queued task carries a strong
            // pointer, which keeps the function alive until then.
            if (!Cloakwise::Client::shared().cachedListData(list))
                return queue->async([again, turnsLeft] { (*again)(turnsLeft - 1); });
            resources->_resetStateForTesting();
            service.install();
        };
        queue->async([look] { (*look)(1000); });
        return look;
    };
    struct Case {
        const char* name;
        bool compiledBefore;
    } cases[] = {
        // Compiling the list exactly as answered keeps the stored state text true to the rules.
        {"nothing compiled yet: the answered list is compiled", false},
        {"an earlier compilation: it is kept", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = ContentRuleListStore::make();
        auto defaults = outside::Defaults::standard();
        ASSERT_TRUE(defaults);
        // The defaults outlive a row, so the text stored by the row before is removed; the store
        // is new for each row as well.
        defaults->removeObject(stateKey);
        UQResources::ContentRuleListPtr earlier;
        if (c.compiledBefore) {
            putList(list, R"({"trigger":{"url-filter":"tracker\\.example"},"action":{"type":"block"}})", 1);
            earlier = prepareResourceMonitorRules(store)->list;
            ASSERT_TRUE(earlier);
        }
        // Other rules and another state byte, so the earlier compilation no longer matches the
        // list that is answered.
        putList(list, R"({"trigger":{"url-filter":"ads\\.example"},"action":{"type":"block"}})", 2);
        auto forgetting = forgetTheCopyOnceHeld();
        auto prepared = prepareResourceMonitorRules(store);
        // Guards the set-up: if the copy were still held, the checks below would be about the
        // ordinary path and not this one.
        EXPECT_FALSE(Cloakwise::Client::shared().cachedListData(list)) << "the copy was never dropped";
        ASSERT_TRUE(prepared->called);
        EXPECT_FALSE(prepared->error);
        ASSERT_TRUE(prepared->list);
        if (c.compiledBefore) {
            // The earlier list comes back without a second compilation, and the stored text
            // remains that of state 1. Recording state 2 here would make the old rules pass for
            // the new list.
            EXPECT_EQ(prepared->list, earlier);
            EXPECT_FALSE(prepared->compiled);
            EXPECT_EQ(defaults->stringForKey(stateKey), stateText(1));
            EXPECT_EQ(store->compilationCount(), 1u);
        } else {
            EXPECT_TRUE(prepared->compiled);
            // The ads.example rule comes from the answer itself, since the client no longer has a
            // copy, and the stored text is that of the same answer, state 2.
            EXPECT_TRUE(prepared->list->blocks("https://ads.example/x.js"));
            EXPECT_EQ(defaults->stringForKey(stateKey), stateText(2));
        }
    }
}

TEST_F(UQResourcesTest, TrackerBlockerRuleListFailures) {
    struct Case {
        // One row for each stage that can fail: the update, the list data and the compilation. The
        // first fails with code 3 although no options are passed, so this load asks for an update
        // by itself.
        const char* name;
        std::optional<std::string> rules;  // nothing: header only (72 bytes)
        MessageError update;
        std::string errorDomain;
        std::int64_t code;
    } cases[] = {
        {"update failed", "x", MessageError::UpdateFailed, "CloakwiseErrorDomain", 3},
        {"header only", std::nullopt, MessageError::None, "CloakwiseErrorDomain", 1002},
        {"no previous list and rules that do not compile", "{\"trigger\":{},\"action\":{\"type\":\"block\"}}",
         MessageError::None, "com.zantic.outside.ContentRuleListStore", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store has no earlier list to fall back on, so rules that do not compile end in an
        // error here.
        auto store = ContentRuleListStore::make();
        service.clearLists();
        // Without rules the list is the bare 72-byte header, reported as 1002 here, where the link
        // filtering request gave 1001 for the same data.
        putList(RemoteList::URL_FILTER, c.rules.value_or(""));
        service.setUpdateError(c.update);
        std::optional<outside::Error> error;
        // Starts as true so that a completion that is never called fails the check below.
        bool gotList = true;
        resources->loadTrackerBlockerRuleListForStore(store, [&](auto list, auto e) {
            gotList = list != nullptr;
            error = std::move(e);
        });
        scheduler.runUntilIdle();
        EXPECT_FALSE(gotList);
        ASSERT_TRUE(error);
        // The compile error keeps the store's own domain and is not wrapped in the Cloakwise one.
        EXPECT_EQ(error->domain, c.errorDomain);
        EXPECT_EQ(error->code, c.code);
    }
}

TEST_F(UQResourcesTest, LinkTrackingRemovalReadsTheSharedResourcesCache) {
    auto url = outside::URL::parse("https://shop.example/item?fbclid=abc&size=9");
    ASSERT_TRUE(url);
    putList(RemoteList::QUERY_PARAM, "fbclid");
    std::optional<outside::URL> cleaned;
    // The answer arrives through the scheduler: the list has to be fetched before the URL can be
    // cleaned.
    Cloakwise::_uq_removeTrackingInformation(*url, [&](outside::URL result) { cleaned = std::move(result); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(cleaned);
    // The listed parameter goes together with its separator, and size, which is on no list, stays.
    EXPECT_EQ(cleaned->absoluteString(), "https://shop.example/item?size=9");
    // The shared table now holds the list, for the synchronous forms too.
    EXPECT_EQ(Cloakwise::_uq_stringByRemovingTrackingInformationFromURLs(std::string("see https://shop.example/?fbclid=1 now")),
              "see https://shop.example/ now");
    // TearDown resets the fixture's own object, but this test filled the shared one, whose table
    // would otherwise still hold fbclid in later tests.
    UQResources::sharedInstance()->_resetStateForTesting();
}

}  // namespace
