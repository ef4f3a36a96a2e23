// The sharing-groups service as the agent makes it, over a real socket: only a caller holding
// its entitlement is admitted (this test program holds it, the plain test app does not); an
// admitted one counts the saved accounts, reports group updates (which name the groups for
// login choices and tell the user about new members) and leaves or deletes a group through the
// group sharing, once the user's own accounts are back in the personal store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "Keystile/AgentServices/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/Tests/AgentListenerTesting.h"
#include "Keystile/AgentServices/SharingGroupDirectory.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keyminder/Tests/RecordingNotificationCenter.h"
#include "Keystile/AgentServices/HZAgentCredentialSharingGroupsListener.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Desktop/FamilyService.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

using outside::Value;

namespace {

// The service as the agent makes it; this test program holds its entitlement, the plain test
// app does not.
const std::string kService(KRTKeyminderCredentialSharingGroupsServiceName);

using RecordingCenter = keyminder_test::RecordingNotificationCenter;

// The user's contacts, where the process's member data finds them.
void withContacts(std::vector<outside::contacts::Contact> contacts) {
    outside::contacts::ContactList list;
    list.countryCode = "1";
    list.contacts = std::move(contacts);
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(list));
}

Value memberAddition(std::string group, std::string name, std::vector<std::string> added, std::string current = "me",
                     std::string owner = "owner") {
    Value::Array handles;
    for (auto& h : added) handles.emplace_back(h);
    Value::Dictionary updated{{"groupID", Value(std::move(group))}, {"displayName", Value(std::move(name))},
                              {"currentUserParticipant", Value(std::move(current))}, {"ownerParticipant", Value(std::move(owner))}};
    return Value(Value::Dictionary{{"updateType", Value(std::int64_t(0))}, {"updatedGroup", Value(std::move(updated))},
                                   {"addedParticipants", Value(std::move(handles))}});
}

class SharingGroupsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
        // The listener's manager works on the process's shared store, emptied for each test.
        store = KRTSavedAccountStore::sharedStore();
        clearStore();
        for (const auto& group : groups->cachedGroups()) ASSERT_TRUE(groups->forgetGroup(group.groupID));
        // The server's side of leaving and deleting: what was asked, and whether the user's own
        // accounts had left the group by then.
        VaultringSharingGroupManager::GroupService service;
        auto request = [this](const char* what) {
            return [this, what](const std::string& id) -> outside::Status {
                const bool movedBack = store->savedAccountsForGroupID(KRTSavedAccount::GroupID{id}).empty();
                sent.push_back(std::string(what) + " " + id + (movedBack ? "" : " (own accounts still in it)"));
                if (serverError) return *serverError;
                return {};
            };
        };
        service.leaveGroup = request("leave");
        service.deleteGroup = request("delete");
        VaultringSharingGroupManager::setGroupService(service);
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
        // The person the tests add, among the user's contacts.
        withContacts({{"c1", "Ada", "", {}, {"+1 555 0100"}}});
        // The browser's defaults, where the debug key goes (the test program's private home).
        defaults = lumora_browserDefaults();
        defaults->removeObject(HZCredentialSharingGroupsNotificationManager::kDebugIgnoreDateChecksKey);
        // The same manager as the listener's, for the calls made on it directly.
        manager = std::make_shared<HZCredentialSharingGroupsNotificationManager>(store);
    }
    void TearDown() override {
        listener.reset();
        VaultringSharingGroupManager::setGroupService({});
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
        withContacts({});
        clearStore();
        for (const auto& group : groups->cachedGroups()) (void)groups->forgetGroup(group.groupID);
        provider->setCachedGroups({});
        ::unsetenv("LUMORA_IPC_DIR");
    }
    void clearStore() { keyminder_test::removeEveryAccount(*store, scheduler); }
    void listen() {
        listener = _HZAgentCredentialSharingGroupsListener::init();
        ASSERT_TRUE(_HZAgentListenerTesting::isListening(*listener));
    }
    template <typename T>
    T wait(std::optional<T>& out) {
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return out.has_value(); }, std::chrono::seconds(20)));
        return out ? std::move(*out) : T{};
    }

    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    // The process's own provider, group sharing (its server's side installed above), member data
    // and the app's centre, as the agent has them.
    const std::shared_ptr<KRTOngoingSharingGroupProvider>& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    // The agent's directory, which fills that provider.
    const std::shared_ptr<outside::keystile::SharingGroupDirectory>& groups = outside::keystile::SharingGroupDirectory::shared();
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::vector<std::string> sent;
    std::optional<outside::Error> serverError;
    std::shared_ptr<HZCredentialSharingGroupsNotificationManager> manager;
    std::shared_ptr<_HZAgentCredentialSharingGroupsListener> listener;
};

}  // namespace

