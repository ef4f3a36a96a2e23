// The shared password groups kept on this device. There is no group sharing peer here, so a
// group the user creates, renames, changes or leaves lives in one file of the user's data
// directory, <dataHome>/lumora/sharing/groups.json:
//
//   {"groups": [{"groupID": "…", "displayName": "…",
//                "participants": [{"handle": "…", "handleForDisplay": "…", "displayName": "…",
//                                  "permissionLevel": 2, "inviteStatus": 2,
//                                  "isCurrentUser": true, "participantID": "…"}]}]}
//
// The file is written atomically (0600) after each change and read with size and depth limits
// at every call, so every instance over the same file sees the same groups. A file that does
// not parse is an error for every call and is never overwritten. Invitations never arrive
// (no peer can send them), so the list of invitations is always empty. The groups read here
// carry no subtitle and the members as stored: the screens see them as records of the group
// sharing (sharingGroupRecord) turned into groups (VXSharingGroup::fromGroup).
//
// Thread-safe: one process-wide mutex serialises the changes; didChange() is sent on the
// changing thread after the new file is in place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

namespace outside::lockwell {

class LocalSharingGroups {
public:
    static constexpr std::string_view kErrorDomain = "com.zantic.Lockwell.LocalSharingGroups";
    enum class ErrorCode : std::int64_t { malformedFile = 1, noSuchGroup = 2, noSuchInvitation = 3 };

    // The groups of the user's data directory as it is now. Cheap: it holds only the path.
    static LocalSharingGroups standard();
    explicit LocalSharingGroups(std::filesystem::path file) : file_(std::move(file)) {}
    static std::filesystem::path defaultFile();

    // Every change of any instance in this process.
    static Subject<void>& didChange();

    Result<std::vector<VXSharingGroup>> groups() const;
    Result<std::optional<VXSharingGroup>> group(const KRTSavedAccount::GroupID& id) const;
    // Stores a new group under a fresh identifier, its participants in the given order.
    Result<VXSharingGroup> create(std::string displayName, std::vector<VXGroupMember> participants);
    // Replaces the name and the participants of a stored group.
    Result<VXSharingGroup> update(const KRTSavedAccount::GroupID& id, std::string displayName, std::vector<VXGroupMember> participants);
    Status remove(const KRTSavedAccount::GroupID& id);

    // The secure item store's group sharing carried to this file (for
    // VaultringSharingGroupManager::setGroupService, when the profile has no record server).
    // Creating stores the user's own member record (the primary vendor account's address and
    // name) as owner, then the others as pending, never a second owner; without a signed-in
    // account it is the vendor accounts' NotSignedIn error. Updating keeps the stored record of
    // each member who stays (with its new permission) and adds the new ones as pending.
    // Invitations never reach this device, so answering one is noSuchInvitation.
    static VaultringSharingGroupManager::GroupService groupService(LocalSharingGroups groups);

    const std::filesystem::path& file() const { return file_; }

    // The file's contents and back; parsing takes outside input and never trusts it.
    static Result<std::vector<VXSharingGroup>> parse(std::string_view json);
    static Result<std::string> encode(const std::vector<VXSharingGroup>& groups);

private:
    Status save(const std::vector<VXSharingGroup>& groups) const;

    std::filesystem::path file_;
};

}  // namespace outside::lockwell
