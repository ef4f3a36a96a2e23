/*
 * Checks how the sharing group manager answers handle lookups and group requests, with lambdas
 * that record their calls in place of the real directory and group service. The asynchronous calls
 * follow one pattern: start the request, see that nothing has been answered yet, run the scheduler
 * until idle, then inspect the answer. Lookups come from a JSON list or, when one is given, from a
 * directory function. Group requests go to a group service, and a manager without one is run
 * beside it for comparison.
 */
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

TEST(VaultringSharingGroupManager, AnswersFromTheAvailabilityList) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // Nothing in this test creates the "sharing" folder, so the first setAvailability() has to
    // make it. Writing the broken list further down relies on that folder being there.
    VaultringSharingGroupManager manager(dir / "sharing" / "handle-availability.json");
    auto check = [&](const std::string& handle) {
        // The optional separates "not answered yet" from "answered no"; a plain bool could not
        // tell them apart.
        std::optional<VaultringSharingGroupManager::Availability> answer;
        manager.checkAvailabilityForHandle(handle, [&](bool available, std::optional<outside::Error> error) { answer.emplace(available, std::move(error)); });
        EXPECT_FALSE(answer) << "answered on the service's queue, not in the call";
        // The manager is not handed the scheduler, yet its queued work runs here.
        scheduler.runUntilIdle();
        return answer;
    };
    auto none = check("ada@example.com");
    ASSERT_TRUE(none && !none->error);
    EXPECT_FALSE(none->available) << "no list: no device known";

    ASSERT_TRUE(manager.setAvailability("ada@example.com", true));
    ASSERT_TRUE(manager.setAvailability("+14155550100", false));
    // The third handle was never entered in the list, so it has to come back as unavailable
    // without an error, just like a handle stored as false.
    const std::pair<const char*, bool> cases[] = {{"ada@example.com", true}, {"+14155550100", false}, {"bo@example.com", false}};
    for (const auto& [handle, available] : cases) {
        auto answer = check(handle);
        ASSERT_TRUE(answer && !answer->error) << handle;
        EXPECT_EQ(answer->available, available) << handle;
    }

    // Valid JSON, but with a string where a boolean belongs, which makes the list unreadable
    // rather than the handle unavailable. The temporary stream closes at the end of this
    // statement, so the text is in the file before the next check.
    std::ofstream(dir / "sharing" / "handle-availability.json", std::ofstream::trunc) << R"({"ada@example.com": "yes"})";
    auto broken = check("ada@example.com");
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->error);
    EXPECT_FALSE(broken->available);
    // Even a different handle is refused: saving it would mean replacing contents that could not
    // be read.
    EXPECT_FALSE(manager.setAvailability("bo@example.com", true)) << "a list it cannot read is never overwritten";
}