TEST_F(SharingGroupsServiceTest, ACallerWithoutTheEntitlementIsRefusedAtTheDoor) {
    listen();
    // The plain test app holds no entitlement: neither its count nor its group update is served.
    auto run = [](const std::string& arguments) {
        const std::string command = std::string(KEYMINDER_TEST_APP) + " " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        if (pipe != nullptr) ::pclose(pipe);
        return output;
    };
    for (const char* arguments : {"sharing-count", "sharing-update group-1 Family"}) {
        std::optional<std::string> output;
        std::thread app([&] { output = run(arguments); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return output.has_value(); }, std::chrono::seconds(30)));
        app.join();
        auto answer = outside::json::decode(*output);
        ASSERT_TRUE(answer && answer->asDictionary()) << *output;
        EXPECT_EQ(answer->asDictionary()->at("ok").asBool(), false) << arguments;
    }
    EXPECT_FALSE(groups->cachedGroupWithID("group-1"));
    EXPECT_TRUE(center->posted.empty());
}

TEST_F(SharingGroupsServiceTest, AnEntitledCallerIsServed) {
    listen();
    KRTKeyminderCredentialSharingGroupsProxy proxy(kService);

    std::optional<std::pair<std::optional<std::uint64_t>, std::optional<outside::Error>>> counted;
    proxy.fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion([&](auto count, auto error) { counted.emplace(count, error); });
    auto count = wait(counted);
    EXPECT_EQ(count.first, std::optional<std::uint64_t>(0));
    EXPECT_FALSE(count.second);

    std::optional<std::optional<outside::Error>> updated;
    proxy.groupsUpdatedWithInfos({memberAddition("group-1", "Family", {"+15550100"})}, false, [&](auto e) { updated.emplace(e); });
    EXPECT_FALSE(wait(updated));
    EXPECT_EQ(groups->cachedGroupWithID("group-1")->displayName, std::optional<std::string>("Family"));
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !center->posted.empty(); }, std::chrono::seconds(20)));
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_EQ(center->posted[0].body, "Ada was added to \u201CFamily\u201D.");
    EXPECT_EQ(center->posted[0].identifier, KRTTallykeepGroupChangedNotificationIdentifier);
    EXPECT_EQ(center->posted[0].title, "Tallykeep");
    EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(*outside::URL::parse(center->posted[0].defaultActionURL),
                                                                KRTPasswordManagerURLSharingGroupIDKey),
              "group-1");

    // An unknown group is refused before anything moves or is sent; a known one is left or
    // deleted on the server once the user's own account is back home, and the server's refusal
    // comes back as it is.
    bool saved = false;
    store->saveUser("ada", "Pw-Ada-1", "shop.example", std::nullopt, std::nullopt, std::string("group-1"), std::nullopt,
                    [&](KRTSavedAccountPtr a) { saved = a != nullptr; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return saved; }, std::chrono::seconds(20)));
    struct Case {
        const char* group;
        bool deleting;
        std::optional<outside::Error> server;
        std::string domain;
        std::int64_t code;  // 0: no error
        std::vector<std::string> sent;
    };
    const std::string sharingDomain(KRTKeyminderCredentialSharingGroupsErrorDomain);
    const Case cases[] = {
        {"group-9", false, std::nullopt, sharingDomain, 1, {}},
        {"group-9", true, std::nullopt, sharingDomain, 1, {}},
        {"group-1", false, outside::Error("test.server", 7), "test.server", 7, {"leave group-1"}},
        {"group-1", false, std::nullopt, "", 0, {"leave group-1"}},
        {"group-1", true, std::nullopt, "", 0, {"delete group-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + (c.deleting ? " delete" : " leave"));
        sent.clear();
        serverError = c.server;
        std::optional<std::optional<outside::Error>> answered;
        if (c.deleting) proxy.deleteGroupWithID(c.group, [&](auto e) { answered.emplace(e); });
        else proxy.leaveGroupWithID(c.group, [&](auto e) { answered.emplace(e); });
        auto error = wait(answered);
        EXPECT_EQ(sent, c.sent);
        if (!c.code) {
            EXPECT_FALSE(error) << error->debugDescription();
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(c.domain, c.code)) << error->debugDescription();
    }
    EXPECT_TRUE(groups->cachedGroupWithID("group-1"));

    std::optional<std::pair<std::optional<Value::Array>, std::optional<outside::Error>>> family;
    proxy.fetchSharingGroupsThatIncludeFamilyMembers([&](auto g, auto e) { family.emplace(g, e); });
    auto answer = wait(family);
    EXPECT_FALSE(answer.first);
    ASSERT_TRUE(answer.second);
    EXPECT_TRUE(answer.second->is(outside::desktop::kFamilyServiceErrorDomain, 1)) << "no family service here: its error, passed on";

    proxy.setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(true);
    EXPECT_TRUE(scheduler.runUntilRealtime(
        [&] { return defaults->boolForKey(HZCredentialSharingGroupsNotificationManager::kDebugIgnoreDateChecksKey); }, std::chrono::seconds(20)));
}

TEST_F(SharingGroupsServiceTest, AGroupUpdateWithoutAReplyIsRecordedWithoutForcingNotifications) {
    listen();
    KRTKeyminderCredentialSharingGroupsProxy proxy(kService);
    // The user's own group: only a forced update would tell the user about the new member.
    proxy.groupsUpdatedWithInfos({memberAddition("own", "Ours", {"+15550100"}, "me", "me")});
    // Calls of one connection are handled in order: once a later one is answered, the update has run.
    std::optional<std::optional<std::uint64_t>> counted;
    proxy.fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion([&](auto count, auto) { counted.emplace(count); });
    wait(counted);
    EXPECT_TRUE(groups->cachedGroupWithID("own"));
    EXPECT_TRUE(center->posted.empty());
}

TEST_F(SharingGroupsServiceTest, GroupUpdatesRecordGroupsAndNotifyAboutNewMembers) {
    struct Case {
        const char* what;
        Value info;
        bool force;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"a member added to someone else's group", memberAddition("g", "Family", {"+15550100"}), false, "Ada was added to \u201CFamily\u201D."},
        {"the user's own group", memberAddition("g", "Family", {"+15550100"}, "me", "me"), false, std::nullopt},
        {"the user's own group, forced", memberAddition("g", "Family", {"+15550100"}, "me", "me"), true, "Ada was added to \u201CFamily\u201D."},
        {"nobody added", memberAddition("g", "Family", {}), true, std::nullopt},
        {"no update type", Value(Value::Dictionary{{"updatedGroup", Value(Value::Dictionary{{"groupID", Value("g")}})}}), true, std::nullopt},
        {"an unknown type", Value(Value::Dictionary{{"updateType", Value(std::int64_t(5))}}), true, std::nullopt},
    };
    // Through the service, which records the groups in the agent's directory.
    listen();
    KRTKeyminderCredentialSharingGroupsProxy proxy(kService);
    for (const auto& c : cases) {
        center->posted.clear();
        int completions = 0;
        proxy.groupsUpdatedWithInfos({c.info}, c.force, [&](auto) { ++completions; });
        scheduler.runUntilRealtime([&] { return completions > 0; }, std::chrono::seconds(20));
        scheduler.runUntilIdle();  // the notification goes out from a pool queue
        EXPECT_EQ(completions, 1) << c.what;
        std::optional<std::string> body = center->posted.empty() ? std::nullopt : std::optional(center->posted[0].body);
        EXPECT_EQ(body, c.body) << c.what;
    }

    // A departure forgets the group and moves the user's contributions back.
    ASSERT_TRUE(groups->cachedGroupWithID("g"));
    int completions = 0;
    Value departure(Value::Dictionary{{"updateType", Value(std::int64_t(1))}, {"departedGroupID", Value("g")}});
    proxy.groupsUpdatedWithInfos({departure}, false, [&](auto) { ++completions; });
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return completions > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(groups->cachedGroupWithID("g"));
}

