// The credential sharing group service: whether the owner of a messaging handle has a device
// that can join a shared password group.
//
// A profile connected to a directory server (the record server its shared groups live on)
// answers from the directory the app installs at start (setDirectory): the server says whether
// the handle's owner has an account there that an invitation reaches, and a server that cannot
// be reached is an error.
//
// Without a directory server, the service answers from the availability list at
// <dataHome>/lumora/sharing/handle-availability.json, {"<handle>": true | false, ...}, which
// the device registration of group members writes. A handle the list does not name has no
// device known to this device: false. A list that does not parse is an error.
//
// The groups themselves (listing, creating, updating, leaving and deleting them, and accepting
// or declining an invitation) live where the profile keeps them: on the record server it is
// connected to, or in the groups file of this device. This layer knows nothing of either, so the
// program installs a group service (setGroupService) that carries the requests there. Without
// one the profile shares no group: a fetch finds none, and every other request is the error
// NoGroupService (nothing is changed).
//
// Checks and requests run on the serial queue "com.zantic.outside.Vaultring.sharing-groups", one
// at a time (a directory or group service blocks there, within its own deadline, never on the
// caller's queue); each completion is called there, exactly once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Vaultring/VaultringSharingGroup.h"

// Which groups a fetch asks for: all the groups the user owns or has joined.
struct VaultringSharingGroupFetchRequest {
    static VaultringSharingGroupFetchRequest requestForAllGroups() { return {}; }
};

// A group to create, made with VaultringSharingGroup::initWithParticipants.
struct VaultringSharingGroupCreateRequest {
    VaultringSharingGroup newGroup;
    static VaultringSharingGroupCreateRequest initWithNewGroup(VaultringSharingGroup group) { return {std::move(group)}; }
};

// A group with its new display name and its complete new list of participants.
struct VaultringSharingGroupUpdateRequest {
    VaultringSharingGroup updatedGroup;
    static VaultringSharingGroupUpdateRequest initWithUpdatedGroup(VaultringSharingGroup group) { return {std::move(group)}; }
};

struct VaultringSharingGroupLeaveRequest {
    std::string groupID;
    static VaultringSharingGroupLeaveRequest initWithGroupID(std::string groupID) { return {std::move(groupID)}; }
};

struct VaultringSharingGroupDeleteRequest {
    std::string groupID;
    static VaultringSharingGroupDeleteRequest initWithGroupID(std::string groupID) { return {std::move(groupID)}; }
};

class VaultringSharingGroupManager {
public:
    static inline constexpr std::string_view kErrorDomain = "com.zantic.outside.Vaultring.SharingGroups";
    enum class ErrorCode : std::int64_t { Malformed = 1, NoGroupService = 2 };
    static outside::Error noGroupServiceError();

    // An availability answer: whether the handle's owner can join a group, and the error met on
    // the way. Both may be set: a yes can come with an error (a directory that answered from what
    // it last knew, say), so callers read the two apart. A result carries one or the other.
    struct Availability {
        bool available = false;
        std::optional<outside::Error> error;
        Availability() = default;
        Availability(bool isAvailable, std::optional<outside::Error> failure = std::nullopt)
            : available(isAvailable), error(std::move(failure)) {}
        Availability(outside::Result<bool> answer)
            : available(answer && *answer), error(answer ? std::nullopt : std::optional<outside::Error>(answer.error())) {}
    };
    // Whether the handle's owner can join a group, as a directory server knows it; may block
    // (bounded). Called on the service's queue.
    using Directory = std::function<Availability(const std::string& handle)>;

    // The manager of the user's data directory as it is now, with the directory and the group
    // service installed. sharedInstance() is the same manager under the name the password
    // manager's group manager asks for.
    static std::shared_ptr<VaultringSharingGroupManager> sharedManager();
    static std::shared_ptr<VaultringSharingGroupManager> sharedInstance() { return sharedManager(); }
    // The directory that the managers sharedManager() makes from now on ask; an empty one leaves
    // them to the availability list again.
    static void setDirectory(Directory directory);

    // What carries group requests to the server the groups live on; each call may block
    // (bounded) and is made on the service's queue.
    struct GroupService {
        std::function<outside::Result<std::vector<VaultringSharingGroup>>()> fetchGroups;
        std::function<outside::Status(const std::string& groupID)> leaveGroup;
        std::function<outside::Status(const std::string& groupID)> deleteGroup;
        // The group as created (with its identifier) or as updated.
        std::function<outside::Result<VaultringSharingGroup>(const VaultringSharingGroup& group)> createGroup;
        std::function<outside::Result<VaultringSharingGroup>(const VaultringSharingGroup& group)> updateGroup;
        // The group whose invitation was answered.
        std::function<outside::Result<VaultringSharingGroup>(const std::string& groupID)> acceptInvite;
        std::function<outside::Result<VaultringSharingGroup>(const std::string& groupID)> declineInvite;
    };
    // The group service the managers sharedManager() makes from now on use; an empty one leaves
    // them without.
    static void setGroupService(GroupService service);

    explicit VaultringSharingGroupManager(std::filesystem::path availabilityFile, Directory directory = {}, GroupService groupService = {});

    // Answers (available, error) on the service's queue.
    void checkAvailabilityForHandle(std::string handle, std::function<void(bool available, std::optional<outside::Error> error)> completion);

    void fetchGroupsWithRequest(const VaultringSharingGroupFetchRequest& request,
                                std::function<void(outside::Result<std::vector<VaultringSharingGroup>>)> completion);
    // The same fetch, waited for on the calling thread (never the service's queue).
    outside::Result<std::vector<VaultringSharingGroup>> fetchGroupsAndWaitWithRequest(const VaultringSharingGroupFetchRequest& request);
    // Whether leave and delete requests have somewhere to go (a group service was installed).
    bool canSendGroupRequests() const { return groupService_.leaveGroup && groupService_.deleteGroup; }
    void createGroupWithRequest(VaultringSharingGroupCreateRequest request, std::function<void(outside::Result<VaultringSharingGroup>)> completion);
    void updateGroupWithRequest(VaultringSharingGroupUpdateRequest request, std::function<void(outside::Result<VaultringSharingGroup>)> completion);
    void leaveGroupWithRequest(VaultringSharingGroupLeaveRequest request, std::function<void(outside::Status)> completion);
    void deleteGroupWithRequest(VaultringSharingGroupDeleteRequest request, std::function<void(outside::Status)> completion);
    void acceptInviteForGroupID(std::string groupID, std::function<void(outside::Result<VaultringSharingGroup>)> completion);
    void declineInviteForGroupID(std::string groupID, std::function<void(outside::Result<VaultringSharingGroup>)> completion);
    // Records what the registration learnt about a handle in the list (tests and tools).
    outside::Status setAvailability(const std::string& handle, bool available);

private:
    std::filesystem::path file_;
    Directory directory_;
    GroupService groupService_;
};