TEST(VaultringSharingGroupManager, AsksTheDirectoryInPlaceOfTheList) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    const auto file = dir / "sharing" / "handle-availability.json";
    // The list says yes for ada while the directory below says no. This contradiction is what
    // shows which of the two sources was asked.
    ASSERT_TRUE(VaultringSharingGroupManager(file).setAvailability("ada@example.com", true));
    std::vector<std::string> asked;
    // Uses three ways to build an answer: a failed Result, a yes together with an error, and a
    // plain bool.
    auto directory = [&](const std::string& handle) -> VaultringSharingGroupManager::Availability {
        asked.push_back(handle);
        if (handle == "down@example.com") return outside::Result<bool>(outside::Error("test", 7));
        // A yes the directory gives from what it last knew, with the error that kept it from asking.
        if (handle == "stale@example.com") return {true, outside::Error("test", 8)};
        return handle == "bo@example.com";
    };
    auto check = [&](VaultringSharingGroupManager& manager, const std::string& handle) {
        std::optional<VaultringSharingGroupManager::Availability> answer;
        // Counts the directory's calls before the request, so that a lookup made inside the call
        // itself is noticed, not only an early answer.
        const auto before = asked.size();
        manager.checkAvailabilityForHandle(handle, [&](bool available, std::optional<outside::Error> error) { answer.emplace(available, std::move(error)); });
        EXPECT_EQ(asked.size(), before) << "asked on the service's queue, not in the call";
        scheduler.runUntilIdle();
        return answer;
    };
    VaultringSharingGroupManager manager(file, directory);
    // Each handle has opposite answers in the two sources: bo is unknown to the list but known to
    // the directory, ada the other way round.
    const std::pair<const char*, bool> cases[] = {{"bo@example.com", true}, {"ada@example.com", false}};
    for (const auto& [handle, available] : cases) {
        auto answer = check(manager, handle);
        ASSERT_TRUE(answer && !answer->error) << handle;
        EXPECT_EQ(answer->available, available) << handle << ": the directory's answer, not the list's";
    }
    auto down = check(manager, "down@example.com");
    ASSERT_TRUE(down && down->error);
    // A failed Result carries no value, so it has to arrive as "not available" beside its error 7.
    EXPECT_FALSE(down->available);
    EXPECT_TRUE(down->error->is("test", 7));
    auto stale = check(manager, "stale@example.com");
    ASSERT_TRUE(stale && stale->error) << "the error comes with the yes";
    // An error does not force the answer to no: here the yes is passed on with error 8, so callers
    // have to look at both values.
    EXPECT_TRUE(stale->available);
    EXPECT_TRUE(stale->error->is("test", 8));

    // The shared managers ask the installed directory, and the list again once it is taken away.
    VaultringSharingGroupManager::setDirectory(directory);
    auto installed = check(*VaultringSharingGroupManager::sharedManager(), "bo@example.com");
    // The directory is shared by the whole process and its lambda refers to the local `asked`. It
    // is taken away before the assertions, since a failing ASSERT leaves the test at once and
    // would leave the lambda installed with a dead reference.
    VaultringSharingGroupManager::setDirectory({});
    ASSERT_TRUE(installed && !installed->error);
    EXPECT_TRUE(installed->available);
    asked.clear();
    auto removed = check(*VaultringSharingGroupManager::sharedManager(), "bo@example.com");
    // Only the arrival of an answer is checked, not its value, because the shared manager's list
    // is not one this test has written. The empty `asked` then proves that the directory was left
    // alone.
    ASSERT_TRUE(removed);
    EXPECT_TRUE(asked.empty());
}