TEST(SharingGroupsNotificationBody, NamesUpToThreeMembersAndCountsTheRest) {
    // Members are named by their member data: a contact's name, else the handle as shown.
    withContacts({{"c1", "Ada", "", {"a@example.com"}, {}}});
    auto center = std::make_shared<RecordingCenter>();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    HZCredentialSharingGroupsNotificationManager manager;
    outside::dispatch::TestScheduler scheduler;
    // An update that adds nobody posts nothing, so the first post is the next update's.
    manager.groupsUpdatedWithInfos({memberAddition("g", "G", {})}, true, {});
    // The body of the notification that a forced update adding these members to "G" posts.
    auto body = [&](std::vector<std::string> handles) -> std::string {
        const auto before = center->posted.size();
        manager.groupsUpdatedWithInfos({memberAddition("g", "G", std::move(handles))}, true, {});
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return center->posted.size() > before; }, std::chrono::seconds(20)));
        return center->posted.size() > before ? center->posted.back().body : std::string();
    };
    EXPECT_EQ(body({"a@example.com"}), "Ada was added to \u201CG\u201D.");
    EXPECT_EQ(center->posted.size(), 1u) << "nothing for nobody";
    EXPECT_EQ(body({"a@example.com", "b@example.com"}), "Ada and b@example.com were added to \u201CG\u201D.");
    EXPECT_EQ(body({"c@example.com", "b@example.com", "a@example.com"}), "c@example.com, b@example.com, and Ada were added to \u201CG\u201D.");
    EXPECT_EQ(body({"a@example.com", "b@example.com", "c@example.com", "d@example.com", "e@example.com"}),
              "Ada, b@example.com, and 3 more people were added to \u201CG\u201D.");
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    withContacts({});
}

