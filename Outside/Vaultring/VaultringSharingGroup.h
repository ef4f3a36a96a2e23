// A shared password group and its people as the secure item store's group sharing reports
// them. The browser's core library caches these (KRTOngoingSharingGroupProvider), and the
// password manager describes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A member of a group: a handle (an e-mail address, a phone number or another handle string),
// what the member may do (0: only use the group's accounts), the state of its invitation, and
// its participant identifier (the current user's is the one the group sharing gives the user).
struct VaultringSharingParticipant {
    std::string handle;
    std::int64_t permissionLevel = 0;
    std::int64_t inviteStatus = 0;
    std::optional<std::string> participantID;
    bool isCurrentUser = false;
    friend bool operator==(const VaultringSharingParticipant&, const VaultringSharingParticipant&) = default;
};

struct VaultringSharingGroup {
    std::string groupID;
    std::optional<std::string> displayName;
    std::vector<VaultringSharingParticipant> participants = {};
    friend bool operator==(const VaultringSharingGroup&, const VaultringSharingGroup&) = default;

    // A group not created yet: no identifier until the group sharing creates it.
    static VaultringSharingGroup initWithParticipants(std::vector<VaultringSharingParticipant> participants, std::string displayName) {
        return {{}, std::move(displayName), std::move(participants)};
    }
    // A value of its own, to change before an update request carries it.
    VaultringSharingGroup copy() const { return *this; }
    void setDisplayName(std::string name) { displayName = std::move(name); }
    void addParticipant(VaultringSharingParticipant participant) { participants.push_back(std::move(participant)); }
    // Removes the first participant equal to `participant`; nothing when there is none.
    void removeParticipant(const VaultringSharingParticipant& participant) {
        for (auto it = participants.begin(); it != participants.end(); ++it) {
            if (*it == participant) {
                participants.erase(it);
                return;
            }
        }
    }
};