TEST(VaultringSharingGroupManager, GroupRequestsGoToTheGroupServiceAndWithoutOneChangeNothing) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::vector<std::string> sent;
    // Only the three functions this test reaches are filled in; the others stay unset.
    VaultringSharingGroupManager::GroupService service;
    service.fetchGroups = [] { return outside::Result<std::vector<VaultringSharingGroup>>(std::vector<VaultringSharingGroup>{{"g1", "Family"}}); };
    service.leaveGroup = [&](const std::string& id) -> outside::Status {
        sent.push_back("leave " + id);
        // The call is recorded before it is refused, so the "down" row expects both the sent entry
        // and error 7.
        if (id == "down") return outside::Error("test", 7);
        return {};
    };
    service.deleteGroup = [&](const std::string& id) -> outside::Status {
        sent.push_back("delete " + id);
        return {};
    };
    // The empty second argument is the directory, so this manager has a group service but no
    // directory.
    VaultringSharingGroupManager withService(dir / "list.json", {}, service);
    VaultringSharingGroupManager without(dir / "list.json");

    struct Case {
        VaultringSharingGroupManager* manager;
        bool deleting;
        std::string groupID;
        std::optional<std::int64_t> errorCode;  // in the test domain (7) or the manager's
        std::vector<std::string> sent;
    };
    // Converted to a plain integer so that one column of the table can hold either this code or
    // the test service's 7.
    const std::int64_t none = static_cast<std::int64_t>(VaultringSharingGroupManager::ErrorCode::NoGroupService);
    // Rows 1 to 3 reach the service and the last two do not. With "down", for example, the service
    // records "leave down" and its 7 has to come through unchanged; without a service, the record
    // stays empty and the code is NoGroupService.
    const Case cases[] = {
        {&withService, false, "g1", std::nullopt, {"leave g1"}},
        {&withService, true, "g1", std::nullopt, {"delete g1"}},
        {&withService, false, "down", 7, {"leave down"}},
        {&without, false, "g1", none, {}},
        {&without, true, "g1", none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groupID + (c.deleting ? " delete" : " leave"));
        // Emptied for each row, since the comparison below covers the whole record.
        sent.clear();
        std::optional<outside::Status> answer;
        auto done = [&](outside::Status s) { answer = std::move(s); };
        if (c.deleting) c.manager->deleteGroupWithRequest({c.groupID}, done);
        else c.manager->leaveGroupWithRequest({c.groupID}, done);
        EXPECT_FALSE(answer) << "answered on the service's queue";
        scheduler.runUntilIdle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(sent, c.sent);
        if (!c.errorCode) {
            EXPECT_TRUE(answer->ok());
            continue;
        }
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error().code, *c.errorCode);
    }

    std::optional<outside::Result<std::vector<VaultringSharingGroup>>> groups;
    withService.fetchGroupsWithRequest(VaultringSharingGroupFetchRequest::requestForAllGroups(), [&](auto r) { groups = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(groups && *groups);
    // The first star opens the optional, the second the Result inside it.
    EXPECT_EQ(**groups, (std::vector<VaultringSharingGroup>{{"g1", "Family"}}));
    // The waiting form returns its result directly, with no scheduler run. Unlike leaving or
    // deleting, fetching without a group service succeeds with an empty list.
    auto waited = without.fetchGroupsAndWaitWithRequest(VaultringSharingGroupFetchRequest::requestForAllGroups());
    ASSERT_TRUE(waited);
    EXPECT_TRUE(waited->empty()) << "no group service: no group is shared through a server";
}

namespace {

// Sets just these two fields and leaves the rest at their defaults, so two calls with the same
// arguments give equal participants. The removal and the final comparison in the next test depend
// on this.
VaultringSharingParticipant participant(std::string handle, std::int64_t permissionLevel) {
    VaultringSharingParticipant p;
    p.handle = std::move(handle);
    p.permissionLevel = permissionLevel;
    return p;
}

}  // namespace

TEST(VaultringSharingGroupManager, CreateUpdateAndInvitationRequestsCarryTheirGroupToTheGroupService) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::vector<std::string> sent;
    VaultringSharingGroupManager::GroupService service;
    service.createGroup = [&](const VaultringSharingGroup& group) -> outside::Result<VaultringSharingGroup> {
        sent.push_back("create " + group.displayName.value_or("-") + " " + std::to_string(group.participants.size()));
        auto created = group;
        // The service assigns the identifier, so finding "new" in the answer proves that the
        // service's group was returned and not the one from the request.
        created.groupID = "new";
        return created;
    };
    service.updateGroup = [&](const VaultringSharingGroup& group) -> outside::Result<VaultringSharingGroup> {
        sent.push_back("update " + group.groupID + " " + group.displayName.value_or("-"));
        if (group.groupID == "down") return outside::Error("test", 7);
        return group;
    };
    service.acceptInvite = [&](const std::string& id) -> outside::Result<VaultringSharingGroup> {
        sent.push_back("accept " + id);
        return VaultringSharingGroup{id, std::nullopt};
    };
    service.declineInvite = [&](const std::string& id) -> outside::Result<VaultringSharingGroup> {
        // Declining is refused for every identifier, which gives the table an invitation request
        // that fails beside the accepted one that succeeds.
        sent.push_back("decline " + id);
        return outside::Error("test", 7);
    };
    VaultringSharingGroupManager withService(dir / "list.json", {}, service);
    VaultringSharingGroupManager without(dir / "list.json");

    // A new group made as the password manager makes it: two participants and a name; the
    // update request carries a changed copy of a known group.
    auto newGroup = VaultringSharingGroup::initWithParticipants({participant("ann@example.com", 2), participant("bob@example.com", 1)}, "Family");
    auto changed = VaultringSharingGroup{"g1", "Old", {participant("ann@example.com", 2), participant("bob@example.com", 1)}}.copy();
    changed.setDisplayName("Home");
    // The participant passed is a fresh object, so it has to be matched by its value. The list
    // goes from ann, bob to ann, and the next line makes it ann, cy.
    changed.removeParticipant(participant("bob@example.com", 1));
    changed.addParticipant(participant("cy@example.com", 0));
    // Differs from `changed` only in its identifier, the one thing the service refuses on, so the
    // recorded line still ends in "Home".
    auto down = changed;
    down.groupID = "down";

    using Request = std::function<void(VaultringSharingGroupManager&, std::function<void(outside::Result<VaultringSharingGroup>)>)>;
    struct Case {
        const char* name;
        Request request;
        std::vector<std::string> sent;
        std::optional<std::string> answeredGroupID;  // nothing: the test's error 7
    };
    // The recorded text shows what reached the service: "create Family 2" holds the name and the
    // number of participants, "update g1 Home" the identifier and the changed name. The lambdas
    // refer to the groups above, which have to outlive the table.
    const Case cases[] = {
        {"create", [&](auto& m, auto done) { m.createGroupWithRequest(VaultringSharingGroupCreateRequest::initWithNewGroup(newGroup), done); },
         {"create Family 2"}, "new"},
        {"update", [&](auto& m, auto done) { m.updateGroupWithRequest(VaultringSharingGroupUpdateRequest::initWithUpdatedGroup(changed), done); },
         {"update g1 Home"}, "g1"},
        {"update refused", [&](auto& m, auto done) { m.updateGroupWithRequest(VaultringSharingGroupUpdateRequest::initWithUpdatedGroup(down), done); },
         {"update down Home"}, std::nullopt},
        {"accept", [&](auto& m, auto done) { m.acceptInviteForGroupID("g2", done); }, {"accept g2"}, "g2"},
        {"decline refused", [&](auto& m, auto done) { m.declineInviteForGroupID("g3", done); }, {"decline g3"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        std::optional<outside::Result<VaultringSharingGroup>> answer;
        c.request(withService, [&](outside::Result<VaultringSharingGroup> r) { answer = std::move(r); });
        EXPECT_FALSE(answer) << "answered on the service's queue";
        scheduler.runUntilIdle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(sent, c.sent);
        if (c.answeredGroupID) {
            ASSERT_TRUE(*answer) << answer->error().debugDescription();
            EXPECT_EQ((*answer)->groupID, *c.answeredGroupID);
        } else {
            ASSERT_FALSE(*answer);
            EXPECT_EQ(answer->error().code, 7);
        }

        // Without a group service nothing is sent and the answer says so.
        sent.clear();
        // Without this reset, the answer from the first manager would still be there and could
        // pass for the second one's.
        answer.reset();
        c.request(without, [&](outside::Result<VaultringSharingGroup> r) { answer = std::move(r); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(answer && !*answer);
        EXPECT_TRUE(answer->error().is(VaultringSharingGroupManager::kErrorDomain,
                                       static_cast<std::int64_t>(VaultringSharingGroupManager::ErrorCode::NoGroupService)));
        EXPECT_TRUE(sent.empty());
    }
    // Vector equality also compares the order, so cy has to stand after ann.
    EXPECT_EQ(changed.participants, (std::vector<VaultringSharingParticipant>{participant("ann@example.com", 2), participant("cy@example.com", 0)}))
        << "the removed participant is gone and the added one last";
}