// A group's notification opens the app's page of the group, or the password settings when the
// app is not installed; its identifier is the app's, or this agent's own.
TEST(SharingGroupsNotificationLinks, OpenTheAppWhenInstalledElseThePasswordSettings) {
    using M = HZCredentialSharingGroupsNotificationManager;
    auto center = std::make_shared<RecordingCenter>();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    M manager;
    outside::dispatch::TestScheduler scheduler;
    auto post = [&](bool installed) {
        vx_defaults()->setBool(installed, "KRTTallykeepAppInstalled");
        const auto before = center->posted.size();
        manager.groupsUpdatedWithInfos({memberAddition("g 1&x", "G", {"a@example.com"})}, true, {});
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return center->posted.size() > before; }, std::chrono::seconds(20)));
        return center->posted.back();
    };
    const auto settings = post(false);
    EXPECT_EQ(settings.defaultActionURL,
              "x-zantic.systempreferences:com.zantic.Tallykeep-Settings.extension?root=PASSWORDS&sharingGroupID=g%201%26x");
    EXPECT_EQ(settings.identifier, M::kGroupUpdateNotificationIdentifier);
    const auto app = post(true);
    EXPECT_EQ(app.identifier, KRTTallykeepGroupChangedNotificationIdentifier);
    const auto group = outside::URL::parse(app.defaultActionURL);
    ASSERT_TRUE(group);
    EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(*group, KRTPasswordManagerURLSharingGroupIDKey), "g 1&x");
    EXPECT_EQ(*group, KRTPasswordManagerURL::passwordManagerURLForGroupWithID("g 1&x"));
    vx_defaults()->removeObject("KRTTallykeepAppInstalled");
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
}

TEST_F(SharingGroupsServiceTest, WithoutAGroupServiceALeaveIsRefusedBeforeTheUsersAccountsMove) {
    ASSERT_TRUE(groups->recordGroup({"group-1", std::optional<std::string>("Family")}));
    bool saved = false;
    store->saveUser("ada", "Pw-Ada-1", "shop.example", std::nullopt, std::nullopt, std::string("group-1"), std::nullopt,
                    [&](KRTSavedAccountPtr a) { saved = a != nullptr; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return saved; }, std::chrono::seconds(20)));
    VaultringSharingGroupManager::setGroupService({});
    HZCredentialSharingGroupsNotificationManager withoutServer(store);
    for (bool deleting : {false, true}) {
        std::optional<std::optional<outside::Error>> answered;
        auto done = [&](std::optional<outside::Error> e) { answered.emplace(e); };
        if (deleting) withoutServer.deleteGroupWithID("group-1", done);
        else withoutServer.leaveGroupWithID("group-1", done);
        auto error = wait(answered);
        ASSERT_TRUE(error) << deleting;
        EXPECT_TRUE(error->is(VaultringSharingGroupManager::kErrorDomain, static_cast<std::int64_t>(VaultringSharingGroupManager::ErrorCode::NoGroupService)));
    }
    EXPECT_EQ(store->savedAccountsForGroupID(KRTSavedAccount::GroupID{"group-1"}).size(), 1u) << "the user's account stays in the group";
}

// The notifications are posted for the password manager app, so the desktop shows them as the
// app's and not as the agent's.
TEST(SharingGroupsNotificationCentre, NotificationsArePostedAsThePasswordManagerAppsNotTheAgents) {
    using outside::notifications::UserNotificationCenter;
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    auto appCentre = std::make_shared<RecordingCenter>();
    auto ownCentre = std::make_shared<RecordingCenter>();
    UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, appCentre);
    UserNotificationCenter::setShared(ownCentre);
    HZCredentialSharingGroupsNotificationManager manager;
    manager.groupsUpdatedWithInfos({memberAddition("g1", "Family", {"ada@example.com"})});
    scheduler.runUntilIdle();
    UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    UserNotificationCenter::setShared(nullptr);
    EXPECT_EQ(appCentre->posted.size(), 1u);
    EXPECT_TRUE(ownCentre->posted.empty());
}

// With the vaultring syncing, a group with a member of the user's family crosses the connection
// whole: its identifier, its name and its participants.
TEST_F(SharingGroupsServiceTest, TheFamilyGroupsCrossTheConnectionWhole) {
    struct Family final : outside::desktop::FamilyService {
        void fetchFamily(std::int64_t, std::function<void(outside::Result<outside::desktop::FamilyRecord>)> completion) override {
            outside::desktop::FamilyRecord record;
            record.members = {{"me@example.com", true}, {"sister@example.com", false}};
            completion(record);
        }
    };
    for (const char* flag : {"isUsingNimbra", "canVaultringSyncBeEnabled", "isVaultringSyncEnabled"})
        ASSERT_TRUE(outside::marrowin::setNimbraAccountFlag(flag, true));
    outside::desktop::FamilyService::setShared(std::make_shared<Family>());
    VaultringSharingGroupManager::GroupService service;
    service.fetchGroups = [] {
        VaultringSharingGroup group{"g1", "Family", {{"me@example.com", 1, 2, "p-me", true}, {"sister@example.com", 0, 1, std::nullopt, false}}};
        return outside::Result<std::vector<VaultringSharingGroup>>(std::vector{group});
    };
    VaultringSharingGroupManager::setGroupService(service);
    listen();
    KRTKeyminderCredentialSharingGroupsProxy proxy(kService);
    std::optional<std::pair<std::optional<Value::Array>, std::optional<outside::Error>>> family;
    proxy.fetchSharingGroupsThatIncludeFamilyMembers([&](auto g, auto e) { family.emplace(g, e); });
    auto answer = wait(family);
    VaultringSharingGroupManager::setGroupService({});
    outside::desktop::FamilyService::setShared(nullptr);
    std::filesystem::remove(outside::marrowin::nimbraAccountFilePath());
    ASSERT_FALSE(answer.second) << answer.second->debugDescription();
    ASSERT_TRUE(answer.first);
    const Value expected(Value::Array{Value(Value::Dictionary{
        {"groupID", Value("g1")},
        {"displayName", Value("Family")},
        {"participants", Value(Value::Array{
             Value(Value::Dictionary{{"handle", Value("me@example.com")}, {"permissionLevel", Value(std::int64_t(1))},
                                     {"inviteStatus", Value(std::int64_t(2))}, {"participantID", Value("p-me")}, {"isCurrentUser", Value(true)}}),
             Value(Value::Dictionary{{"handle", Value("sister@example.com")}, {"permissionLevel", Value(std::int64_t(0))},
                                     {"inviteStatus", Value(std::int64_t(1))}, {"isCurrentUser", Value(false)}})})},
    })});
    EXPECT_EQ(Value(*answer.first), expected);
}

// A departure that does not say which group is reported, and moves nothing back.
TEST_F(SharingGroupsServiceTest, ADepartureWithoutAGroupIsLoggedAsAFailedMove) {
    std::vector<std::string> lines;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.message.find("departure") != std::string::npos || record.message.starts_with("Failed to move")) lines.push_back(record.message);
    });
    int completions = 0;
    manager->groupsUpdatedWithInfos({Value(Value::Dictionary{{"updateType", Value(std::int64_t(1))}})}, false, [&] { ++completions; });
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"Keyminder received group departure update for group with ID: <private>.",
                                               "Failed to move contributed credentials back from group ID: <private>"}));
}

// A leave waits until the agent's groups are loaded, and reports why they could not be: a
// directory file that does not parse gives its error rather than "no such group". The process's
// provider stays loaded once it was, so this runs in a process of its own.
TEST(SharingGroupsLeave, WaitsForTheGroupsToLoadAndReportsWhyTheyCouldNot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            outside::testing::TemporaryDirectory dir;
            outside::dispatch::TestScheduler scheduler;
            outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, std::make_shared<RecordingCenter>());
            HZCredentialSharingGroupsNotificationManager manager;
            std::optional<std::optional<outside::Error>> answered;
            manager.leaveGroupWithID("group-1", [&](std::optional<outside::Error> e) { answered.emplace(std::move(e)); });
            scheduler.runUntilIdle();
            EXPECT_FALSE(answered) << "the groups are not loaded yet";
            {
                outside::keystile::SharingGroupDirectory groups(std::filesystem::path(), KRTOngoingSharingGroupProvider::sharedProvider());
                scheduler.runUntilIdle();
            }
            EXPECT_TRUE(answered && *answered && (*answered)->is(KRTKeyminderCredentialSharingGroupsErrorDomain, 1));

            {
                std::ofstream damaged(dir.path() / "SharingGroups.json");
                damaged << "{ not json";
            }
            outside::keystile::SharingGroupDirectory unreadable(dir.path() / "SharingGroups.json", KRTOngoingSharingGroupProvider::sharedProvider());
            answered.reset();
            manager.deleteGroupWithID("group-1", [&](std::optional<outside::Error> e) { answered.emplace(std::move(e)); });
            scheduler.runUntilIdle();
            EXPECT_TRUE(answered && *answered && (*answered)->is("com.zantic.Keyminder.SharingGroups", 2));
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A move back that the store refuses (here: another process changed the account while this
// store was told to ignore such changes) is code 2, and no request reaches the server.
TEST_F(SharingGroupsServiceTest, AMoveBackThatFailsIsCodeTwoAndSendsNothing) {
    ASSERT_TRUE(groups->recordGroup({"group-1", std::optional<std::string>("Family")}));
    // A manager over a store of this test's own, which another store on its file changes.
    auto own = keyminder_test::savedAccountStoreIn(dir.path() / "vaultring");
    ASSERT_TRUE(own);
    auto ownManager = std::make_shared<HZCredentialSharingGroupsNotificationManager>(own);
    std::optional<KRTSavedAccountPtr> saved;
    own->saveUser("ada", "Pw-Ada-1", "shop.example", std::nullopt, std::nullopt, std::string("group-1"), std::nullopt,
                    [&](KRTSavedAccountPtr a) { saved = std::move(a); });
    const auto ada = wait(saved);
    ASSERT_TRUE(ada);
    own->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(true);
    auto other = keyminder_test::savedAccountStoreIn(dir.path() / "vaultring");
    ASSERT_TRUE(other);
    std::optional<KRTSavedAccountPtr> noted;
    other->saveNotesEntry("changed elsewhere", other->savedAccountForUniqueIdentifier(ada->uniqueIdentifier()),
                          [&](KRTSavedAccountPtr a) { noted = std::move(a); });
    ASSERT_TRUE(wait(noted));
    std::optional<std::optional<outside::Error>> answered;
    ownManager->leaveGroupWithID("group-1", [&](std::optional<outside::Error> e) { answered.emplace(std::move(e)); });
    auto error = wait(answered);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(KRTKeyminderCredentialSharingGroupsErrorDomain, 2)) << error->debugDescription();
    EXPECT_TRUE(sent.empty());
}
